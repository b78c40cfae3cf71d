// Cost and quality of the text mode on a corpus of screen recordings of real
// text (bench/text_corpus/prepare makes it): per recording, wall and
// processor time over its length, reads and looks, the error rates of the
// lines read against the true text, the same for the tesseract command line
// (one thread) on a sample of the same frames, the share of the lines the
// recording shows whole at some look that were read at least once nearly
// right, and the share of the tool's lines on the sampled frames equal to a
// full read of the same frame (with every line that differs, each side
// scored against the true text).
//
// Usage: text_corpus_bench [--missed] [--only=part] [corpus folder] [vantry-matte]
//   --missed       also list each line shown whole but not covered, next to the nearest text read
//   --only=part    run only the recordings whose name contains `part`
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench/child.h"
#include "bench/full_reads.h"
#include "bench/true_text.h"
#include "matte/screentext/reader.h"
#include "platform/system/format.h"

namespace {

using true_text::Errors;
using true_text::Scorer;
using true_text::squeezed;

// Sampled frames per recording read by both the tool and the tesseract command line.
constexpr int comparedFrames = 4;
// A line of the document counts as read when some line read is this close.
constexpr double nearlyRight = 0.1;

struct Read {
    std::string time;
    std::vector<std::string> texts;
    // The texts side by side on one row, joined left to right: each run of
    // neighbours, so that a listing's columns make its row and a code line
    // with its comment far to the right makes its line, the entry of a
    // sidebar beside it left out.
    std::vector<std::string> rows;
};

// Lines read side by side (columns of a listing) joined into the rows they make.
std::vector<std::string> rowsOf(const nlohmann::json& records) {
    std::vector<const nlohmann::json*> order;
    for (const auto& record : records) order.push_back(&record);
    auto middle = [](const nlohmann::json* r) { return (*r)["b"][1].get<double>() + (*r)["b"][3].get<double>() / 2; };
    std::sort(order.begin(), order.end(), [&](auto* a, auto* b) { return middle(a) < middle(b); });
    std::vector<std::string> rows;
    for (size_t i = 0; i < order.size();) {
        std::vector<const nlohmann::json*> row{order[i]};
        const double half = (*order[i])["b"][3].get<double>() / 2;
        size_t j = i + 1;
        while (j < order.size() && middle(order[j]) - middle(order[i]) < half) row.push_back(order[j++]);
        std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return (*a)["b"][0] < (*b)["b"][0]; });
        for (size_t first = 0; first < row.size(); ++first) {
            std::string text = (*row[first])["text"];
            for (size_t last = first + 1; last < row.size(); ++last) {
                text += " " + (*row[last])["text"].get<std::string>();
                rows.push_back(squeezed(text));
            }
        }
        i = j;
    }
    return rows;
}

std::vector<Read> readsOf(const std::string& out, int& looks) {
    std::vector<Read> reads;
    looks = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("read ", 0) == 0) {
            size_t space = line.find(' ', 5);
            const nlohmann::json records = nlohmann::json::parse(line.substr(space + 1));
            Read read{line.substr(5, space - 5), {}, rowsOf(records)};
            for (const auto& record : records) read.texts.push_back(record["text"]);
            reads.push_back(std::move(read));
            ++looks;
        } else if (line.rfind("same ", 0) == 0) {
            ++looks;
        }
    }
    return reads;
}

Errors meanOf(Scorer& scorer, const std::vector<std::string>& texts) {
    Errors sum;
    for (const std::string& text : texts) {
        Errors e = scorer.score(text);
        sum.characters += e.characters;
        sum.words += e.words;
    }
    if (!texts.empty()) sum.characters /= double(texts.size()), sum.words /= double(texts.size());
    return sum;
}

std::vector<std::string> tesseractLines(const std::string& video, const std::string& time, const std::string& png) {
    bench::runTimed("ffmpeg", {"-v", "error", "-y", "-ss", time, "-i", video, "-frames:v", "1", png});
    bench::Finished read = bench::runTimed("tesseract", {png, "-", "--psm", "3"});
    std::filesystem::remove(png);
    std::vector<std::string> lines;
    std::istringstream in(read.out);
    for (std::string line; std::getline(in, line);)
        if (!squeezed(line).empty()) lines.push_back(line);
    return lines;
}

// The full reads of the recording's looks at the times, compared with the tool's lines there.
full_reads::Agreement agreementAt(const std::string& video, const std::set<std::string>& times,
                                  const std::map<std::string, std::vector<full_reads::ToolLine>>& toolReads) {
    full_reads::Agreement agreement;
    full_reads::forEachLook(video, [&](double time, const cv::Mat& luma) {
        const std::string at = fixed3(time);
        auto tool = toolReads.find(at);
        if (times.count(at) && tool != toolReads.end())
            full_reads::compare(at, tool->second, TextReader::read(luma, 1), agreement);
    });
    return agreement;
}

}  // namespace

