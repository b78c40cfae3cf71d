/*
 * Brings the tool's printed reads and a full recogniser's reads into one form and scores how far
 * they agree. The printed output is parsed into lines by time, the recording is walked at the
 * looks the text mode would take, and each look's two sets of lines are matched first by text,
 * then by place. Totals build up in the caller's Agreement across looks.
 */
#include "bench/full_reads.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "matte/screentext/looks.h"
#include "matte/screentext/records.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"

namespace full_reads {

// For "read 1.25 [...]" the key is "1.25" and the JSON starts after the second space. Keys stay
// text, so the map sorts them as strings, not numbers. A look with an empty array still gets an
// entry.
std::map<std::string, std::vector<ToolLine>> toolReads(const std::string& out) {
    std::map<std::string, std::vector<ToolLine>> reads;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("read ", 0) != 0) continue;
        size_t space = line.find(' ', 5);
        std::vector<ToolLine>& texts = reads[line.substr(5, space - 5)];
        for (const auto& record : nlohmann::json::parse(line.substr(space + 1)))
            texts.push_back({record["text"], record["b"]});
    }
    return reads;
}

void forEachLook(const std::string& path, const std::function<void(double time, const cv::Mat& luma)>& look) {
    media::Asset asset(path);
    media::FrameReader frames(asset, media::PixelFormat::nv12);
    double nextLook = 0;
    while (std::optional<double> time = frames.next()) {
        if (!TextReader::isDue(*time, nextLook)) continue;
        // Moved on before the callback, from the time of the frame taken, so frames before the
        // next due time are skipped.
        nextLook = TextReader::nextLookAfter(*time);
        look(*time, frames.pixels().luma);
    }
}

namespace {

// How much of the shorter box's height the two boxes share, when they overlap across too.
double sharedHeight(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    const double across = std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]);
    const double down = std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]);
    if (across <= 0 || down <= 0) return 0;
    // Boxes are left, top, width, height. Heights of 0.04 and 0.05 sharing 0.03 give 0.75.
    return down / std::max(1e-9, std::min(a[3], b[3]));
}

}  // namespace

void compare(const std::string& time, const std::vector<ToolLine>& tool, const std::vector<vision::TextLine>& full,
             Agreement& agreement) {
    std::vector<ToolLine> onlyTool = tool, onlyFull;
    for (const vision::TextLine& line : full) {
        // Of the tool's lines with this text (a listing repeats rows), the one
        // at this place, so that the lines left over are paired where they are.
        const std::array<double, 4> box = TextReader::topLeftBox(line.box);
        auto same = onlyTool.end();
        // Starts below zero so that an equal text matches even when the boxes don't overlap at
        // all.
        double sameShared = -1;
        for (auto it = onlyTool.begin(); it != onlyTool.end(); ++it) {
            double shared = sharedHeight(it->box, box);
            if (it->text == line.text && shared > sameShared) same = it, sameShared = shared;
        }
        if (same != onlyTool.end()) {
            onlyTool.erase(same);
            ++agreement.agreeing;
        } else {
            onlyFull.push_back({line.text, box});
        }
    }
    // Uses the full lists, not the leftovers: 5 tool lines against 4 full ones, all 4 matched, add
    // 5 compared and 4 agreeing.
    agreement.compared += int(std::max(tool.size(), full.size()));
    for (const ToolLine& line : onlyTool) {
        auto best = onlyFull.end();
        // Lines with different texts pair only when they share more than half of the shorter
        // height; otherwise each is listed with the other side empty.
        double bestShared = 0.5;
        for (auto it = onlyFull.begin(); it != onlyFull.end(); ++it) {
            double shared = sharedHeight(line.box, it->box);
            if (shared > bestShared) best = it, bestShared = shared;
        }
        agreement.differences.push_back({time, line.text, best == onlyFull.end() ? "" : best->text});
        // Erased after its text is copied, so no full line is paired twice.
        if (best != onlyFull.end()) onlyFull.erase(best);
    }
    for (const ToolLine& line : onlyFull) agreement.differences.push_back({time, "", line.text});
}

}  // namespace full_reads
