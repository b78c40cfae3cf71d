#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace speech {

// The spectral envelope of a short frame as cepstral coefficients of a linear
// predictor, loudness left out: it tells microphones, rooms and voices apart,
// not how loud they were.
inline constexpr size_t shapeOrder = 12;
using FrameShape = std::array<float, shapeOrder>;

// The shape of one frame of samples (any length); all zero when the frame is
// too short or digitally silent to have one.
FrameShape frameShape(std::span<const std::int16_t> frame);

}  // namespace speech
