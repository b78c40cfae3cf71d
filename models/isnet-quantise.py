#!/usr/bin/python3
"""IS-Net with 8-bit activations and weights, made from the float model.

usage: isnet-quantise.py probe <float.onnx> <probe.onnx>
       isnet-quantise.py build <float.onnx> <ranges.txt> <8bit.onnx> <weights file> <weights name>

`probe` writes the float model with every calibrated activation as an extra
output, for models/calibrate to measure their ranges on real photos
(isnet-ranges.txt holds them). `build` puts a quantise/dequantise pair on each
activation a convolution reads and stores every convolution's weights as
8-bit integers per output channel (its bias as 32-bit in the product of the
scales): ONNX Runtime fuses such a convolution into one on 8-bit integers,
about 2.5 times faster here. Activations are unsigned 8-bit: those after a
ReLU from 0, so that the runtime drops the ReLU into the quantisation; max
pools and resizes keep their input's scale, so they run on the integers; a
concatenation covers the ranges of its parts. The input, (x − 128) / 256 of
whole pixel values, is quantised exactly. The weights go to a file of their
own (weights_apart.py). Deterministic.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from weights_apart import save_with_weights_apart

CALIBRATED = ("Relu", "Add")
SAME_AS_INPUT = ("MaxPool", "Resize")
INPUT_PARAMS = (np.float32(1 / 256), 128)


def without_identities(graph):
    """Drops the Identity nodes (the float model's former casts), so that every
    operation reads the tensor it works on directly."""
    outputs = {o.name for o in graph.output}
    source = {n.output[0]: n.input[0] for n in graph.node if n.op_type == "Identity" and n.output[0] not in outputs}

    def origin(name):
        while name in source:
            name = source[name]
        return name

    kept = [n for n in graph.node if n.output[0] not in source]
    for node in kept:
        node.input[:] = [origin(i) for i in node.input]
    del graph.node[:]
    graph.node.extend(kept)


def calibrated(graph):
    """The activations whose ranges are measured: those of ReLUs and sums, and
    a convolution's own output where only convolutions read it (the first
    one's, which has no ReLU)."""
    readers = {}
    for node in graph.node:
        for name in node.input:
            readers.setdefault(name, []).append(node.op_type)
    return [node.output[0] for node in graph.node
            if node.op_type in CALIBRATED
            or node.op_type == "Conv" and readers.get(node.output[0]) and set(readers[node.output[0]]) == {"Conv"}]


def probe(source, target):
    model = onnx.load(source)
    without_identities(model.graph)
    for name in calibrated(model.graph):
        model.graph.output.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, None))
    onnx.save(model, target, save_as_external_data=True, location=target.split("/")[-1] + ".data")


def uint8_params(low, high):
    low, high = min(low, 0.0), max(high, 0.0)
    scale = np.float32(max(high - low, 1e-8) / 255.0)
    return scale, int(np.clip(round(-low / scale), 0, 255))


def activation_params(graph, ranges):
    """Scale and zero point of every activation that is quantised."""
    params = {graph.input[0].name: INPUT_PARAMS}
    measured = set(calibrated(graph))
    for node in graph.node:
        out = node.output[0]
        if out in measured:
            if out not in ranges:
                sys.exit("isnet-quantise: no range for " + out)
            params[out] = uint8_params(*ranges[out])
        elif node.op_type in SAME_AS_INPUT and node.input[0] in params:
            params[out] = params[node.input[0]]
        elif node.op_type == "Concat" and all(i in params for i in node.input):
            lows = [-zero * scale for scale, zero in (params[i] for i in node.input)]
            highs = [(255 - zero) * scale for scale, zero in (params[i] for i in node.input)]
            params[out] = uint8_params(min(lows), max(highs))
    return params


class Builder:
    def __init__(self):
        self.nodes, self.initializers = [], []

    def constant(self, array, name):
        self.initializers.append(numpy_helper.from_array(array, name))
        return name

    def dequantised(self, values, scale, zero, name, **axis):
        """`name` as a DequantizeLinear of stored integers."""
        inputs = [self.constant(values, name + "/q"), self.constant(scale, name + "/scale"),
                  self.constant(zero, name + "/zero")]
        self.nodes.append(helper.make_node("DequantizeLinear", inputs, [name + "/dq"], name=name + "/DQ", **axis))
        return name + "/dq"

    def quantised_activation(self, name, params):
        """A quantise/dequantise pair on the activation; returns the name its
        readers take instead."""
        scale, zero = params
        scale_name = self.constant(np.array(scale, np.float32), name + "/scale")
        zero_name = self.constant(np.array(zero, np.uint8), name + "/zero")
        self.nodes.append(helper.make_node("QuantizeLinear", [name, scale_name, zero_name], [name + "/q"],
                                           name=name + "/Q"))
        self.nodes.append(helper.make_node("DequantizeLinear", [name + "/q", scale_name, zero_name], [name + "/dq"],
                                           name=name + "/DQ"))
        return name + "/dq"

    def quantised_conv(self, node, weights, input_scale):
        w = numpy_helper.to_array(weights[node.input[1]])
        w_scale = (np.abs(w).reshape(w.shape[0], -1).max(axis=1) / 127).astype(np.float32)
        w_scale[w_scale == 0] = 1
        wq = np.clip(np.round(w / w_scale.reshape(-1, 1, 1, 1)), -127, 127).astype(np.int8)
        replaced = [node.input[1]]
        node.input[1] = self.dequantised(wq, w_scale, np.zeros(len(w_scale), np.int8), node.input[1], axis=0)
        if len(node.input) > 2:
            b = numpy_helper.to_array(weights[node.input[2]])
            b_scale = (w_scale * input_scale).astype(np.float32)
            bq = np.round(b / b_scale).astype(np.int32)
            replaced.append(node.input[2])
            node.input[2] = self.dequantised(bq, b_scale, np.zeros(len(b_scale), np.int32), node.input[2], axis=0)
        return replaced


def build(source, ranges_file, target, weights_file, weights_name):
    model = onnx.load(source)
    graph = model.graph
    without_identities(graph)
    ranges = {}
    for line in open(ranges_file):
        if line.strip() and not line.startswith("#"):
            name, low, high = line.split()
            ranges[name] = (float(low), float(high))
    params = activation_params(graph, ranges)
    weights = {t.name: t for t in graph.initializer}

    builder = Builder()
    readers_take = {}
    replaced = set()
    if graph.input[0].name in params:
        readers_take[graph.input[0].name] = builder.quantised_activation(graph.input[0].name, params[graph.input[0].name])
    for node in graph.node:
        if node.op_type == "Conv" and node.input[0] in params:
            replaced.update(builder.quantised_conv(node, weights, params[node.input[0]][0]))
        node.input[:] = [readers_take.get(i, i) for i in node.input]
        builder.nodes.append(node)
        if node.output[0] in params:
            readers_take[node.output[0]] = builder.quantised_activation(node.output[0], params[node.output[0]])
    del graph.node[:]
    graph.node.extend(builder.nodes)
    kept = [t for t in graph.initializer if t.name not in replaced]
    del graph.initializer[:]
    graph.initializer.extend(kept + builder.initializers)
    save_with_weights_apart(model, target, weights_file, weights_name)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "probe":
        probe(*sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "build":
        build(*sys.argv[2:])
    else:
        sys.exit(__doc__.split("\n\n")[1])
