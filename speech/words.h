#pragma once

#include <vector>

#include "platform/speech/result.h"
#include "speech/transcript.h"

namespace Main {

// The words of one result's text: each timed run is split at white space and
// its time range shared out equally among its words; untimed runs give none.
std::vector<Word> words(const std::vector<speech::Run>& text);

}  // namespace Main
