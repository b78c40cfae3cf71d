// Runs a TF.js graph model on TF.js's CPU backend and writes the named outputs
// as raw float32 files <out-dir>/<n>.f32, n counting from 0 in argument order.
// usage: node tfjs-reference.cjs model.json input.f32 out-dir output [output ...]
// (NODE_PATH points at a folder holding @tensorflow/tfjs-core, -backend-cpu, -converter)
const fs = require("fs");
const path = require("path");
const tf = require("@tensorflow/tfjs-core");
require("@tensorflow/tfjs-backend-cpu");
const { loadGraphModel } = require("@tensorflow/tfjs-converter");

async function main() {
    const [modelFile, inputFile, outDir, ...outputs] = process.argv.slice(2);
    await tf.setBackend("cpu");
    const model = JSON.parse(fs.readFileSync(modelFile, "utf8"));
    const folder = path.dirname(modelFile);
    const weights = Buffer.concat(model.weightsManifest.flatMap((group) =>
        group.paths.map((file) => fs.readFileSync(path.join(folder, file)))));
    const graph = await loadGraphModel({
        load: async () => ({
            modelTopology: model.modelTopology,
            format: model.format,
            signature: model.signature,
            weightSpecs: model.weightsManifest.flatMap((group) => group.weights),
            weightData: weights.buffer.slice(weights.byteOffset, weights.byteOffset + weights.byteLength),
        }),
    });
    const spec = Object.values(model.signature.inputs)[0];
    const shape = spec.tensorShape.dim.map((d) => Number(d.size));
    const raw = fs.readFileSync(inputFile);
    const input = tf.tensor(new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4), shape);
    let results = graph.execute(input, outputs);
    if (!Array.isArray(results)) results = [results];
    results.forEach((result, index) => {
        fs.writeFileSync(path.join(outDir, `${index}.f32`), Buffer.from(result.dataSync().buffer));
        console.log(`${outputs[index]} ${result.shape.join("x")}`);
    });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
