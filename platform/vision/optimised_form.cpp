/*
 * Makes, checks and finds saved copies of models that ONNX Runtime has already optimised. A form
 * is a model file, its weights and a machine file, and it counts as usable only while the machine
 * file equals a text rebuilt from the processor, the runtime, the source model and the form's own
 * files. That file is written last, after the original and the form have given nearly the same
 * outputs for the same inputs. Cached forms are made in a scratch folder and renamed into place,
 * so processes making the same one at once do not write into each other's files.
 */
#include "platform/vision/optimised_form.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/vision/onnx_model.h"

namespace vision {

namespace fs = std::filesystem;

namespace {

// A side the model's free dimensions take for the check (IS-Net's must be a multiple of 64).
constexpr int64_t freeSide = 64;
// The largest absolute difference allowed between matching output values; a form that differs by
// more gets no machine file.
constexpr float tolerance = 1e-5f;

// The product of `shape` is the number of `values`; a run borrows both, so the struct must outlive
// it.
struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

// The model's float inputs filled with a fixed pattern.
std::vector<Tensor> checkInputs(Ort::Session& session) {
    std::vector<Tensor> inputs;
    for (size_t i = 0; i < session.GetInputCount(); ++i) {
        Tensor tensor;
        tensor.shape = session.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
        size_t count = 1;
        for (int64_t& dimension : tensor.shape) {
            // The runtime reports a free dimension as -1, so {-1, 3, -1, -1} becomes 64 × 3 × 64 ×
            // 64, the batch included.
            if (dimension < 0) dimension = freeSide;
            count *= dimension;
        }
        for (size_t k = 0; k < count; ++k) tensor.values.push_back(std::sin(0.37f * k) * 0.5f);
        inputs.push_back(std::move(tensor));
    }
    return inputs;
}

// Runs the session once and copies its outputs out, in the model's own order, so they outlive the
// runtime's values.
std::vector<std::vector<float>> outputs(Ort::Session& session, std::vector<Tensor> inputs) {
    Ort::AllocatorWithDefaultOptions allocator;
    // Owns the name strings while the two pointer lists below borrow them; growing this vector
    // moves the owners, not the strings.
    std::vector<Ort::AllocatedStringPtr> names;
    std::vector<const char*> inputNames, outputNames;
    for (size_t i = 0; i < session.GetInputCount(); ++i) {
        names.push_back(session.GetInputNameAllocated(i, allocator));
        inputNames.push_back(names.back().get());
    }
    for (size_t i = 0; i < session.GetOutputCount(); ++i) {
        names.push_back(session.GetOutputNameAllocated(i, allocator));
        outputNames.push_back(names.back().get());
    }
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<Ort::Value> values;
    // The tensors wrap the memory of `inputs` without copying it, so `inputs` must stay unchanged
    // until the run is over.
    for (Tensor& input : inputs)
        values.push_back(Ort::Value::CreateTensor<float>(memory, input.values.data(), input.values.size(),
                                                         input.shape.data(), input.shape.size()));
    std::vector<Ort::Value> results = session.Run(Ort::RunOptions{nullptr}, inputNames.data(), values.data(),
                                                  values.size(), outputNames.data(), outputNames.size());
    std::vector<std::vector<float>> copies;
    for (Ort::Value& result : results) {
        const float* data = result.GetTensorData<float>();
        copies.emplace_back(data, data + result.GetTensorTypeAndShapeInfo().GetElementCount());
    }
    return copies;
}

float largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    // Outputs that do not pair up count as infinitely different, which fails the tolerance check.
    if (a.size() != b.size()) return INFINITY;
    float largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return INFINITY;
        for (size_t k = 0; k < a[i].size(); ++k) largest = std::max(largest, std::abs(a[i][k] - b[i][k]));
    }
    return largest;
}

fs::path weightsOf(const fs::path& model) { return model.string() + ".data"; }

