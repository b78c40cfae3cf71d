#!/usr/bin/python3
"""Turns the IS-Net "medium" model into one that runs at any square size.

usage: isnet-free-size.py <isnet-medium.onnx> <isnet.onnx> <weights file> <weights name>

The exported graph is fixed at 1024 × 1024: every upsampling takes its target
size from a constant (32, 64 … 1024). Each such constant becomes the input's
own height and width divided by the same factor, so the model runs at any side
that is a multiple of 64 (its deepest level is 1/64 of the input). The graph
also computes in float16 with casts at its borders, which ONNX Runtime's CPU
kernels run slowly and load slowly: the weights become float32 and the casts
go. Only the main output `output` is kept. The weights go to a file of their
own (weights_apart.py): ONNX Runtime then maps them instead of parsing and
copying 176 MB. The result is deterministic.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from weights_apart import save_with_weights_apart


def main(source, target, weights_file, weights_name):
    model = onnx.load(source)
    graph = model.graph
    base = graph.input[0].type.tensor_type.shape.dim[2].dim_value
    producer = {out: node for node in graph.node for out in node.output}

    # Resize(x, "", "", Concat(Slice(Shape(y)), Constant[c, c])): c becomes side / (base / c).
    removed, factors = set(), set()
    for node in graph.node:
        if node.op_type != "Resize":
            continue
        concat = producer[node.input[3]]
        constant = producer[concat.input[1]]
        size = int(numpy_helper.to_array(constant.attribute[0].t)[0])
        factor = base // size
        if concat.op_type != "Concat" or constant.op_type != "Constant" or factor * size != base:
            sys.exit("isnet-free-size: unexpected upsampling at " + node.name)
        removed.add(constant.name)
        factors.add(factor)
        concat.input[1] = f"free_size/side_{factor}"

    nodes = [
        helper.make_node("Shape", ["input"], ["free_size/shape"], name="free_size/Shape"),
        helper.make_node("Slice", ["free_size/shape", "free_size/two", "free_size/four"], ["free_size/side"],
                         name="free_size/Slice"),
    ]
    graph.initializer.extend([
        numpy_helper.from_array(np.array([2], np.int64), "free_size/two"),
        numpy_helper.from_array(np.array([4], np.int64), "free_size/four"),
    ])
    for factor in sorted(factors):
        graph.initializer.append(numpy_helper.from_array(np.array([factor, factor], np.int64),
                                                         f"free_size/factor_{factor}"))
        nodes.append(helper.make_node("Div", ["free_size/side", f"free_size/factor_{factor}"],
                                      [f"free_size/side_{factor}"], name=f"free_size/Div_{factor}"))
    nodes += [node for node in graph.node if node.name not in removed]

    # float16 → float32: casts become identities, which the runtime drops.
    for node in nodes:
        if node.op_type == "Cast":
            node.op_type = "Identity"
            del node.attribute[:]
    for index, tensor in enumerate(graph.initializer):
        if tensor.data_type == TensorProto.FLOAT16:
            wide = numpy_helper.to_array(tensor).astype(np.float32)
            graph.initializer[index].CopyFrom(numpy_helper.from_array(wide, tensor.name))

    del graph.node[:]
    graph.node.extend(nodes)
    main_output = [out for out in graph.output if out.name == "output"]
    del graph.output[:]
    graph.output.extend(main_output)
    for value in (graph.input[0], graph.output[0]):
        dims = value.type.tensor_type.shape.dim
        dims[2].dim_param, dims[3].dim_param = "height", "width"
    del graph.value_info[:]  # fixed intermediate shapes would contradict other sizes
    save_with_weights_apart(model, target, weights_file, weights_name)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: isnet-free-size.py <isnet-medium.onnx> <isnet.onnx> <weights file> <weights name>")
    main(*sys.argv[1:])
