#!/usr/bin/python3
"""Converts a TF.js graph model (model.json and its weight files) to ONNX.

Covers the operations of the MediaPipe selfie and NanoDet graphs. TF works in
NHWC; ONNX convolutions, pools and resizes want NCHW. Every converted value
carries a permutation from the axes it is stored in to the TF axes, so chains
of TF transposes cost nothing and a Transpose node is written only where an
operation needs another layout. The output is byte-identical on every run.
"""
import argparse
import base64
import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
# A TF NHWC value stored as NCHW: TF axis i is stored axis NCHW[i].
NCHW = (0, 2, 3, 1)

WEIGHT_TYPES = {"float32": np.float32, "int32": np.int32, "bool": np.bool_}
QUANTIZED_TYPES = {"float16": np.float16, "uint8": np.uint8, "uint16": np.uint16}


class ConversionError(Exception):
    pass


class Tensor:
    """A value computed at run time: ONNX name, TF shape, and TF axis i lives in stored axis perm[i]."""

    def __init__(self, name, shape, perm):
        self.name = name
        self.shape = tuple(int(d) for d in shape)
        self.perm = tuple(perm)

    def stored_shape(self):
        stored = [0] * len(self.shape)
        for axis, where in enumerate(self.perm):
            stored[where] = self.shape[axis]
        return stored


def identity(rank):
    return tuple(range(rank))


def inverse(perm):
    result = [0] * len(perm)
    for axis, where in enumerate(perm):
        result[where] = axis
    return tuple(result)


def read_weights(model_dir, manifest):
    weights = {}
    for group in manifest:
        data = b"".join(open(os.path.join(model_dir, path), "rb").read() for path in group["paths"])
        offset = 0
        for spec in group["weights"]:
            shape = [int(d) for d in spec["shape"]]
            count = math.prod(shape)
            quantization = spec.get("quantization")
            if quantization:
                stored = np.dtype(QUANTIZED_TYPES[quantization["dtype"]])
                raw = np.frombuffer(data, stored, count, offset).astype(np.float32)
                if quantization["dtype"] != "float16":
                    raw = raw * np.float32(quantization["scale"]) + np.float32(quantization["min"])
                value = raw.astype(WEIGHT_TYPES[spec["dtype"]])
            else:
                stored = np.dtype(WEIGHT_TYPES[spec["dtype"]])
                value = np.frombuffer(data, stored, count, offset).copy()
            offset += count * stored.itemsize
            weights[spec["name"]] = value.reshape(shape)
        if offset != len(data):
            raise ConversionError(f"weights of {group['paths']} hold {len(data)} bytes, manifest uses {offset}")
    return weights


def attr(node, key, default=None):
    value = node.get("attr", {}).get(key)
    if value is None:
        return default
    if "list" in value:
        return [int(i) for i in value["list"].get("i", [])]
    if "s" in value:
        return base64.b64decode(value["s"]).decode()
    if "i" in value:
        return int(value["i"])
    if "f" in value:
        return float(value["f"])
    if "b" in value:
        return bool(value["b"])
    return default


def spatial(node, key, default):
    """The H and W entries of an NHWC attribute such as strides."""
    if attr(node, "data_format", "NHWC") != "NHWC":
        raise ConversionError(f"{node['name']}: only NHWC is handled")
    values = attr(node, key) or default
    return values[1], values[2]