// A file as "<size> <modification time>", or "-" when it is not there.
std::string fileStamp(const fs::path& path) {
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    if (error) return "-";
    fs::file_time_type modified = fs::last_write_time(path, error);
    if (error) return "-";
    return std::to_string(size) + " " + std::to_string(modified.time_since_epoch().count());
}

// What a form is made from, and the sizes it had when whole.
std::string machineText(const OptimisedForm& form, const fs::path& model) {
    std::error_code error;
    // Resolving links gives one text for a model however it is reached. A model that cannot be
    // resolved gives an empty text, which `usable` refuses.
    fs::path source = fs::canonical(model, error);
    if (error) return {};
    return machineSignature() + "from " + source.string() + " " + fileStamp(source) + " " +
           fileStamp(weightsOf(source)) + "\nform " + fileStamp(form.model) + " " + fileStamp(form.weights) + "\n";
}

// A missing file reads as empty text, which never equals the non-empty text `usable` expects.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// FNV-1a: a stable name for a path, the same in every build.
std::string hashText(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hex digits, zero-padded, and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// With XDG_CACHE_HOME=/x this gives /x/vantry; with it unset and HOME=/home/me,
// /home/me/.cache/vantry. With neither usable there is no cache.
std::optional<fs::path> cacheFolder() {
    for (const auto& [variable, below] : {std::pair{"XDG_CACHE_HOME", ""}, std::pair{"HOME", ".cache"}}) {
        const char* value = std::getenv(variable);
        // Relative values are to be ignored, as the base directory rules say.
        if (value && fs::path(value).is_absolute()) return fs::path(value) / below / "vantry";
    }
    return std::nullopt;
}

// A new empty folder beside `folder`, named after it.
fs::path scratchBeside(const fs::path& folder, const char* kind) {
    // Staying in the same parent keeps the folder on the same file system, which a rename needs.
    // mkdtemp overwrites the six X in place, hence the writable string.
    std::string pattern = (folder.parent_path() / ("." + folder.filename().string() + kind + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), pattern);
    return pattern;
}

// Drops the scratch folders beside `folder` that runs killed while making a
// form left behind: making one takes seconds, so one an hour old is nobody's.
void removeAbandonedScratch(const fs::path& folder) {
    // Matches both kinds of scratch name, "." and ".old.", but not the folder itself, whose name
    // has no leading dot.
    const std::string prefix = "." + folder.filename().string() + ".";
    const fs::file_time_type abandoned = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<fs::path> left;
    std::error_code error;
    // A failed time lookup yields the earliest time there is, which would look abandoned, so the
    // error is tested after it. Paths are gathered first so that nothing is deleted during the
    // listing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.parent_path(), error))
        if (entry.path().filename().string().starts_with(prefix) && entry.last_write_time(error) < abandoned && !error)
            left.push_back(entry.path());
    for (const fs::path& path : left) fs::remove_all(path, error);
}

// Puts the whole form made in `scratch` at `folder`, replacing a form there
// that is not usable; when another process put a usable one there first, ours
// is dropped.
void publish(const fs::path& scratch, const OptimisedForm& form, const fs::path& model) {
    const fs::path folder = form.model.parent_path();
    std::error_code error;
    // Renaming onto a missing or empty folder succeeds; a folder with files in it makes it fail,
    // and the code below decides which form stays.
    fs::rename(scratch, folder, error);
    if (!error) return;
    if (!usable(form, model)) {
        fs::path aside = scratchBeside(folder, ".old.");
        // The old form moves onto the empty folder just made, freeing the name for ours.
        fs::rename(folder, aside, error);
        if (!error) fs::rename(scratch, folder, error);
        fs::remove_all(aside, error);
    }
    // Removes ours when it was not needed or could not be moved; after a successful move there is
    // nothing left here to remove.
    fs::remove_all(scratch, error);
}

}  // namespace

// For a/net.onnx the names are a/net.optimised.onnx, a/net.optimised.onnx.data and
// a/net.optimised.machine. Endings are appended as text because replacing the extension again
// would drop ".optimised".
OptimisedForm optimisedForm(const fs::path& model) {
    fs::path base = model;
    base.replace_extension(".optimised");
    auto beside = [&](const char* ending) { return fs::path(base.string() + ending); };
    return {beside(".onnx"), beside(".onnx.data"), beside(".machine")};
}

