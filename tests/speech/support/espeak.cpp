/*
 * Speaks a text with espeak-ng and returns the samples together with each word and the time it
 * starts. The library hands over audio and events piece by piece through a callback, which appends
 * them to the result that speak() has set as target.
 */
#include "tests/speech/support/espeak.h"

#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <cstring>

namespace speech_testing {

namespace {

// The callback has no parameter for the result, so it goes through this global. It is set only
// during a synthesis, and two calls to speak() must not overlap.
Spoken* target = nullptr;

int collect(short* samples, int count, espeak_EVENT* events) {
    // The samples can be null, as at the end of synthesis, while the event list still has to be
    // read.
    if (samples) target->samples.insert(target->samples.end(), samples, samples + count);
    for (espeak_EVENT* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        // A word event at position 0 points at no text of the passage.
        if (event->type != espeakEVENT_WORD || event->text_position < 1) continue;
        // text_position counts characters from 1
        target->words.push_back({std::string(static_cast<const char*>(event->user_data))
                                     .substr(size_t(event->text_position - 1), size_t(event->length)),
                                 event->audio_position / 1000.0});
    }
    // Zero lets the synthesis go on; 1 would stop it.
    return 0;
}

}  // namespace

Spoken speak(const std::string& text, const std::string& voice) {
    // Static, so the library starts once per process and later calls reuse the rate.
    static const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    Spoken spoken;
    spoken.rate = rate;
    EXPECT_GT(rate, 0) << "espeak-ng did not start";
    if (rate <= 0) return spoken;
    espeak_SetSynthCallback(collect);
    EXPECT_EQ(espeak_SetVoiceByName(voice.c_str()), EE_OK);
    target = &spoken;
    // The size counts the closing zero. The text is also passed as user data, from which collect()
    // cuts the words.
    EXPECT_EQ(espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                           const_cast<char*>(text.c_str())),
              EE_OK);
    // Waits until all is spoken; target may be cleared only after that.
    EXPECT_EQ(espeak_Synchronize(), EE_OK);
    target = nullptr;
    return spoken;
}

const std::vector<std::string>& timingPassages() {
    static const std::vector<std::string> passages = {
        "The weather was cold this morning, so we stayed inside and read our books. After lunch the sun came out. "
        "We walked to the river and watched the boats go by.",
        "In the evening my brother cooked dinner for the whole family. Tomorrow we will drive to the city to visit "
        "our grandmother.",
        "My sister is learning to play the piano. She practices every evening after school, and her teacher is very "
        "pleased with her.",
    };
    return passages;
}

}  // namespace speech_testing
