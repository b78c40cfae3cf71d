/*
 * Turns the network's grid outputs into scored boxes in picture pixels. detectObjects runs the
 * model once, decodes three grids cell by cell with distance giving each box side, pools the
 * candidates of a class across the grids and thins each pool with suppressOverlaps. objectLabels
 * is read separately, and its order must match the score columns, since a Detection holds only the
 * class index.
 */
#include "platform/vision/objects.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>

#include "platform/system/failure.h"

namespace vision {

namespace {

constexpr int side = 416;
constexpr int classes = 80;
constexpr int bins = 11;  // distances 0..10 strides, as a distribution

// Expected distance of one box side from its bins (softmax, then mean).
float distance(const float* logits) {
    // Subtracting the largest logit leaves the ratio unchanged and keeps each exponential at 1 or
    // below, so large logits can't overflow. Eleven equal logits give 55 / 11 = 5 strides.
    float top = *std::max_element(logits, logits + bins), sum = 0, weighted = 0;
    for (int k = 0; k < bins; ++k) {
        float e = std::exp(logits[k] - top);
        sum += e;
        weighted += e * k;
    }
    return weighted / sum;
}

}  // namespace

std::vector<Detection> suppressOverlaps(std::vector<Detection> detections, float overlap) {
    std::stable_sort(detections.begin(), detections.end(),
                     [](const Detection& a, const Detection& b) { return a.score > b.score; });
    std::vector<Detection> kept;
    for (const Detection& d : detections) {
        bool clear = std::none_of(kept.begin(), kept.end(), [&](const Detection& k) {
            float shared = (d.box & k.box).area();
            // Two 10 × 10 boxes sharing 80 pixels have a union of 120: at an overlap of 0.6, 80 >
            // 72 drops the lower-scored one. Two empty boxes give 0 > 0, so both stay.
            return shared > overlap * (d.box.area() + k.box.area() - shared);
        });
        if (clear) kept.push_back(d);
    }
    return kept;
}

Objects detectObjects(OnnxModel& nanodet, const cv::Mat& bgr, float minimumScore) {
    Objects objects;
    objects.bestScores.assign(classes, 0.0f);
    std::vector<float> input = planarTensor(bgr, {side, side}, false, cv::Scalar(103.53, 116.28, 123.675),
                                            cv::Scalar(57.375, 57.12, 58.395));
    std::vector<Ort::Value> outputs =
        nanodet.run("input", input, {1, 3, side, side},
                    {"scores_8", "scores_16", "scores_32", "boxes_8", "boxes_16", "boxes_32"});
    std::vector<std::vector<Detection>> perClass(classes);
    const int strides[] = {8, 16, 32};
    // Each axis has its own scale: an 832 × 416 picture gives 2 across and 1 down.
    float scaleX = static_cast<float>(bgr.cols) / side, scaleY = static_cast<float>(bgr.rows) / side;
    for (int level = 0; level < 3; ++level) {
        int stride = strides[level], cells = side / stride;
        cv::Mat scores = outputMatrix(outputs[level], cells * cells, classes);
        cv::Mat boxes = outputMatrix(outputs[level + 3], cells * cells, 4 * bins);
        for (int cell = 0; cell < cells * cells; ++cell) {
            const float* score = scores.ptr<float>(cell);
            for (int c = 0; c < classes; ++c) {
                // Taken before the threshold, so a class without any detection still reports its
                // best score.
                objects.bestScores[c] = std::max(objects.bestScores[c], score[c]);
                if (score[c] < minimumScore) continue;
                const float* box = boxes.ptr<float>(cell);
                // Cells run row by row: at stride 8 a row has 52, so cell 53 is column 1, row 1,
                // centred on (12, 12).
                float cx = (cell % cells + 0.5f) * stride, cy = (cell / cells + 0.5f) * stride;
                float left = cx - stride * distance(box), top = cy - stride * distance(box + bins);
                float right = cx + stride * distance(box + 2 * bins), bottom = cy + stride * distance(box + 3 * bins);
                cv::Rect2f pixels(left * scaleX, top * scaleY, (right - left) * scaleX, (bottom - top) * scaleY);
                perClass[c].push_back({c, score[c], pixels & cv::Rect2f(0, 0, bgr.cols, bgr.rows)});
            }
        }
    }
    // Suppressing per class lets boxes of different classes overlap freely; the result is ordered
    // by class, then by falling score.
    for (std::vector<Detection>& found : perClass)
        for (const Detection& d : suppressOverlaps(std::move(found), 0.6f)) objects.detections.push_back(d);
    return objects;
}

std::vector<std::string> objectLabels() {
    std::filesystem::path path = std::filesystem::path(modelFolder()) / "nanodet-labels.txt";
    std::ifstream file(path);
    std::vector<std::string> labels;
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) labels.push_back(line);
    // A file that can't be opened yields no lines, so it fails here too.
    if (labels.size() != classes)
        throw Failure("the vision model file nanodet-labels.txt is missing or damaged: rerun ./setup", "vision", 1);
    return labels;
}

}  // namespace vision