// Gives paths whether or not a form is there yet, and nothing for a model without a separate
// weights file. The hash of the full path keeps models of the same name in different folders
// apart.
std::optional<OptimisedForm> cachedForm(const fs::path& model) {
    std::error_code error;
    if (!fs::is_regular_file(weightsOf(model), error)) return std::nullopt;
    std::optional<fs::path> cache = cacheFolder();
    fs::path source = fs::canonical(model, error);
    if (!cache || error) return std::nullopt;
    fs::path folder = *cache / (model.filename().string() + "-" + hashText(source.string()));
    return optimisedForm(folder / model.filename());
}

// Reads /proc/cpuinfo up to its first blank line, so the first processor stands for the machine.
// The saved graph may be tuned to the processor, so a changed line makes old forms unusable.
std::string machineSignature() {
    std::string signature = std::string("onnxruntime ") + Ort::GetVersionString() + "\n";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line) && !line.empty();)
        for (const char* key : {"vendor_id", "model name", "flags"})
            if (line.rfind(key, 0) == 0) signature += line + "\n";
    return signature;
}

// Compares the whole text, so a new runtime version, a touched model or a truncated form file each
// rule the form out.
bool usable(const OptimisedForm& form, const fs::path& model) {
    std::string expected = machineText(form, model);
    return !expected.empty() && fileText(form.machine) == expected;
}

// Returns the session loaded from the model itself; the form serves later loads. Throws when the
// form cannot be written, loaded or matched, leaving it without a machine file.
Ort::Session loadSavingForm(const fs::path& model, const OptimisedForm& form) {
    // Without its machine file a half-made form is never used.
    for (const fs::path& file : {form.machine, form.model, form.weights}) fs::remove(file);
    Ort::SessionOptions saving = sessionOptions();
    saving.SetOptimizedModelFilePath(form.model.c_str());
    // The file name alone, without a folder, lets the form find its weights after its folder is
    // renamed.
    saving.AddConfigEntry("session.optimized_model_external_initializers_file_name",
                          form.weights.filename().c_str());
    // Page-aligned weights are mapped, not read, when the form is loaded.
    saving.AddConfigEntry("session.optimized_model_external_initializers_min_size_in_bytes", "4096");
    Ort::Session original(runtime(), model.c_str(), saving);
    {
        // Loaded with the same options a later load of the form uses, and closed at the end of
        // this block.
        Ort::Session optimised(runtime(), form.model.c_str(), sessionOptions());
        std::vector<Tensor> inputs = checkInputs(original);
        float difference = largestDifference(outputs(original, inputs), outputs(optimised, inputs));
        if (!(difference <= tolerance))
            throw std::runtime_error("its optimised form differs by " + std::to_string(difference));
    }
    // Written under another name and then renamed, so a reader never meets half a text. It must
    // come after the form's files are complete, as it records their sizes and times.
    fs::path part = form.machine.string() + ".part";
    std::ofstream(part, std::ios::binary) << machineText(form, model);
    fs::rename(part, form.machine);
    return original;
}

Ort::Session loadSavingCachedForm(const fs::path& model, const OptimisedForm& form) {
    const fs::path folder = form.model.parent_path();
    // Makes only the parent, since the form's own folder appears through the rename in `publish`.
    fs::create_directories(folder.parent_path());
    removeAbandonedScratch(folder);
    const fs::path scratch = scratchBeside(folder, ".");
    try {
        // The machine text names no form paths, and renaming the folder keeps its files' sizes and
        // times, so the text written here still matches at the final place.
        Ort::Session session = loadSavingForm(model, optimisedForm(scratch / model.filename()));
        publish(scratch, form, model);
        return session;
    } catch (...) {
        std::error_code error;
        fs::remove_all(scratch, error);
        throw;
    }
}

}  // namespace vision