int main(int argc, char** argv) {
    bool listMissed = false;
    std::string only;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--missed")
            listMissed = true;
        else if (arg.rfind("--only=", 0) == 0)
            only = arg.substr(7);
        else
            positional.push_back(arg);
    }
    const std::string folder = positional.size() > 0 ? positional[0] : VANTRY_BENCH_DATA "/text-corpus";
    const std::string tool = positional.size() > 1 ? positional[1] : VANTRY_BIN_DIR "/vantry-matte";
    // The command line's reference figure is for one thread.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    std::ifstream manifest(folder + "/manifest.txt");
    if (!manifest) {
        std::fprintf(stderr, "no corpus in %s: run bench/text_corpus/prepare %s\n", folder.c_str(), folder.c_str());
        return 1;
    }
    std::printf("%-34s %6s %6s %9s %6s %6s %13s %13s %8s %7s\n", "recording", "wall", "cpu", "reads", "CER", "WER",
                "CER sampled", "tesseract", "coverage", "agree");
    std::vector<std::string> differences;
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream fields(line);
        std::string name, files, shownFile;
        double seconds = 0;
        if (!(fields >> name >> files >> seconds)) continue;
        if (name.find(only) == std::string::npos) continue;
        fields >> shownFile;
        const std::string video = folder + "/" + name + ".mp4";
        bench::Finished run = bench::runTimed(tool, {"text", video});
        int looks = 0;
        std::vector<Read> reads = readsOf(run.out, looks);
        Scorer scorer(true_text::linesOf(folder, files));
        std::vector<std::string> all;
        std::set<std::string> distinct;
        for (const Read& read : reads) {
            for (const std::string& text : read.texts) all.push_back(text), distinct.insert(squeezed(text));
            distinct.insert(read.rows.begin(), read.rows.end());
        }
        Errors tool = meanOf(scorer, all);

        std::vector<std::string> sampledTool, sampledCli;
        std::set<std::string> sampledTimes;
        for (int k = 0; k < comparedFrames && !reads.empty(); ++k) {
            const Read& read = reads[reads.size() * size_t(k) / comparedFrames];
            sampledTimes.insert(read.time);
            sampledTool.insert(sampledTool.end(), read.texts.begin(), read.texts.end());
            std::vector<std::string> cli =
                tesseractLines(video, read.time, folder + "/frame-" + std::to_string(getpid()) + ".png");
            sampledCli.insert(sampledCli.end(), cli.begin(), cli.end());
        }
        Errors onSample = meanOf(scorer, sampledTool), cli = meanOf(scorer, sampledCli);
        const full_reads::Agreement agreement = agreementAt(video, sampledTimes, full_reads::toolReads(run.out));
        const std::vector<std::string> shown =
            shownFile.empty() ? true_text::linesOf(folder, files) : true_text::linesOf(folder, shownFile);
        const std::vector<std::string> missed = Scorer::missed(shown, distinct, nearlyRight);
        std::printf("%-34s %5.2fx %5.2fx %4zu/%-4d %6.3f %6.3f %6.3f/%-6.3f %6.3f/%-6.3f %7.1f%% %6.1f%%%s\n",
                    name.c_str(), run.seconds / seconds, run.processor / seconds, reads.size(), looks,
                    tool.characters, tool.words, onSample.characters, onSample.words, cli.characters, cli.words,
                    shown.empty() ? 0.0 : 100 * double(shown.size() - missed.size()) / double(shown.size()),
                    agreement.compared ? 100.0 * agreement.agreeing / agreement.compared : 100.0,
                    run.status == 0 ? "" : " (tool failed)");
        if (listMissed)
            for (const std::string& line : missed)
                std::printf("    missed «%s»  nearest «%s»\n", line.c_str(), Scorer::nearest(distinct, line).c_str());
        std::fflush(stdout);
        for (const full_reads::Difference& d : agreement.differences) {
            char scores[64];
            std::snprintf(scores, sizeof scores, "CER %.2f / %.2f", d.tool.empty() ? 1.0 : scorer.score(d.tool).characters,
                          d.full.empty() ? 1.0 : scorer.score(d.full).characters);
            differences.push_back(name + " " + d.time + " " + scores + ": «" + d.tool + "» | «" + d.full + "»");
        }
    }
    std::printf("wall, cpu: over the recording's length; CER/WER: mean per line read against the document line it "
                "fits; sampled: %d read frames, the tool's lines / the tesseract command line's (CER/WER); coverage: "
                "the lines shown whole at some look read at least once with CER < %.1f; agree: the tool's lines on "
                "the sampled frames equal to a full read of the frame\n",
                comparedFrames, nearlyRight);
    std::printf("where the tool (left) and a full read (right) differ, each scored against the true text:\n");
    for (const std::string& difference : differences) std::printf("  %s\n", difference.c_str());
    return 0;
}
