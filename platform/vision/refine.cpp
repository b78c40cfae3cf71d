#include "platform/vision/refine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vision {

namespace {

// Regularisation of the filter: lower follows finer texture of the guide.
constexpr double smoothness = 1e-3;
// Rows of the guide made at once while the alpha is written.
constexpr int greyBlock = 32;

// Source index and weight of each output position for a bilinear stretch
// from `from` to `to` samples, centres aligned.
void stretchTable(int from, int to, std::vector<int>& index, std::vector<float>& weight) {
    index.resize(to);
    weight.resize(to);
    float step = static_cast<float>(from) / to;
    for (int i = 0; i < to; ++i) {
        float at = std::clamp((i + 0.5f) * step - 0.5f, 0.0f, static_cast<float>(from - 1));
        index[i] = std::min(static_cast<int>(at), std::max(0, from - 2));
        weight[i] = from > 1 ? at - index[i] : 0.0f;
    }
}

// alpha = a·guide + b at the picture's full size, a and b stretched bilinearly
// and the guide (the picture's grey) made a block of rows at a time on the
// fly: one pass, no full-size grey or float images.
cv::Mat applyCoefficients(const cv::Mat& a, const cv::Mat& b, const cv::Mat& bgr) {
    std::vector<int> column, row;
    std::vector<float> columnWeight, rowWeight;
    stretchTable(a.cols, bgr.cols, column, columnWeight);
    stretchTable(a.rows, bgr.rows, row, rowWeight);
    int next = a.cols > 1 ? 1 : 0, below = a.rows > 1 ? 1 : 0;
    cv::Mat alpha(bgr.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, bgr.rows), [&](const cv::Range& rows) {
        std::vector<float> lineA(a.cols), lineB(a.cols);
        cv::Mat grey;
        for (int y = rows.start; y < rows.end; ++y) {
            // The guide in blocks of rows: a call per row would cost more than its pixels.
            const int inBlock = (y - rows.start) % greyBlock;
            if (inBlock == 0)
                cv::cvtColor(bgr.rowRange(y, std::min(y + greyBlock, rows.end)), grey, cv::COLOR_BGR2GRAY);
            const float *a0 = a.ptr<float>(row[y]), *a1 = a.ptr<float>(row[y] + below);
            const float *b0 = b.ptr<float>(row[y]), *b1 = b.ptr<float>(row[y] + below);
            float wy = rowWeight[y];
            for (int x = 0; x < a.cols; ++x) {
                lineA[x] = a0[x] + (a1[x] - a0[x]) * wy;
                lineB[x] = (b0[x] + (b1[x] - b0[x]) * wy) * 255.0f;
            }
            const uchar* guide = grey.ptr<uchar>(inBlock);
            uchar* out = alpha.ptr<uchar>(y);
            for (int x = 0; x < bgr.cols; ++x) {
                int c = column[x];
                float wx = columnWeight[x];
                float ax = lineA[c] + (lineA[c + next] - lineA[c]) * wx;
                float bx = lineB[c] + (lineB[c + next] - lineB[c]) * wx;
                out[x] = cv::saturate_cast<uchar>(ax * guide[x] + bx);
            }
        }
    });
    return alpha;
}

cv::Mat boxMean(const cv::Mat& values, int radius) {
    cv::Mat mean;
    cv::boxFilter(values, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), true,
                  cv::BORDER_REFLECT);
    return mean;
}

}  // namespace

cv::Mat refineMask(const cv::Mat& coarse, const cv::Mat& bgr, int workSide) {
    double shrink = std::min(1.0, static_cast<double>(workSide) / std::max(bgr.cols, bgr.rows));
    cv::Size work(std::max(1, static_cast<int>(std::lround(bgr.cols * shrink))),
                  std::max(1, static_cast<int>(std::lround(bgr.rows * shrink))));
    cv::Mat smallGuide, p;
    {
        // The full-size grey goes before the full-size alpha comes.
        cv::Mat grey, smallGrey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, smallGrey, work, 0, 0, cv::INTER_AREA);
        smallGrey.convertTo(smallGuide, CV_32F, 1 / 255.0);
    }
    cv::resize(coarse, p, work, 0, 0, cv::INTER_LINEAR);
    // The window spans about two cells of the coarse mask, where its edge is unsure.
    int radius = std::max(2, static_cast<int>(std::lround(2.0 * work.width / coarse.cols)));

    // The rows below are distinct buffers (restrict lets the loops vectorise).
    cv::Mat squares(work, CV_32F), products(work, CV_32F);
    for (int y = 0; y < work.height; ++y) {
        const float *__restrict guide = smallGuide.ptr<float>(y), *__restrict mask = p.ptr<float>(y);
        float *__restrict square = squares.ptr<float>(y), *__restrict product = products.ptr<float>(y);
        for (int x = 0; x < work.width; ++x) {
            square[x] = guide[x] * guide[x];
            product[x] = guide[x] * mask[x];
        }
    }
    cv::Mat meanI = boxMean(smallGuide, radius), meanP = boxMean(p, radius);
    cv::Mat meanII = boxMean(squares, radius), meanIP = boxMean(products, radius);
    // a = cov(I, p) / (var(I) + ε), b = mean(p) − a·mean(I), each window's fit.
    cv::Mat a(work, CV_32F), b(work, CV_32F);
    const float epsilon = static_cast<float>(smoothness);
    for (int y = 0; y < work.height; ++y) {
        const float *__restrict mI = meanI.ptr<float>(y), *__restrict mP = meanP.ptr<float>(y);
        const float *__restrict mII = meanII.ptr<float>(y), *__restrict mIP = meanIP.ptr<float>(y);
        float *__restrict aRow = a.ptr<float>(y), *__restrict bRow = b.ptr<float>(y);
        for (int x = 0; x < work.width; ++x) {
            float variance = mII[x] - mI[x] * mI[x], covariance = mIP[x] - mI[x] * mP[x];
            float slope = covariance / (variance + epsilon);
            aRow[x] = slope;
            bRow[x] = mP[x] - slope * mI[x];
        }
    }
    return applyCoefficients(boxMean(a, radius), boxMean(b, radius), bgr);
}

}  // namespace vision
