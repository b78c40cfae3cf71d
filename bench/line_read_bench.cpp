// What one recognised screen line costs and how well it reads: every whole
// line found on looks of the corpus recordings, a few seconds apart, is cut
// out and recognised as the text mode does. Prints per recording the lines,
// the processor time per line of the recognition alone, the mean CER of the
// lines against the true text and the share read nearly right. With a texts
// file, writes every line's read there (recording, CER and text separated by
// tabs, one line a line, in order), so two builds' reads can be compared line
// by line. The recogniser's set-up is not counted.
//
// Usage: line_read_bench [corpus folder] [seconds between looks] [texts file] [recording...]
// (bench/text_corpus/prepare makes the corpus; "-" for no texts file)
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/full_reads.h"
#include "bench/true_text.h"
#include "platform/vision/ocr.h"
#include "platform/vision/screen_lines.h"

namespace {

// A line counts as read nearly right below this CER.
constexpr double nearlyRight = 0.1;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Tally {
    int lines = 0, right = 0;
    double seconds = 0, errors = 0;

    void add(const Tally& other) {
        lines += other.lines, right += other.right;
        seconds += other.seconds, errors += other.errors;
    }
    void print(const std::string& name) const {
        const double n = lines ? lines : 1;
        std::printf("%-34s %6d %8.2f %7.4f %6.1f%%\n", name.c_str(), lines, 1000 * seconds / n, errors / n,
                    100 * right / n);
        std::fflush(stdout);
    }
};

Tally measure(const std::string& name, const std::string& video, double every, true_text::Scorer& scorer,
              std::ofstream* texts) {
    Tally tally;
    double next = 0;
    full_reads::forEachLook(video, [&](double time, const cv::Mat& luma) {
        if (time < next) return;
        next = time + every;
        for (const vision::ScreenLine& line : vision::screenLines(luma, cv::Range(0, luma.rows))) {
            if (line.cut) continue;
            const vision::LineCrop crop = vision::screenLineCrop(luma, line);
            const double start = threadSeconds();
            const std::vector<vision::TextLine> read = vision::readLine(crop, false);
            tally.seconds += threadSeconds() - start;
            std::string text;
            for (const vision::TextLine& part : read) text += (text.empty() ? "" : " ") + part.text;
            const double errors = scorer.score(text).characters;
            ++tally.lines;
            tally.errors += errors;
            tally.right += errors < nearlyRight;
            if (texts) *texts << name << '\t' << errors << '\t' << text << '\n';
        }
    });
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : VANTRY_BENCH_DATA "/text-corpus";
    const double every = argc > 2 ? std::stod(argv[2]) : 2.0;
    std::ofstream textsFile;
    if (argc > 3 && std::string(argv[3]) != "-") textsFile.open(argv[3]);
    const std::set<std::string> chosen(argv + std::min(argc, 4), argv + argc);
    std::ifstream manifest(folder + "/manifest.txt");
    if (!manifest) {
        std::fprintf(stderr, "no corpus in %s: run bench/text_corpus/prepare %s\n", folder.c_str(), folder.c_str());
        return 1;
    }
    std::printf("%-34s %6s %8s %7s %7s\n", "recording", "lines", "ms/line", "CER", "right");
    // Sets up this thread's recogniser.
    vision::readLine({cv::Mat(16, 16, CV_8UC1, cv::Scalar(255)), {}, {1, 1}, {16, 16}}, false);
    Tally all;
    for (std::string entry; std::getline(manifest, entry);) {
        std::istringstream fields(entry);
        std::string name, files;
        if (!(fields >> name >> files) || (!chosen.empty() && !chosen.count(name))) continue;
        true_text::Scorer scorer(true_text::linesOf(folder, files));
        const Tally tally =
            measure(name, folder + "/" + name + ".mp4", every, scorer, textsFile.is_open() ? &textsFile : nullptr);
        tally.print(name);
        all.add(tally);
    }
    all.print("all");
    std::printf("ms/line: processor time of the recognition of one line crop (one thread); CER: mean per line "
                "against the document line it fits; right: lines with CER < %.1f\n",
                nearlyRight);
    return 0;
}
