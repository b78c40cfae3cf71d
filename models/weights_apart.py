"""Saving a model with its big weights in a file of their own."""
import onnx
from onnx import TensorProto, external_data_helper

PAGE = 4096


def save_with_weights_apart(model, target, weights_file, weights_name):
    """Writes each weight of at least a page to `weights_file`, at a page
    boundary, and the model to `target`, naming that file by `weights_name`
    (its final name beside the model): ONNX Runtime then maps the weights
    instead of parsing and copying them. Deterministic."""
    with open(weights_file, "wb") as weights:
        for tensor in model.graph.initializer:
            if len(tensor.raw_data) < PAGE:
                continue
            weights.write(b"\0" * (-weights.tell() % PAGE))
            offset = weights.tell()
            weights.write(tensor.raw_data)
            external_data_helper.set_external_data(tensor, weights_name, offset, len(tensor.raw_data))
            tensor.ClearField("raw_data")
            tensor.data_location = TensorProto.EXTERNAL
    onnx.save(model, target)
