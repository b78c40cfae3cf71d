#pragma once

#include <string>
#include <vector>

// Screen recordings made to order with ffmpeg's drawing filters: boxes and
// lines of text in the DejaVu fonts, each shown while an ffmpeg expression of
// the time `t` holds, placed by expressions of `t` (scrolling, typing).
namespace screen_recording {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    std::string colour;  // 0xRRGGBB
    std::string enable;  // empty: always
};

struct Text {
    std::string text;  // one line, shown as it is
    std::string x = "0";
    std::string baseline = "0";  // y of the baseline, pixels
    int size = 24;
    std::string colour = "0x202020";
    bool mono = true;  // DejaVu Sans Mono, else DejaVu Sans
    std::string enable;
};

struct Scene {
    int width = 960, height = 540, fps = 30;
    double seconds = 3;
    std::string background = "0xf8f8f8";

    // Marks are drawn in the order they are added.
    void add(const Box& box) { marks.push_back({false, box, {}}); }
    void add(const Text& text) { marks.push_back({true, {}, text}); }

    struct Mark {
        bool isText;
        Box box;
        Text text;
    };
    std::vector<Mark> marks;
};

// Horizontal advance of one DejaVu Sans Mono glyph at a font size, whole
// pixels as ffmpeg lays out a line.
int monoAdvance(int size);

// Renders the scene into an H.264 (yuv420p) MP4 file. Throws
// std::runtime_error with ffmpeg's messages when it fails.
void render(const Scene& scene, const std::string& path);

// Lines of plain English-looking words, the same every time for a seed.
std::vector<std::string> prose(int lines, int wordsPerLine, unsigned seed);

}  // namespace screen_recording