def window_pads(node, size, kernel, stride, dilation, axis):
    """TF padding of one spatial axis: (before, after, output size)."""
    effective = (kernel - 1) * dilation + 1
    padding = attr(node, "padding")
    if padding == "VALID":
        return 0, 0, (size - effective) // stride + 1
    if padding == "SAME":
        out = -(-size // stride)
        total = max((out - 1) * stride + effective - size, 0)
        return total // 2, total - total // 2, out
    if padding == "EXPLICIT":
        explicit = attr(node, "explicit_paddings")
        before, after = explicit[2 * axis], explicit[2 * axis + 1]
        return before, after, (size + before + after - effective) // stride + 1
    raise ConversionError(f"{node['name']}: padding {padding}")


class Converter:
    def __init__(self, model_dir, model):
        self.weights = read_weights(model_dir, model["weightsManifest"])
        self.nodes = {node["name"]: node for node in model["modelTopology"]["node"]}
        self.values = {}
        self.onnx_nodes = []
        self.initializers = []
        self.names = set()
        self.stored_copies = {}
        self.inputs = []

    # --- writing the ONNX graph

    def fresh(self, name):
        if name in self.names:
            raise ConversionError(f"name {name} used twice")
        self.names.add(name)
        return name

    def constant(self, array, name):
        array = np.ascontiguousarray(array)
        self.initializers.append(numpy_helper.from_array(array, self.fresh(name)))
        return name

    def emit(self, op, inputs, name, outputs=1, **attributes):
        names = [self.fresh(name if i == 0 else f"{name}:{i}") for i in range(outputs)]
        self.onnx_nodes.append(helper.make_node(op, inputs, names, name=names[0], **attributes))
        return names

    def stored(self, value, perm, rank, hint):
        """ONNX name of a value stored so that TF axis i is stored axis perm[i]."""
        if isinstance(value, np.ndarray):
            array = value.reshape((1,) * (rank - value.ndim) + value.shape)
            return self.constant(array.transpose(inverse(perm)), f"{hint}/const{len(self.initializers)}")
        if len(value.shape) != rank:
            raise ConversionError(f"{hint}: rank {len(value.shape)} value where rank {rank} is needed")
        if value.perm == tuple(perm):
            return value.name
        key = (value.name, tuple(perm))
        if key not in self.stored_copies:
            order = [value.perm[i] for i in inverse(perm)]
            name = f"{value.name}/as{''.join(map(str, perm))}"
            self.stored_copies[key] = self.emit("Transpose", [value.name], name, perm=order)[0]
        return self.stored_copies[key]

    # --- reading the TF graph

    def value(self, reference):
        name, _, index = reference.partition(":")
        key = f"{name}:{index or 0}"
        if key not in self.values:
            raise ConversionError(f"{reference} used before it is computed")
        return self.values[key]

    def order(self, outputs):
        """TF nodes that the outputs need, each after its inputs."""
        done, ordered = set(), []
        for output in outputs:
            stack = [(output.partition(":")[0], False)]
            while stack:
                name, expanded = stack.pop()
                if name in done:
                    continue
                if expanded:
                    done.add(name)
                    ordered.append(self.nodes[name])
                    continue
                stack.append((name, True))
                for reference in reversed(self.nodes[name].get("input", [])):
                    if not reference.startswith("^"):
                        stack.append((reference.partition(":")[0], False))
        return ordered

    def convert(self, inputs, outputs, nchw):
        for node in self.order(list(outputs)):
            name, op = node["name"], node["op"]
            if op == "Const":
                self.values[f"{name}:0"] = self.weights[name]
                continue
            if op == "Placeholder":
                self.values[f"{name}:0"] = self.placeholder(node, inputs, nchw)
                continue
            args = [self.value(ref) for ref in node.get("input", []) if not ref.startswith("^")]
            if all(isinstance(a, np.ndarray) for a in args):
                if op not in FOLDS:
                    raise ConversionError(f"{name}: cannot fold constant {op}")
                results = [FOLDS[op](node, *args)]
            else:
                if op not in OPS:
                    raise ConversionError(f"{name}: operation {op} is not handled")
                results = OPS[op](self, node, *args)
                if not isinstance(results, list):
                    results = [results]
            for index, result in enumerate(results):
                self.values[f"{name}:{index}"] = result
        graph_outputs = []
        for reference, onnx_name in outputs.items():
            value = self.value(reference)
            rank = len(value.shape)
            perm = NCHW if nchw and rank == 4 else identity(rank)
            stored = self.stored(value, perm, rank, onnx_name)
            self.emit("Identity", [stored], onnx_name)
            shape = Tensor(stored, value.shape, perm).stored_shape()
            graph_outputs.append(helper.make_tensor_value_info(onnx_name, TensorProto.FLOAT, shape))
        return graph_outputs

    def placeholder(self, node, inputs, nchw):
        dims = [int(d["size"]) for d in node["attr"]["shape"]["shape"]["dim"]]
        onnx_name = self.fresh(inputs.get(node["name"], node["name"]))
        perm = NCHW if nchw and len(dims) == 4 else identity(len(dims))
        tensor = Tensor(onnx_name, dims, perm)
        self.inputs.append(helper.make_tensor_value_info(onnx_name, TensorProto.FLOAT, tensor.stored_shape()))
        return tensor

    # --- operations

    def elementwise(self, op, node, *args):
        rank = max(len(a.shape) for a in args)
        tensors = [a for a in args if isinstance(a, Tensor) and len(a.shape) == rank]
        perm = tensors[0].perm if tensors else identity(rank)
        names = [self.stored(a, perm, rank, node["name"]) for a in args]
        shape = np.broadcast_shapes(*(a.shape for a in args))
        return Tensor(self.emit(op, names, node["name"])[0], shape, perm)

    def unary(self, op, node, x, **attributes):
        return Tensor(self.emit(op, [x.name], node["name"], **attributes)[0], x.shape, x.perm)

    def relu6(self, node, x):
        low = self.constant(np.array(0, np.float32), f"{node['name']}/min")
        high = self.constant(np.array(6, np.float32), f"{node['name']}/max")
        return Tensor(self.emit("Clip", [x.name, low, high], node["name"])[0], x.shape, x.perm)

    def convolution(self, node, x, kernel, depthwise):
        batch, height, width, channels = x.shape
        kh, kw = kernel.shape[:2]
        sh, sw = spatial(node, "strides", [1, 1, 1, 1])
        dh, dw = spatial(node, "dilations", [1, 1, 1, 1])
        top, bottom, out_h = window_pads(node, height, kh, sh, dh, 1)
        left, right, out_w = window_pads(node, width, kw, sw, dw, 2)
        if depthwise:
            weight = kernel.reshape(kh, kw, -1).transpose(2, 0, 1)[:, None]
            group = channels
        else:
            if kernel.shape[2] != channels:
                raise ConversionError(f"{node['name']}: grouped convolution")
            weight = kernel.transpose(3, 2, 0, 1)
            group = 1
        name = self.emit("Conv", [self.stored(x, NCHW, 4, node["name"]), self.constant(weight, f"{node['name']}/weight")],
                         node["name"], kernel_shape=[kh, kw], strides=[sh, sw], dilations=[dh, dw],
                         pads=[top, left, bottom, right], group=group)[0]
        return Tensor(name, (batch, out_h, out_w, weight.shape[0]), NCHW)

    def transposed_convolution(self, node, sizes, kernel, x):
        """Conv2DBackpropInput: the gradient of a convolution whose input had `sizes`."""
        batch, out_h, out_w, out_c = (int(s) for s in sizes)
        kh, kw = kernel.shape[:2]
        sh, sw = spatial(node, "strides", [1, 1, 1, 1])
        dh, dw = spatial(node, "dilations", [1, 1, 1, 1])
        top, bottom, in_h = window_pads(node, out_h, kh, sh, dh, 1)
        left, right, in_w = window_pads(node, out_w, kw, sw, dw, 2)
        if (in_h, in_w) != x.shape[1:3]:
            raise ConversionError(f"{node['name']}: sizes do not match the input")
        extra_h = out_h - (sh * (in_h - 1) + (kh - 1) * dh + 1 - top - bottom)
        extra_w = out_w - (sw * (in_w - 1) + (kw - 1) * dw + 1 - left - right)
        weight = kernel.transpose(3, 2, 0, 1)
        name = self.emit("ConvTranspose", [self.stored(x, NCHW, 4, node["name"]),
                                           self.constant(weight, f"{node['name']}/weight")],
                         node["name"], kernel_shape=[kh, kw], strides=[sh, sw], dilations=[dh, dw],
                         pads=[top, left, bottom, right], output_padding=[extra_h, extra_w])[0]
        return Tensor(name, (batch, out_h, out_w, out_c), NCHW)

    def pool(self, op, node, x):
        batch, height, width, channels = x.shape
        kh, kw = spatial(node, "ksize", None)
        sh, sw = spatial(node, "strides", None)
        top, bottom, out_h = window_pads(node, height, kh, sh, 1, 1)
        left, right, out_w = window_pads(node, width, kw, sw, 1, 2)
        name = self.emit(op, [self.stored(x, NCHW, 4, node["name"])], node["name"],
                         kernel_shape=[kh, kw], strides=[sh, sw], pads=[top, left, bottom, right])[0]
        return Tensor(name, (batch, out_h, out_w, channels), NCHW)

    def resize_bilinear(self, node, x, size):
        batch, _, _, channels = x.shape
        height, width = (int(s) for s in size)
        if attr(node, "align_corners", False):
            mode = "align_corners"
        elif attr(node, "half_pixel_centers", False):
            mode = "half_pixel"
        else:
            mode = "asymmetric"
        sizes = self.constant(np.array([batch, channels, height, width], np.int64), f"{node['name']}/sizes")
        name = self.emit("Resize", [self.stored(x, NCHW, 4, node["name"]), "", "", sizes], node["name"],
                         mode="linear", coordinate_transformation_mode=mode)[0]
        return Tensor(name, (batch, height, width, channels), NCHW)

    def pad(self, node, x, paddings, fill=None):
        paddings = paddings.astype(np.int64)
        pads = [0] * (2 * len(x.shape))
        for axis, where in enumerate(x.perm):
            pads[where] = paddings[axis][0]
            pads[len(x.shape) + where] = paddings[axis][1]
        inputs = [x.name, self.constant(np.array(pads, np.int64), f"{node['name']}/pads")]
        if fill is not None:
            inputs.append(self.constant(fill.astype(np.float32).reshape(()), f"{node['name']}/fill"))
        shape = [d + int(p[0]) + int(p[1]) for d, p in zip(x.shape, paddings)]
        return Tensor(self.emit("Pad", inputs, node["name"])[0], shape, x.perm)

    def transpose(self, node, x, order):
        order = [int(i) for i in order]
        return Tensor(x.name, [x.shape[i] for i in order], [x.perm[i] for i in order])

    def concat(self, node, *args):
        parts, axis = args[:-1], int(args[-1])
        rank = len(parts[0].shape)
        axis %= rank
        perm = next(p.perm for p in parts if isinstance(p, Tensor))
        names = [self.stored(p, perm, rank, node["name"]) for p in parts]
        shape = list(parts[0].shape)
        shape[axis] = sum(p.shape[axis] for p in parts)
        return Tensor(self.emit("Concat", names, node["name"], axis=perm[axis])[0], shape, perm)

    def split(self, node, x, sizes, axis):
        axis = int(axis) % len(x.shape)
        sizes = [int(s) for s in sizes]
        if -1 in sizes:
            sizes[sizes.index(-1)] = x.shape[axis] - (sum(sizes) + 1)
        split = self.constant(np.array(sizes, np.int64), f"{node['name']}/split")
        names = self.emit("Split", [x.name, split], node["name"], outputs=len(sizes), axis=x.perm[axis])
        results = []
        for name, size in zip(names, sizes):
            shape = list(x.shape)
            shape[axis] = size
            results.append(Tensor(name, shape, x.perm))
        return results

    def reshape(self, node, x, shape):
        shape = [int(s) for s in shape]
        if -1 in shape:
            shape[shape.index(-1)] = math.prod(x.shape) // -math.prod(shape)
        target = self.constant(np.array(shape, np.int64), f"{node['name']}/shape")
        source = self.stored(x, identity(len(x.shape)), len(x.shape), node["name"])
        return Tensor(self.emit("Reshape", [source, target], node["name"])[0], shape, identity(len(shape)))


def sparse_to_dense(node, indices, shape, values, default):
    shape = [int(s) for s in shape]
    dense = np.full(shape, default, dtype=values.dtype)
    indices = indices.reshape(-1, len(shape))
    for index, value in zip(indices, np.broadcast_to(values, (len(indices),))):
        dense[tuple(index)] = value
    return dense


FOLDS = {
    "Identity": lambda node, a: a,
    "Add": lambda node, a, b: (a + b).astype(np.result_type(a, b)),
    "AddV2": lambda node, a, b: (a + b).astype(np.result_type(a, b)),
    "SparseToDense": sparse_to_dense,
}

OPS = {
    "Identity": lambda c, node, x: x,
    "Add": lambda c, node, a, b: c.elementwise("Add", node, a, b),
    "AddV2": lambda c, node, a, b: c.elementwise("Add", node, a, b),
    "AddN": lambda c, node, *xs: c.elementwise("Sum", node, *xs),
    "Mul": lambda c, node, a, b: c.elementwise("Mul", node, a, b),
    "Relu": lambda c, node, x: c.unary("Relu", node, x),
    "Relu6": Converter.relu6,
    "Sigmoid": lambda c, node, x: c.unary("Sigmoid", node, x),
    "LeakyRelu": lambda c, node, x: c.unary("LeakyRelu", node, x, alpha=attr(node, "alpha", 0.2)),
    "Conv2D": lambda c, node, x, k: c.convolution(node, x, k, depthwise=False),
    "DepthwiseConv2dNative": lambda c, node, x, k: c.convolution(node, x, k, depthwise=True),
    "Conv2DBackpropInput": Converter.transposed_convolution,
    "AvgPool": lambda c, node, x: c.pool("AveragePool", node, x),
    "MaxPool": lambda c, node, x: c.pool("MaxPool", node, x),
    "ResizeBilinear": Converter.resize_bilinear,
    "Pad": Converter.pad,
    "PadV2": Converter.pad,
    "Transpose": Converter.transpose,
    "ConcatV2": Converter.concat,
    "SplitV": Converter.split,
    "Reshape": Converter.reshape,
}


def renames(pairs):
    """'tf_name=onnx_name' pairs; the TF name may carry an output index (name:1)."""
    result = {}
    for pair in pairs:
        tf_name, _, onnx_name = pair.partition("=")
        result[tf_name] = onnx_name or tf_name.partition(":")[0]
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model_json")
    parser.add_argument("onnx_file")
    parser.add_argument("--input", dest="inputs", action="append", default=[], metavar="TF=ONNX", help="name an input")
    parser.add_argument("--output", dest="outputs", action="append", default=[], metavar="TF=ONNX", required=True,
                        help="an output to keep, in order, and its ONNX name")
    parser.add_argument("--nchw", action="store_true", help="4-D inputs and outputs are NCHW, not NHWC")
    options = parser.parse_args()

    model = json.load(open(options.model_json))
    converter = Converter(os.path.dirname(os.path.abspath(options.model_json)), model)
    inputs = {k.partition(":")[0]: v for k, v in renames(options.inputs).items()}
    outputs = converter.convert(inputs, renames(options.outputs), options.nchw)
    graph = helper.make_graph(converter.onnx_nodes, os.path.splitext(os.path.basename(options.model_json))[0],
                              converter.inputs, outputs, converter.initializers)
    onnx_model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                   producer_name="tfjs2onnx")
    onnx.checker.check_model(onnx_model)
    temporary = options.onnx_file + ".part"
    with open(temporary, "wb") as file:
        file.write(onnx_model.SerializeToString())
    os.replace(temporary, options.onnx_file)


if __name__ == "__main__":
    try:
        main()
    except ConversionError as error:
        sys.exit(f"tfjs2onnx: {error}")
