// How much of a screen recording's new lines a glyph memory reads, and how
// often it reads them as the recogniser does. Every new line of every look
// is recognised; before that the memory, taught by the lines recognised so
// far, reads it too. Prints per recording the lines, the memory's hits, the
// hits whose text equals the recogniser's, and the processor time of both.
//
// Where the two differ, says how often each is a stretch of the true text.
//
// Usage: glyph_memory_bench [corpus folder] (bench/text_corpus/prepare makes it)
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "matte/screentext/looks.h"
#include "matte/screentext/screen_reader.h"
#include "platform/media/asset.h"
#include "platform/media/frame_reader.h"
#include "platform/vision/glyph_memory.h"
#include "platform/vision/ocr.h"
#include "platform/vision/screen_lines.h"

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The lines of the truth files (names joined by '+'), runs of spaces as one,
// one line a row.
std::string truthOf(const std::string& folder, const std::string& names) {
    std::string all;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, '+');) {
        std::ifstream in(folder + "/" + name);
        for (std::string line; std::getline(in, line);) {
            std::string squeezed;
            for (char c : line)
                if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
            all += squeezed + "\n";
        }
    }
    return all;
}

struct Tally {
    int lines = 0, hits = 0, agreeing = 0, memoryTrue = 0, recogniserTrue = 0;
    double recognising = 0, remembering = 0;
};

void measure(const std::string& path, const std::string& truth) {
    media::Asset asset(path);
    media::FrameReader frames(asset, media::PixelFormat::luma);
    vision::GlyphMemory memory;
    Tally tally;
    auto recognise = [&](const cv::Mat& picture, cv::Range rows) {
        std::vector<TextReader::FoundLine> found;
        for (const vision::ScreenLine& line : vision::screenLines(picture, rows)) {
            if (line.cut) {
                found.push_back({line.box, {}});
                continue;
            }
            found.push_back({line.box, [&, picture, line] {
                                 double t0 = threadSeconds();
                                 std::vector<vision::TextLine> read =
                                     vision::readScreenLine(picture, line);
                                 double t1 = threadSeconds();
                                 const vision::ScreenInk ink = vision::screenInkOf(picture, line);
                                 std::optional<vision::TextLine> remembered = memory.read(ink);
                                 tally.remembering += threadSeconds() - t1;
                                 tally.recognising += t1 - t0;
                                 ++tally.lines;
                                 if (remembered) {
                                     ++tally.hits;
                                     const std::string lstm = read.size() == 1 ? read[0].text : "<" + std::to_string(read.size()) + " lines>";
                                     if (lstm == remembered->text) ++tally.agreeing;
                                     else {
                                         tally.memoryTrue += truth.find(remembered->text) != std::string::npos;
                                         tally.recogniserTrue += truth.find(lstm) != std::string::npos;
                                         std::printf("  differ: memory \"%s\" / recogniser \"%s\"\n",
                                                     remembered->text.c_str(), lstm.c_str());
                                     }
                                 }
                                 if (read.size() == 1) memory.learn(ink, read[0]);
                                 return read;
                             }});
        }
        return found;
    };
    TextReader::ScreenReader screen(recognise, 1);
    TextReader::Looks looks;
    while (std::optional<double> time = frames.next()) {
        if (!TextReader::isDue(*time, looks.nextLook)) continue;
        const cv::Mat& luma = frames.pixels().luma;
        if (luma.empty()) continue;
        if (TextReader::lookAt(looks, luma, *time)) screen.read(luma);
    }
    std::printf("%s: %d new lines, %d read from memory (%.1f %%), %d of them as the recogniser reads them "
                "(%.2f %%); where they differ, true text: memory %d, recogniser %d; glyphs %zu; processor: recogniser "
                "%.2f s, memory %.3f s\n",
                path.c_str(), tally.lines, tally.hits, 100.0 * tally.hits / std::max(1, tally.lines), tally.agreeing,
                100.0 * tally.agreeing / std::max(1, tally.hits), tally.memoryTrue, tally.recogniserTrue, memory.glyphCount(), tally.recognising,
                tally.remembering);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "bench-data/text-corpus";
    std::ifstream manifest(folder + "/manifest.txt");
    if (!manifest) {
        std::fprintf(stderr, "no corpus in %s: run bench/text_corpus/prepare %s\n", folder.c_str(), folder.c_str());
        return 1;
    }
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream fields(line);
        std::string name, truth;
        if (fields >> name >> truth) measure(folder + "/" + name + ".mp4", truthOf(folder, truth));
    }
}
