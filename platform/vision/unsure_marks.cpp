#include "platform/vision/unsure_marks.h"

#include <algorithm>

#include "platform/vision/ink_blobs.h"
#include "platform/vision/text_edit.h"

namespace vision {

namespace {

size_t charactersIn(const std::string& text, size_t start, size_t end) {
    size_t count = 0;
    for (size_t at = start; at < end; ++at) count += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    return count;
}

bool unsureBeforeSure(const std::vector<WordRead>& words) {
    float rest = 0;
    for (size_t i = 1; i < words.size(); ++i) rest += words[i].confidence;
    rest /= float(words.size() - 1);
    return words.front().confidence < unsure && rest >= sure;
}

// Whether the first word's ink is a single solid blob above the baseline of
// the words after it.
bool solidBlob(const std::vector<WordRead>& words, const cv::Mat& crop) {
    const std::vector<InkBlob> blobs = inkBlobs(crop, words.front().box);
    if (blobs.size() != 1 || !blobs.front().solidAndSquare()) return false;
    // The baseline is the highest bottom of a word; a dash or an equals sign
    // between words, not half as high as the tallest, stands above it.
    int tallest = 0;
    for (size_t i = 1; i < words.size(); ++i) tallest = std::max(tallest, words[i].box.height);
    int baseline = crop.rows;
    for (size_t i = 1; i < words.size(); ++i)
        if (2 * words[i].box.height >= tallest) baseline = std::min(baseline, words[i].box.br().y);
    const cv::Rect& blob = blobs.front().box;
    return blob.br().y + blob.height / 3.0 <= baseline;
}

}  // namespace

void dropUnsureMark(TextLine& line, const std::vector<WordRead>& words, const cv::Mat& crop) {
    if (words.size() < 2 || charactersIn(line.text, words.front().start, words.front().end) > 2) return;
    if (!unsureBeforeSure(words) && !solidBlob(words, crop)) return;
    const size_t cut = line.text.find_first_not_of(' ', words.front().end);
    if (cut == std::string::npos) return;
    replaceText(line, 0, cut, "");
    if (line.glyphs.empty()) return;
    const double right = line.box.x + line.box.width;
    const double left = std::min_element(line.glyphs.begin(), line.glyphs.end(), [](const Glyph& a, const Glyph& b) {
                            return a.box.x < b.box.x;
                        })->box.x;
    if (left > line.box.x && left < right) line.box = Rect{left, line.box.y, right - left, line.box.height};
}

}  // namespace vision
