/*
 * Decodes generated files through media::streamAudio and checks the length, rate and pitch of what
 * arrives. decodeAudio gathers the streamed pieces into one PcmAudio, and frequencyOf counts waves
 * in it, so that a wrong rate or a mixed-up channel layout shows as a wrong pitch. The failure
 * test uses the same path with files that hold no sound.
 */
#include "platform/media/audio.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/failure.h"
#include "tests/platform/media/clips.h"
#include "tests/support/temp_dir.h"

using media_test::ffmpeg;
using testing_support::TempDir;

namespace {

// Extends the length streamAudio returns, which describes the source, with the decoded samples and
// the rate and channels that were asked for.
struct PcmAudio : media::AudioLength {
    int rate = 0;  // frames per second
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

// The whole stream gathered into one buffer.
PcmAudio decodeAudio(const std::string& path, int rate, int channels) {
    PcmAudio audio;
    audio.rate = rate;
    audio.channels = channels;
    // Assigning through the base type fills in the source's length alone and leaves the rate,
    // channels and samples gathered during the call as they are.
    static_cast<media::AudioLength&>(audio) =
        media::streamAudio(path, rate, channels, [&](std::span<const std::int16_t> piece) {
            audio.samples.insert(audio.samples.end(), piece.begin(), piece.end());
        });
    return audio;
}

// Swings from low to high per second of the first channel; the margin keeps
// the codec's quiet padding from counting.
double frequencyOf(const PcmAudio& audio) {
    int swings = 0;
    bool low = false;
    // A frame is one sample for each channel, so 144000 stereo samples are 72000 frames.
    size_t frames = audio.samples.size() / audio.channels;
    for (size_t i = 0; i < frames; ++i) {
        int sample = audio.samples[i * audio.channels];
        if (sample < -1000) low = true;
        // A swing counts once, when the wave rises above 1000 after a dip below -1000; clearing
        // low makes the next one wait for another dip.
        if (sample > 1000 && low) {
            ++swings;
            low = false;
        }
    }
    // 660 swings in 24000 frames at 16000 frames per second give 660 * 16000 / 24000 = 440.
    return swings * static_cast<double>(audio.rate) / frames;
}

}  // namespace

TEST(Audio, DecodesAnyContainerToTheRateAndChannelsAsked) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1.5", "-ac", "2", "-c:a", "aac",
            dir / "tone.m4a"});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5", "-c:a", "pcm_s16le",
            dir / "tone.wav"});
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:duration=1.5", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=22050:duration=1.5", "-c:v", "libx264", "-c:a", "libmp3lame",
            dir / "film.mp4"});
    // Each source rate differs from the others and from the 16000 asked for, so every case needs
    // resampling and sourceRate cannot pass by echoing the request.
    struct Case {
        std::string file;
        int sourceRate;
    } cases[] = {{"tone.m4a", 48000}, {"tone.wav", 44100}, {"film.mp4", 22050}};
    for (const Case& c : cases) {
        PcmAudio audio = decodeAudio(dir / c.file, 16000, 1);
        EXPECT_EQ(audio.rate, 16000);
        EXPECT_EQ(audio.channels, 1);
        // 1.5 s at 16000 frames per second is 24000 samples; the margin leaves room for codec
        // padding.
        EXPECT_NEAR(audio.samples.size(), 24000, 300) << c.file;
        EXPECT_EQ(audio.sourceRate, c.sourceRate);
        EXPECT_NEAR(static_cast<double>(audio.sourceFrames) / audio.sourceRate, 1.5, 0.03) << c.file;
        EXPECT_NEAR(frequencyOf(audio), 440, 8) << c.file;  // over padding too
    }
    // PCM has no codec padding, so the source length is exact: 44100 * 1.5 = 66150.
    EXPECT_EQ(decodeAudio(dir / "tone.wav", 16000, 1).sourceFrames, 66150);
    PcmAudio stereo = decodeAudio(dir / "tone.wav", 48000, 2);
    // The source is mono, so this also covers spreading one channel over two: 72000 frames with
    // two samples each.
    EXPECT_NEAR(stereo.samples.size(), 2 * 72000, 200);
    EXPECT_NEAR(frequencyOf(stereo), 440, 5);
}

TEST(Audio, FilesWithoutAudioFailWithTheLibrarysText) {
    TempDir dir;
    testing_support::writeFile(dir / "empty.wav", "");
    testing_support::writeFile(dir / "notes.wav", "some words, no sound\n");
    // A valid movie with a picture and no sound, which opens well and fails when the audio stream
    // is sought.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:duration=1", "-c:v", "libx264", dir / "silent.mp4"});
    struct Case {
        std::string file, message;
    } cases[] = {{"empty.wav", "Invalid data found when processing input"},
                 {"notes.wav", "Invalid data found when processing input"},
                 {"silent.mp4", "Stream not found"},
                 {"missing.wav", "No such file or directory"}};
    for (const Case& c : cases) {
        std::string printed = media_test::stderrDuring([&] {
            try {
                decodeAudio(dir / c.file, 16000, 1);
                ADD_FAILURE() << c.file;
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.what(), c.message) << c.file;
            }
        });
        EXPECT_EQ(printed, "");
    }
}
