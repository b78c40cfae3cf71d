/*
 * Corrects a recognised line in place from its ink. One pass over the glyphs gathers the ones and
 * the tops and bottoms of their neighbours; a second tests each one against the medians of these.
 * A replacement swaps one byte for another, so glyph offsets into the text stay valid.
 */
#include "platform/vision/plain_bars.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/vision/ink_blobs.h"

namespace vision {

namespace {

// A bar fills at least this share of its box; a one's flag and foot leave
// most of its box bare.
constexpr double barFill = 0.8;
constexpr int barAspect = 3;

// The tallest piece of ink within a glyph's box.
std::optional<InkBlob> tallestInk(const cv::Mat& crop, const cv::Rect& box) {
    const std::vector<InkBlob> blobs = inkBlobs(crop, box);
    if (blobs.empty()) return std::nullopt;
    return *std::max_element(blobs.begin(), blobs.end(),
                             [](const InkBlob& a, const InkBlob& b) { return a.box.height < b.box.height; });
}

bool plainBar(const InkBlob& blob) {
    // A box 4 wide and 12 high just passes the first test, and then needs an area of at least
    // 38.4.
    return blob.box.height >= barAspect * blob.box.width && blob.area >= barFill * blob.box.area();
}

int median(std::vector<int> values) {
    // Needs a non-empty list; an even count gives the upper middle value, 12 for {10, 12}.
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

}  // namespace

void readPlainBarsAsLetters(TextLine& line, const std::vector<cv::Rect>& boxes, const cv::Mat& crop) {
    if (crop.empty() || boxes.size() != line.glyphs.size()) return;
    std::vector<int> tops, bottoms;
    std::vector<size_t> ones;
    for (size_t i = 0; i < line.glyphs.size(); ++i) {
        const Glyph& glyph = line.glyphs[i];
        if (glyph.end != glyph.start + 1) continue;
        const char c = line.text[glyph.start];
        if (c == '1') {
            ones.push_back(i);
        } else if (c != 'I' && (std::isdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))) {
            if (const std::optional<InkBlob> ink = tallestInk(crop, boxes[i])) {
                tops.push_back(ink->box.y);
                bottoms.push_back(ink->box.br().y);
            }
        }
    }
    if (ones.empty() || tops.empty()) return;
    const int top = median(tops), bottom = median(bottoms);
    // With top 10 and bottom 40 the slack is 3: a bar ending at 37 to 43 stands on the baseline,
    // and becomes l if it starts above 7, else I.
    const int slack = std::max(1, (bottom - top) / 10);
    for (size_t i : ones) {
        const std::optional<InkBlob> ink = tallestInk(crop, boxes[i]);
        if (!ink || !plainBar(*ink) || std::abs(ink->box.br().y - bottom) > slack) continue;
        line.text[line.glyphs[i].start] = ink->box.y < top - slack ? 'l' : 'I';
    }
}

}  // namespace vision
