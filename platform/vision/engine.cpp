/*
 * Implements the Engine interface on ONNX models and a text reader. Each analysis first turns the
 * picture upright as BGR, and returns an empty or null result if that leaves nothing. The models
 * it needs are then fetched through model(), which loads them on first use, and pixel boxes are
 * converted to normalised ones with the origin at the lower left. People and tags both come from
 * the same object detector, while foreground calls share observe().
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/engine.h"
#include "platform/vision/faces.h"
#include "platform/vision/instances.h"
#include "platform/vision/objects.h"
#include "platform/vision/ocr.h"
#include "platform/vision/onnx_model.h"
#include "platform/vision/person.h"
#include "platform/vision/subject_analysis.h"
#include "platform/vision/upright.h"

namespace vision {

namespace {

// Normalised to the picture, origin at the lower left.
Rect normalised(const cv::Rect2f& pixels, cv::Size size) {
    // Pixel rows count downwards, so the lower edge becomes y: a box at row 20, 30 high, in a
    // picture 100 high gets y = 1 - 50/100 = 0.5.
    double w = size.width, h = size.height;
    return Rect{pixels.x / w, 1.0 - (pixels.y + pixels.height) / h, pixels.width / w, pixels.height / h};
}

// Models on ONNX Runtime, each loaded on first use and kept for the process;
// text on Tesseract.
class OnnxEngine : public Engine {
public:
    // The log level is OpenCV's own global setting, so this silences it for the whole process.
    OnnxEngine() { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); }

    void oneThreadPerRun() override { setRunThreads(1); }

    std::shared_ptr<const InstanceObservation> foregroundInstances(const cv::Mat& picture, int orientation) override {
        return observe(picture, orientation, Looks::each);
    }

    std::shared_ptr<const InstanceObservation> wholeForeground(const cv::Mat& picture, int orientation) override {
        return observe(picture, orientation, Looks::shared);
    }

    std::unique_ptr<PersonSegmenter> personSegmenter(Quality quality) override {
        // Both models are loaded here whatever the quality, so a loading failure surfaces now and
        // not at the first frame.
        return makePersonSegmenter(model(selfie_, "selfie.onnx"), model(nanodet_, "nanodet.onnx"), quality);
    }

    std::vector<Rect> humans(const cv::Mat& picture, int orientation) override {
        cv::Mat bgr = uprightBgr(picture, orientation);
        std::vector<Rect> found;
        if (bgr.empty()) return found;
        for (const Detection& d : objects(bgr).detections)
            if (d.label == personLabel) found.push_back(normalised(d.box, bgr.size()));
        return found;
    }

    std::vector<Rect> faces(const cv::Mat& picture, int orientation) override {
        cv::Mat bgr = uprightBgr(picture, orientation);
        std::vector<Rect> found;
        if (bgr.empty()) return found;
        for (const cv::Rect2f& box :
             detectFaces(model(faceBack_, "blazeface-back.onnx"), model(faceFront_, "blazeface-front.onnx"), bgr))
            found.push_back(normalised(box, bgr.size()));
        return found;
    }

    std::vector<TextLine> text(const cv::Mat& picture, int orientation, bool languageCorrection) override {
        cv::Mat bgr = uprightBgr(picture, orientation);
        return bgr.empty() ? std::vector<TextLine>{} : readText(bgr, languageCorrection);
    }

    // Image-level tags: each COCO class with its best score over the picture.
    std::vector<Classification> classify(const cv::Mat& picture, int orientation) override {
        cv::Mat bgr = uprightBgr(picture, orientation);
        std::vector<Classification> tags;
        if (bgr.empty()) return tags;
        // Scores are indexed by class, in the same order as the labels; classes below minimumTag
        // are dropped before sorting.
        std::vector<float> scores = objects(bgr).bestScores;
        if (labels_.empty()) labels_ = objectLabels();
        for (size_t c = 0; c < scores.size(); ++c)
            if (scores[c] >= minimumTag) tags.push_back({labels_[c], scores[c]});
        // Stable, so tags of equal confidence keep their class order from run to run.
        std::stable_sort(tags.begin(), tags.end(),
                         [](const Classification& a, const Classification& b) { return a.confidence > b.confidence; });
        return tags;
    }

private:
    std::shared_ptr<const InstanceObservation> observe(const cv::Mat& picture, int orientation, Looks looks) {
        cv::Mat bgr = uprightBgr(picture, orientation);
        if (bgr.empty()) return nullptr;
        SubjectModels models{model(isnet_, "isnet.onnx"), model(selfie_, "selfie.onnx"), model(nanodet_, "nanodet.onnx")};
        Instances instances = subjectInstances(models, bgr, looks);
        // The upright picture is handed over only now, after subjectInstances has read it.
        return makeObservation(std::move(bgr), std::move(instances));
    }

    static constexpr float minimumTag = 0.05f;

    // Loaded models run on any thread; loading takes turns.
    OnnxModel& model(std::optional<OnnxModel>& slot, const char* fileName) {
        // Held through the load, so two threads wanting the same model load it once, and the
        // second waits. If loading throws, the slot stays empty and the next call tries again. The
        // reference stays valid because a filled slot is never reset.
        std::lock_guard<std::mutex> loading(loading_);
        if (!slot) slot.emplace(fileName);
        return *slot;
    }

    Objects objects(const cv::Mat& bgr, float minimumScore = detectionScore) {
        return detectObjects(model(nanodet_, "nanodet.onnx"), bgr, minimumScore);
    }

    std::mutex loading_;
    std::optional<OnnxModel> isnet_, selfie_, nanodet_, faceBack_, faceFront_;
    std::vector<std::string> labels_;
};

}  // namespace

Engine& engine() {
    // Built at the first call, by one thread even if several arrive together; no model is loaded
    // until an analysis asks for it.
    static OnnxEngine engine;
    return engine;
}

}  // namespace vision
