#pragma once

#include <array>
#include <string_view>

// A deterministic vision engine for tests: linking the `colour_vision` library
// defines vision::engine() as an engine that reads pictures as flat colour
// fields, so a test can draw what the engine will "see" with ffmpeg drawbox
// or ImageMagick and know every answer in advance.
//
// Every call first turns the picture upright by the given orientation, like
// the real engine. A pixel belongs to a colour when it is saturated (max − min
// of B, G, R ≥ 80 and max ≥ 100) and its hue lies within ±30° of the colour's;
// white, grey and black are background. Each colour's pixels are cleaned with
// a 5×5 opening (edges and chroma bleeding of H.264/JPEG vanish) and a colour
// counts only when it covers at least 0.5 % of the picture, so draw regions at
// least 10 pixels thick and reasonably large.
//
// - Foreground instances: one instance per colour present (all its regions
//   together), labelled 1..N in the order of `colours` below: a picture with
//   blue and red has red = 1, blue = 2. No colour present: no observation.
//   instanceMask is the label map sampled (nearest) to `maskSide`×`maskSide`,
//   stretched like a model's input; scaledMask is 255 on the chosen colours'
//   pixels at full upright size, 0 elsewhere.
// - Person segmentation (every quality): 255 on magenta pixels, else 0; always
//   a mask, all black when there is no magenta.
// - Humans: one rectangle per connected magenta region (its bounding box).
// - Faces: one rectangle per connected yellow region (its bounding box), in
//   the order of their top-left pixel (row by row).
// - Classification: one tag per colour present, identifier = the colour's
//   name, confidence from `colours`, in the order of `colours` (deliberately
//   not sorted by confidence; cyan lies below 0.3).
// - Text: the real Tesseract reader of the product (draw black text on white).
namespace colour_vision {

struct Colour {
    std::string_view name;
    int hue;  // degrees
    float confidence;  // of its classification tag
};

inline constexpr std::array<Colour, 6> colours{{
    {"red", 0, 0.5f},
    {"green", 120, 0.9f},
    {"blue", 240, 0.7f},
    {"yellow", 60, 0.3f},
    {"magenta", 300, 0.8f},
    {"cyan", 180, 0.25f},
}};

inline constexpr int maskSide = 128;

}  // namespace colour_vision
