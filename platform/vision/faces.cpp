/*
 * Finds faces by running two detection models over the same picture and merging what they find.
 * For each model the picture is shrunk or enlarged into a black-padded square, the raw scores and
 * boxes are decoded against a fixed grid of anchors, and the boxes are mapped back to picture
 * pixels. Overlapping boxes from one model are then averaged into one. The back model's faces go
 * in first, and the front model's are tested against them.
 */
#include "platform/vision/faces.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vision {

namespace {

constexpr float faceScore = 0.6f;
constexpr float sameFace = 0.3f;  // intersection over union

struct Face {
    float score;
    cv::Rect2f box;
};

// Intersection over union. The divisor is above zero because run() keeps only boxes with some
// area.
float overlap(const cv::Rect2f& a, const cv::Rect2f& b) {
    float shared = (a & b).area();
    return shared / (a.area() + b.area() - shared);
}

// The picture fitted into a side × side square, centred on black.
struct Letterbox {
    cv::Mat square;
    float scale, padX, padY;
};

Letterbox letterbox(const cv::Mat& bgr, int side) {
    // The longer side fills the square: 1920 × 1080 at side 256 gives 256 × 144 with padY 56. The
    // floor of 1 below keeps a very thin picture from rounding to an empty size, which cv::resize
    // rejects.
    float scale = static_cast<float>(side) / std::max(bgr.cols, bgr.rows);
    cv::Size fitted(std::max(1, static_cast<int>(std::lround(bgr.cols * scale))),
                    std::max(1, static_cast<int>(std::lround(bgr.rows * scale))));
    cv::Mat resized;
    cv::resize(bgr, resized, fitted, 0, 0, cv::INTER_AREA);
    int left = (side - fitted.width) / 2, top = (side - fitted.height) / 2;
    Letterbox box{cv::Mat(), scale, static_cast<float>(left), static_cast<float>(top)};
    // An odd leftover pixel goes to the bottom or right, so the result is exactly side × side.
    cv::copyMakeBorder(resized, box.square, top, side - fitted.height - top, left, side - fitted.width - left,
                       cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    return box;
}

// MediaPipe's anchors: a 16 × 16 grid with 2 per cell, then 8 × 8 with 6 per cell.
std::vector<Face> run(OnnxModel& model, const cv::Mat& bgr, int side) {
    Letterbox fitted = letterbox(bgr, side);
    cv::Mat rgb;
    cv::cvtColor(fitted.square, rgb, cv::COLOR_BGR2RGB);
    std::vector<float> input(static_cast<size_t>(side) * side * 3);
    // A header over input's own memory: its size and type already match, so convertTo fills the
    // vector in place. Byte 0 becomes -1 and 255 becomes 1.
    cv::Mat values(side, side, CV_32FC3, input.data());
    rgb.convertTo(values, CV_32FC3, 1 / 127.5, -1);  // NHWC as OpenCV stores it
    std::vector<Ort::Value> outputs =
        model.run("input:0", input, {1, side, side, 3}, {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"});
    std::vector<Face> faces;
    const int grids[] = {16, 8}, perCell[] = {2, 6};
    for (int level = 0; level < 2; ++level) {
        int cells = grids[level], anchors = cells * cells * perCell[level];
        cv::Mat scores = outputMatrix(outputs[level], anchors, 1), boxes = outputMatrix(outputs[level + 2], anchors, 16);
        for (int row = 0; row < anchors; ++row) {
            float score = 1 / (1 + std::exp(-scores.at<float>(row)));
            if (score < faceScore) continue;
            // Anchors of one cell are consecutive and share its centre. On the 16 grid, row 37 is
            // cell 18, column 2 of row 1, centred at (20, 12) when side is 128.
            int cell = row / perCell[level];
            float ax = (cell % cells + 0.5f) / cells, ay = (cell / cells + 0.5f) / cells;
            const float* b = boxes.ptr<float>(row);
            float cx = ax * side + b[0], cy = ay * side + b[1], w = b[2], h = b[3];
            cv::Rect2f square(cx - w / 2, cy - h / 2, w, h);
            // Back from the square to the picture's pixels.
            cv::Rect2f box((square.x - fitted.padX) / fitted.scale, (square.y - fitted.padY) / fitted.scale,
                           square.width / fitted.scale, square.height / fitted.scale);
            // A box lying wholly in the padding becomes empty here and is dropped.
            box &= cv::Rect2f(0, 0, bgr.cols, bgr.rows);
            if (box.area() > 0) faces.push_back({score, box});
        }
    }
    return faces;
}

// Overlapping proposals of one face become their score-weighted mean box.
std::vector<Face> blend(std::vector<Face> faces) {
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.score > b.score; });
    std::vector<Face> merged;
    std::vector<bool> used(faces.size(), false);
    for (size_t i = 0; i < faces.size(); ++i) {
        if (used[i]) continue;
        float weight = 0, x = 0, y = 0, w = 0, h = 0;
        // Starting at i lets the leader join its own group, so weight is never zero. Others are
        // compared with the leader's box, not the running mean.
        for (size_t j = i; j < faces.size(); ++j) {
            if (used[j] || overlap(faces[i].box, faces[j].box) <= sameFace) continue;
            used[j] = true;
            const cv::Rect2f& b = faces[j].box;
            float s = faces[j].score;
            weight += s;
            x += s * b.x;
            y += s * b.y;
            w += s * b.width;
            h += s * b.height;
        }
        merged.push_back({faces[i].score, cv::Rect2f(x / weight, y / weight, w / weight, h / weight)});
    }
    return merged;
}

}  // namespace

std::vector<cv::Rect2f> detectFaces(OnnxModel& back, OnnxModel& front, const cv::Mat& bgr) {
    std::vector<Face> faces = blend(run(back, bgr, 256));
    // The close-up model frames faces the back model found more loosely: add
    // only faces that lie apart from those.
    for (const Face& close : blend(run(front, bgr, 128))) {
        // Measured against the smaller box, so nesting counts: a 100 × 100 box inside a 200 × 200
        // one has a union ratio of only 0.25, yet is rejected here.
        bool apart = std::none_of(faces.begin(), faces.end(), [&](const Face& face) {
            return (face.box & close.box).area() > sameFace * std::min(face.box.area(), close.box.area());
        });
        if (apart) faces.push_back(close);
    }
    std::vector<cv::Rect2f> boxes;
    for (const Face& face : faces) boxes.push_back(face.box);
    return boxes;
}

}  // namespace vision
