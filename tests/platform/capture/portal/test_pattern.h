#pragma once

#include <cstdint>

// The picture the test camera draws: eight vertical colour bars over the top
// half, and the frame counter as sixteen black or white squares across the
// bottom half, most significant bit first. Big flat areas survive H.264, so
// a decoded frame gives back its bars and its counter.
namespace test_pattern {

constexpr int width = 320;
constexpr int height = 240;
constexpr int counterBits = 16;
constexpr int squareSide = width / counterBits;
constexpr int counterTop = height * 3 / 4 - squareSide / 2;

struct Rgb {
    uint8_t r, g, b;
};

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                         {255, 0, 255},    {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// The colour of pixel (x, y) in frame number counter.
inline Rgb pixel(int x, int y, uint32_t counter) {
    if (y < height / 2) return bars[x * 8 / width];
    if (y >= counterTop && y < counterTop + squareSide) {
        const int bit = counterBits - 1 - x / squareSide;
        return (counter >> bit) & 1 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }
    return {128, 128, 128};
}

}  // namespace test_pattern
