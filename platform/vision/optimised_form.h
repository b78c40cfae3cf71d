#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <onnxruntime_cxx_api.h>

namespace vision {

// A model as ONNX Runtime optimises it when loading, saved so that loading
// skips that work: the graph in `model`, its weights in `weights` beside it,
// and in `machine`, written last, what it was made from and for. Its weights
// are laid out for one processor's kernels, so a form serves only while its
// machine file still tells the truth (usable()).
struct OptimisedForm {
    std::filesystem::path model, weights, machine;
};

// The form the build saves beside a model (models/optimise.cpp).
OptimisedForm optimisedForm(const std::filesystem::path& model);

// The form the tools save on first use for a model whose weights are kept
// apart (<model>.data: only those are big enough to pay), in the user's cache:
// $XDG_CACHE_HOME/vantry/<model name>-<hash of its path>/. None for other
// models, or when there is no absolute XDG_CACHE_HOME nor HOME.
std::optional<OptimisedForm> cachedForm(const std::filesystem::path& model);

// The runtime's version and the first processor's maker, model and
// instruction sets: what the runtime picks its kernels and weight layouts by.
std::string machineSignature();

// Whether the form is whole and was made from `model` as it is now, on this
// machine and runtime.
bool usable(const OptimisedForm& form, const std::filesystem::path& model);

// Loads the model, saving its optimised form to `form`, and keeps the form
// (writes its machine file) only when it gives the same outputs as the model.
// Returns the model's session. Throws Ort::Exception or std::runtime_error;
// a form left without its machine file is never used.
Ort::Session loadSavingForm(const std::filesystem::path& model, const OptimisedForm& form);

// The same for a form of cachedForm(): made in a scratch folder beside it and
// renamed into place whole, so that no process sees half a form, also when
// several make it at once; scratch folders that killed runs left there over an
// hour ago are removed. Throws when the cache cannot be written.
Ort::Session loadSavingCachedForm(const std::filesystem::path& model, const OptimisedForm& form);

}  // namespace vision
