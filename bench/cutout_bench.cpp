// Speed and peak memory of the image mode's cut-out on this machine, printed
// as figures against their targets. Run from the build tree after setup:
// bin/cutout_bench. The pictures are made once, from a real photo, into the
// bench data folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child.h"

namespace {

const std::string bin = VANTRY_BIN_DIR;
const std::string testdata = VANTRY_TESTDATA_DIR;
const std::string data = VANTRY_BENCH_DATA;

// The photo stretched to the size, written once as `name`.
std::string photoAt(const std::string& name, const std::string& size) {
    const std::string path = data + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string part = data + "/part-" + name;
    const bench::Finished made = bench::runTimed(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", testdata + "/group1.jpg", "-vf", "scale=" + size,
                   "-frames:v", "1", "-q:v", "2", part});
    if (made.status != 0) {
        std::fprintf(stderr, "ffmpeg failed making %s\n", path.c_str());
        std::exit(1);
    }
    std::filesystem::rename(part, path);
    return path;
}

void cutOut(const char* what, const std::string& picture, const char* targets) {
    const bench::Finished r = bench::runTimed(bin + "/vantry-matte", {"image", picture, data + "/cut.png"});
    std::printf("%-30s %6.2f s wall, %6.2f s processor, peak %7.1f MB resident   target %s%s\n", what, r.seconds,
                r.processor, r.peakMegabytes, targets, r.status == 0 ? "" : "  FAILED");
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::filesystem::create_directories(data);
    cutOut("4242x2828 JPEG photo", photoAt("twelve_megapixels.jpg", "4242:2828"), "<= 3 s");
    cutOut("16000x16000 PNG", photoAt("sixteen_thousand_square.png", "16000:16000"), "<= 1500 MB");
}
