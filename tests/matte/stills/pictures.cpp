#include "tests/matte/stills/pictures.h"

#include <cstdio>

#include "tests/matte/video/movies.h"
#include "tests/support/temp_dir.h"

namespace matte_test {

void drawPicture(const std::string& path, cv::Size size, const std::vector<Patch>& patches) {
    std::string graph = "color=gray:s=" + std::to_string(size.width) + "x" + std::to_string(size.height);
    for (const Patch& p : patches)
        graph += ",drawbox=x=" + std::to_string(p.area.x) + ":y=" + std::to_string(p.area.y) +
                 ":w=" + std::to_string(p.area.width) + ":h=" + std::to_string(p.area.height) +
                 ":color=" + p.colour + ":t=fill";
    ffmpeg({"-f", "lavfi", "-i", graph, "-frames:v", "1", "-q:v", "2", path});
}

void setOrientation(const std::string& jpegPath, int orientation) {
    // An APP1 segment right after the start marker: "Exif", a big-endian TIFF
    // header and one directory holding only the orientation tag.
    const unsigned char value = static_cast<unsigned char>(orientation);
    const unsigned char segment[] = {
        0xFF, 0xE1, 0x00, 0x22,                                   // APP1, 34 bytes long
        'E',  'x',  'i',  'f',  0, 0,                             //
        'M',  'M',  0x00, 0x2A, 0, 0, 0, 8,                       // directory at offset 8
        0x00, 0x01,                                               // one entry:
        0x01, 0x12, 0x00, 0x03, 0, 0, 0, 1, 0x00, value, 0, 0,    // 0x0112, one SHORT
        0,    0,    0,    0,                                      // no further directory
    };
    const std::string exif(reinterpret_cast<const char*>(segment), sizeof segment);
    std::string bytes = testing_support::readFile(jpegPath);
    bytes.insert(2, exif);
    testing_support::writeFile(jpegPath, bytes);
}

std::string centreOf(const cv::Rect& area, cv::Size size) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f,%.4f", (area.x + area.width / 2.0) / size.width,
                  (area.y + area.height / 2.0) / size.height);
    return text;
}

}  // namespace matte_test
