#include "speech/transcribe.h"

#include <unistd.h>

#include <exception>

#include "platform/media/audio.h"
#include "platform/speech/analysis.h"
#include "platform/speech/locale.h"
#include "platform/speech/model.h"
#include "platform/system/streams.h"
#include "speech/lines.h"
#include "speech/reader.h"
#include "speech/transcript.h"

namespace Main {

namespace {

// Runs one step; its failure ends the process on the spot, before anything
// loaded so far (the decoders above all) is torn down.
template <typename Step>
auto orFail(Step step) {
    try {
        return step();
    } catch (const std::exception& failure) {
        fail(failure.what());
    }
}

}  // namespace

void main(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) fail("usage: vantry-speech <audio file> [locale]");
    const std::string& audioPath = arguments[1];
    const std::string requested = arguments.size() > 2 ? arguments[2] : speech::userLocaleIdentifier();

    if (!speech::isAvailable()) fail("On-device transcription isn't available on this Mac.");
    std::optional<std::string> supported = speech::supportedLocale(requested);
    if (!supported) fail("On-device transcription doesn't support " + requested + ". Try ElevenLabs or Groq.");
    speech::Model model = orFail([&] { return speech::installedModel(*supported); });

    // The audio is played twice rather than held: once to measure its pauses
    // and length, once more into the decoders.
    speech::AudioSource source = [&](const media::PcmSink& sink) {
        media::streamAudio(audioPath, speech::sampleRate, 1, sink);
    };
    std::vector<speech::Segment> segments;
    media::AudioLength length = orFail([&] {
        speech::FrameMeasures measures;
        media::AudioLength measured = media::streamAudio(
            audioPath, speech::sampleRate, 1, [&](std::span<const std::int16_t> piece) { measures.add(piece); });
        segments = speech::speechSegments(std::move(measures).frames());
        return measured;
    });
    double duration = double(length.sourceFrames) / length.sourceRate;

    speech::Analysis analysis(std::move(model), std::move(segments), std::move(source));
    orFail([&] { analysis.start(); });
    std::vector<Word> list = orFail([&] { return readResults(analysis, duration); });

    std::string transcript = orFail([&] { return encoded(Output{*supported, std::move(list)}); });
    streams::writeAll(STDOUT_FILENO, transcript);
    streams::exitNow(0);
}

}  // namespace Main
