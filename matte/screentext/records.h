#pragma once

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vision/engine.h"

namespace TextReader {

// [x, y, w, h] of a recogniser rectangle with the origin moved to the top left.
std::array<double, 4> topLeftBox(const vision::Rect& rect);

// {"text", "b", "words": [{"start", "end", "b"}…]}: one word per run of
// non-space characters, offsets in UTF-8 bytes; words the recogniser gives no
// box for are left out.
nlohmann::json lineRecord(const vision::TextLine& line);

// The records of the lines in their order.
nlohmann::json lineRecords(const std::vector<vision::TextLine>& lines);

}  // namespace TextReader
