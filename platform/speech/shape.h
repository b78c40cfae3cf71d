#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace speech {

// The spectral envelope of a short frame as cepstral coefficients of a linear
// predictor, loudness left out: it tells microphones, rooms and voices apart,
// not how loud they were. One is kept for every 10 ms of a recording, so in
// fixed point: the coefficient times shapeScale (they stay well inside ±16).
inline constexpr size_t shapeOrder = 12;
inline constexpr double shapeScale = 2048;
using FrameShape = std::array<std::int16_t, shapeOrder>;

// The shape of one frame of samples (any length); all zero when the frame is
// too short or digitally silent to have one.
FrameShape frameShape(std::span<const std::int16_t> frame);

}  // namespace speech
