// Cost and quality of the text mode on a corpus of screen recordings of real
// text (bench/text_corpus/prepare makes it): per recording, wall and
// processor time over its length, reads and looks, the error rates of the
// lines read against the true text, the same for the tesseract command line
// (one thread) on a sample of the same frames, the share of the lines the
// recording shows whole at some look that were read at least once nearly
// right, and the share of the tool's lines on the sampled frames equal to a
// full read of the same frame (with a few of the lines that differ, each
// side scored against the true text).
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
#include "matte/screentext/reader.h"
#include "platform/system/format.h"

namespace {

// Sampled frames per recording read by both the tool and the tesseract command line.
constexpr int comparedFrames = 4;
// A line of the document counts as read when some line read is this close.
constexpr double nearlyRight = 0.1;
// Lines where the tool and a full read differ, printed per recording.
constexpr size_t shownDifferences = 4;

std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The characters of UTF-8 text: a misread quote (' read as ’) is one error,
// not the three its bytes would make. A stray byte counts as a character.
std::u32string charactersOf(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
        char32_t c = length == 1 ? lead : lead & (0x3f >> (length - 1));
        bool whole = i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            whole = next >> 6 == 2;
            c = c << 6 | (next & 0x3f);
        }
        out += whole ? c : char32_t(lead);
        i += whole ? length : 1;
    }
    return out;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Edits that turn `read` into a stretch of `truth`: what is missing from the
// truth before and after is free, so a column of a line costs nothing more.
template <typename Sequence>
int editsInto(const Sequence& read, const Sequence& truth) {
    std::vector<int> row(truth.size() + 1, 0), next(truth.size() + 1);
    for (size_t i = 1; i <= read.size(); ++i) {
        next[0] = int(i);
        for (size_t j = 1; j <= truth.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (read[i - 1] == truth[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return *std::min_element(row.begin(), row.end());
}

template <typename Sequence>
int edits(const Sequence& a, const Sequence& b) {
    std::vector<int> row(b.size() + 1), next(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        next[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return row[b.size()];
}

struct Errors {
    double characters = 0, words = 0;  // error rates
};

// A line read against the document line it fits best.
class Scorer {
public:
    explicit Scorer(const std::vector<std::string>& truth) {
        for (const std::string& line : truth) truth_.push_back({charactersOf(line), wordsOf(line)});
    }

    Errors score(const std::string& readText) {
        const std::string squeezedRead = squeezed(readText);
        auto known = scores_.find(squeezedRead);
        if (known != scores_.end()) return known->second;
        const std::u32string read = charactersOf(squeezedRead);
        Errors best{1, 1};
        if (!read.empty()) {
            const std::vector<std::string> readWords = wordsOf(squeezedRead);
            for (const Line& line : truth_) {
                if (line.characters.size() * 2 < read.size()) continue;
                double c = double(editsInto(read, line.characters)) / double(read.size());
                if (c < best.characters) {
                    best.characters = c;
                    best.words = readWords.empty() ? 1 : double(editsInto(readWords, line.words)) / double(readWords.size());
                }
            }
        }
        return scores_[squeezedRead] = best;
    }

    // The lines no text read gives whole within `nearlyRight`, in their order.
    static std::vector<std::string> missed(const std::vector<std::string>& lines, const std::set<std::string>& reads) {
        std::vector<std::u32string> texts;
        for (const std::string& read : reads) texts.push_back(charactersOf(read));
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            const std::u32string characters = charactersOf(line);
            bool found = reads.count(line) > 0;
            for (auto it = texts.begin(); !found && it != texts.end(); ++it)
                if (it->size() * 10 >= characters.size() * 8 && it->size() * 8 <= characters.size() * 10)
                    found = edits(*it, characters) < nearlyRight * double(characters.size());
            if (!found) out.push_back(line);
        }
        return out;
    }

    // The text read with the fewest edits into `line` (as a stretch of it: a cut read is near).
    static std::string nearest(const std::set<std::string>& reads, const std::string& lineText) {
        const std::u32string line = charactersOf(lineText);
        std::string best;
        double fewest = 2;
        for (const std::string& readText : reads) {
            const std::u32string read = charactersOf(readText);
            if (read.empty()) continue;
            const double cost = double(editsInto(read, line) + int(std::max(line.size(), read.size()) - read.size())) /
                                double(std::max(line.size(), read.size()));
            if (cost < fewest) fewest = cost, best = readText;
        }
        return best;
    }

private:
    struct Line {
        std::u32string characters;
        std::vector<std::string> words;
    };
    std::vector<Line> truth_;
    std::map<std::string, Errors> scores_;
};

// The non-empty lines of the files (names joined by "+"), spaces squeezed.
std::vector<std::string> truthLines(const std::string& folder, const std::string& files) {
    std::vector<std::string> lines;
    std::istringstream names(files);
    for (std::string name; std::getline(names, name, '+');) {
        std::ifstream in(folder + "/" + name);
        for (std::string line; std::getline(in, line);)
            if (!squeezed(line).empty()) lines.push_back(squeezed(line.substr(line.find_first_not_of(' '))));
    }
    return lines;
}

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
        Scorer scorer(truthLines(folder, files));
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
            shownFile.empty() ? truthLines(folder, files) : truthLines(folder, shownFile);
        const std::vector<std::string> missed = Scorer::missed(shown, distinct);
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
        for (size_t i = 0; i < agreement.differences.size() && i < shownDifferences; ++i) {
            const full_reads::Difference& d = agreement.differences[i];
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
