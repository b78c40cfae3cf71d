#pragma once

#include <vector>

#include "platform/speech/result.h"
#include "speech/transcript.h"

namespace Main {

// Collects the words of the final results in arrival order and, when the
// duration is above 0, prints progress after each: the result's end over the
// duration, 1 when past the end or not a number. Throws the results' Failure.
std::vector<Word> readResults(speech::Results& results, double duration);

}  // namespace Main
