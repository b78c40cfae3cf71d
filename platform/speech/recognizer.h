#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/speech/model.h"
#include "platform/speech/result.h"

struct ps_decoder_s;

namespace speech {

// One PocketSphinx decoder. Each instance is used by one thread at a time;
// separate instances run in parallel.
class Recognizer {
public:
    // Loads the model; throws Failure with PocketSphinx's own text when it cannot.
    explicit Recognizer(const Model& model);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Decodes 16 kHz mono audio as one utterance of its own and returns each
    // recognised word as a run timed from `offset` seconds.
    std::vector<Run> recognize(std::span<const std::int16_t> samples, double offset);

private:
    ps_decoder_s* decoder_;
    int frameRate_;  // feature frames per second
};

}  // namespace speech
