/*
 * Runs the vantry-speech program as a child process and checks its exit status, stdout, stderr and
 * peak memory. Each run goes through transcribe, which controls the locale variables the child
 * inherits. On top of it expectError pins runs that must fail, and transcribed checks the form of
 * a run that must succeed and parses its JSON into a Heard for the tests to compare. Audio comes
 * from the test data, from the synthesiser, or from ffmpeg writing into a temporary directory.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>

#include "tests/speech/support/audio.h"
#include "tests/speech/support/espeak.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace speech_testing;
using testing_support::mustRun;
using testing_support::Outcome;
using testing_support::testdata;
using testing_support::TempDir;

namespace {

// The tool with the locale variables set for one run.
Outcome transcribe(const std::vector<std::string>& arguments,
                   const std::optional<std::string>& lang = std::nullopt) {
    // An empty optional records that the variable was unset, so the restore below can tell that
    // from a variable set to an empty string.
    std::optional<std::string> saved[3];
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (size_t i = 0; i < 3; ++i) {
        // The value is copied into a string before unsetenv, because the pointer from getenv need
        // not stay valid once the environment changes.
        if (const char* value = std::getenv(names[i])) saved[i] = value;
        unsetenv(names[i]);
    }
    // LC_ALL and LC_MESSAGES outrank LANG, so LANG decides only because the loop above has cleared
    // them. Without a lang argument the child sees none of the three.
    if (lang) setenv("LANG", lang->c_str(), 1);
    // run hands the current environment to the child, so the changes above must be in place before
    // this call and undone only after it.
    Outcome outcome = testing_support::run(testing_support::tool("vantry-speech"), arguments);
    for (size_t i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
    return outcome;
}

// The whole of stderr is compared, final newline included, so an extra progress line fails as
// well. Stdout must stay empty, so that a failed run never leaves part of a transcript.
void expectError(const std::vector<std::string>& arguments, const std::string& err,
                 const std::optional<std::string>& lang = std::nullopt) {
    Outcome outcome = transcribe(arguments, lang);
    EXPECT_EQ(outcome.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.err, err) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "") << testing::PrintToString(arguments);
}

// The vectors texts, starts and ends run in parallel: index i is the same word in each. When
// stdout is not JSON, they and language stay empty, while progress and err are still filled.
struct Heard {
    std::string language;
    std::vector<std::string> texts;
    std::vector<double> starts, ends;
    std::vector<double> progress;
    std::string err;
};

// Runs the tool on a file that must transcribe, checking the streams' form.
Heard transcribed(const std::vector<std::string>& arguments,
                  const std::optional<std::string>& lang = std::nullopt) {
    Outcome outcome = transcribe(arguments, lang);
    Heard heard;
    heard.err = outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Exactly three decimals are required, and a minus sign is allowed. Static, so the pattern is
    // compiled once for all calls.
    static const std::regex progressLine("progress -?[0-9]+\\.[0-9]{3}");
    for (const std::string& line : testing_support::lines(outcome.err)) {
        EXPECT_TRUE(std::regex_match(line, progressLine)) << line;
        // The prefix "progress " is nine characters long, so "progress 1.000" is read as 1.0.
        heard.progress.push_back(std::stod(line.substr(9)));
    }
    // lines() drops the line ends, so only the raw text can show that the last line was finished.
    EXPECT_TRUE(outcome.err.empty() || outcome.err.back() == '\n');
    // The last character must be the closing brace: the tool writes no newline after its JSON.
    EXPECT_TRUE(!outcome.out.empty() && outcome.out.back() == '}') << outcome.out;
    // With exceptions turned off, malformed text gives a discarded value, which is reported below
    // together with the output instead of ending the test in a parse exception.
    nlohmann::json transcript = nlohmann::json::parse(outcome.out, nullptr, false);
    if (transcript.is_discarded()) {
        ADD_FAILURE() << "not JSON: " << outcome.out;
        return heard;
    }
    heard.language = transcript["language"];
    for (const nlohmann::json& word : transcript["words"]) {
        heard.texts.push_back(word["text"]);
        heard.starts.push_back(word["start"]);
        heard.ends.push_back(word["end"]);
    }
    // Words must come in time order without overlapping. Equality passes in both checks, so a word
    // may have no length and may start just where the one before it ends.
    for (size_t i = 0; i < heard.starts.size(); ++i) {
        EXPECT_LE(heard.starts[i], heard.ends[i]) << heard.texts[i];
        if (i > 0) {
            EXPECT_GE(heard.starts[i], heard.ends[i - 1]) << heard.texts[i];
        }
    }
    // Equal neighbours count as sorted, so progress may repeat a value but may not fall back.
    EXPECT_TRUE(std::is_sorted(heard.progress.begin(), heard.progress.end()));
    return heard;
}

const std::vector<std::string> goForward = {"go", "forward", "ten", "meters"};

TEST(SpeechTool, ErrorLinesAreExact) {
    TempDir temp;
    testing_support::writeFile(temp / "empty.wav", "");
    testing_support::writeFile(temp / "notes.txt", "These are words, not sounds.\n");
    const std::string unsupported = "error On-device transcription doesn't support xx. Try ElevenLabs or Groq.\n";

    expectError({}, "error usage: vantry-speech <audio file> [locale]\n");
    // The file is missing too, yet the locale error is expected: the locale is judged before the
    // file is opened.
    expectError({temp / "missing.wav", "xx"}, unsupported);
    // The second argument alone is the locale; a supported one in third place doesn't rescue the
    // run.
    expectError({temp / "notes.txt", "xx", "en"}, unsupported);
    // Without a locale argument LANG supplies it, and the message names it without its ".UTF-8"
    // ending.
    expectError({temp / "missing.wav"}, "error On-device transcription doesn't support de_DE. Try ElevenLabs or Groq.\n",
                "de_DE.UTF-8");
    // An empty argument still counts as a given locale, so there is no fallback to the environment
    // and the message has nothing between "support" and the full stop.
    expectError({temp / "missing.wav", ""}, "error On-device transcription doesn't support . Try ElevenLabs or Groq.\n");
    expectError({temp / "missing.wav", "en"}, "error No such file or directory\n");
    // notes.txt is a regular file, so a path leading through it fails with a different system
    // error than a missing file does.
    expectError({temp / "notes.txt/inside.wav"}, "error Not a directory\n");
    expectError({temp / "empty.wav"}, "error Invalid data found when processing input\n");
    expectError({temp / "notes.txt", "en-US"}, "error Invalid data found when processing input\n");
}

TEST(SpeechTool, TranscribesGoForwardForAnyEnglishLocale) {
    // Together the cases fix the order of precedence: an English argument wins over a German LANG,
    // an unset or "C" locale works as English, and a third argument is ignored. The reported
    // language is en-US even for en_AU and en_GB.
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> lang;
    } cases[] = {
        {{testdata("goforward.wav")}, std::nullopt},
        {{testdata("goforward.wav")}, "C"},
        {{testdata("goforward.wav")}, "en_AU.UTF-8"},
        {{testdata("goforward.wav"), "en_GB.UTF-8"}, "de_DE.UTF-8"},
        {{testdata("goforward.wav"), "en", "third argument"}, std::nullopt},
    };
    for (const auto& c : cases) {
        Heard heard = transcribed(c.arguments, c.lang);
        EXPECT_EQ(heard.err, "progress 1.000\n");
        EXPECT_EQ(heard.language, "en-US");
        EXPECT_EQ(heard.texts, goForward);
    }
}

TEST(SpeechTool, ReadSpeechMeetsItsTranscripts) {
    std::vector<std::string> reference, hypothesis;
    for (const Clip& clip : transcribedClips()) {
        Heard heard = transcribed({clip.path});
        std::cout << clip.path << ": WER " << wordErrorRate(clip.transcript, heard.texts) << "\n";
        // A fatal check, because back() on an empty vector is undefined.
        ASSERT_FALSE(heard.progress.empty()) << clip.path;
        EXPECT_EQ(heard.progress.back(), 1.0) << clip.path;
        reference.insert(reference.end(), clip.transcript.begin(), clip.transcript.end());
        hypothesis.insert(hypothesis.end(), heard.texts.begin(), heard.texts.end());
    }
    // The limit applies to the words of all clips joined together, so one hard clip may exceed
    // 0.45 if the others make up for it. The rate of each clip is only printed.
    EXPECT_LE(wordErrorRate(reference, hypothesis), 0.45);
}

TEST(SpeechTool, WordStartsMatchTheSynthesisers) {
    Spoken spoken = speak(
        "The weather was cold this morning, so we stayed inside and read our books. "
        "After lunch the sun came out. We walked to the river and watched the boats go by. "
        "In the evening my brother cooked dinner for the whole family. "
        "Tomorrow we will drive to the city to visit our grandmother.");
    TempDir temp;
    writeWav(temp / "spoken.wav", spoken.samples, spoken.rate, 1);
    Heard heard = transcribed({temp / "spoken.wav"});

    std::vector<std::string> reference;
    // Exactly one entry is added per spoken word, which keeps reference and spoken.words in step,
    // so an index r from matchedWords is valid in both. A word that yields no plain word makes
    // at(0) throw rather than shift the later ones.
    for (const Spoken::Word& word : spoken.words) reference.push_back(plainWords(word.text).at(0));
    std::vector<double> errors;
    for (auto [r, h] : matchedWords(reference, heard.texts))
        errors.push_back(std::abs(heard.starts[h] - spoken.words[r].start));
    std::cout << errors.size() << " of " << reference.size() << " words matched\n";
    // A median over a few lucky matches would prove little, so at least half of the words must
    // match first.
    ASSERT_GE(errors.size(), reference.size() / 2);
    // Only the middle element has to be in its sorted place. With an even count it is the upper of
    // the two middle ones: of 40 errors, index 20, the 21st smallest.
    std::nth_element(errors.begin(), errors.begin() + std::ptrdiff_t(errors.size() / 2), errors.end());
    double median = errors[errors.size() / 2];
    std::cout << "median start error " << median << " s\n";
    EXPECT_LE(median, 0.05);
}

TEST(SpeechTool, OpensCompressedStereoAndVideoFiles) {
    TempDir temp;
    Heard reference = transcribed({testdata("goforward.wav")});
    // Fatal, because the loop at the end indexes reference.starts by the words of the other files
    // and relies on four entries being there.
    ASSERT_EQ(reference.texts, goForward);
    const std::string source = testdata("goforward.wav");
    const struct {
        std::string name;
        std::vector<std::string> options;
    } files[] = {
        {"stereo.wav", {"-ar", "48000", "-ac", "2"}},
        {"speech.mp3", {"-ar", "44100", "-b:a", "128k"}},
        {"speech.m4a", {"-ar", "48000", "-c:a", "aac", "-b:a", "160k"}},
        {"speech.webm", {"-c:a", "libopus", "-b:a", "64k"}},
        {"speech.flac", {"-ar", "22050"}},
    };
    for (const auto& file : files) {
        // Options placed after the input apply to the output file, so each row's options choose
        // the rate, channels and codec of the encoded copy.
        std::vector<std::string> arguments = {"-nostdin", "-v", "error", "-y", "-i", source};
        arguments.insert(arguments.end(), file.options.begin(), file.options.end());
        arguments.push_back(temp / file.name);
        mustRun("ffmpeg", arguments);
    }
    // A screen recording: a video track first, the speech as its second track.
    mustRun("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-i",
                       source, "-map", "0:v", "-map", "1:a", "-shortest", "-c:v", "libx264", "-preset", "ultrafast",
                       "-c:a", "aac", "-ar", "44100", temp / "screen.mp4"});

    for (const std::string name : {"stereo.wav", "speech.mp3", "speech.m4a", "speech.webm", "speech.flac", "screen.mp4"}) {
        SCOPED_TRACE(name);
        Heard heard = transcribed({temp / name});
        ASSERT_EQ(heard.texts, goForward);
        // Resampling and lossy codecs can shift the sound slightly, so the starts are compared
        // within 0.05 s instead of exactly.
        for (size_t i = 0; i < heard.starts.size(); ++i) EXPECT_NEAR(heard.starts[i], reference.starts[i], 0.05);
        ASSERT_FALSE(heard.progress.empty());
        EXPECT_EQ(heard.progress.back(), 1.0);
    }
}

TEST(SpeechTool, MemoryStaysFlatHoweverLongTheAudio) {
    // Silence, then a phrase: the whole file is decoded, the recogniser hears
    // only the phrase. Forty minutes held as samples would be 75 MiB.
    TempDir temp;
    Outcome outcomes[2];
    const int minutes[2] = {1, 40};
    for (int i = 0; i < 2; ++i) {
        const std::string file = temp / ("speech-" + std::to_string(i) + ".flac");
        mustRun("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-t", std::to_string(minutes[i] * 60), "-i",
                           "anullsrc=r=16000:cl=mono", "-i", testdata("goforward.wav"), "-filter_complex",
                           "[0][1]concat=n=2:v=0:a=1", file});
        // Calls transcribe directly because the peak memory is needed, and Heard doesn't carry it.
        outcomes[i] = transcribe({file});
        ASSERT_EQ(outcomes[i].status, 0) << outcomes[i].err;
        EXPECT_EQ(outcomes[i].err, "progress 1.000\n");
        nlohmann::json transcript = nlohmann::json::parse(outcomes[i].out);
        std::vector<std::string> texts;
        for (const nlohmann::json& word : transcript["words"]) texts.push_back(word["text"]);
        EXPECT_EQ(texts, goForward);
        ASSERT_FALSE(transcript["words"].empty());
        // The phrase begins after the silence, with its first word about 0.4 s in, so the start
        // must be near 60.4 s and 2400.4 s. Times that left out the skipped silence would fail
        // here.
        EXPECT_NEAR(transcript["words"][0]["start"].get<double>(), minutes[i] * 60 + 0.4, 0.3);
    }
    std::cout << "peak " << outcomes[0].peakKilobytes / 1024 << " MiB for 1 minute, "
              << outcomes[1].peakKilobytes / 1024 << " MiB for 40 minutes\n";
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back (its quarantine, up to 256 MiB),
    // so a longer run's peak grows there whatever the tool keeps.
    EXPECT_LT(outcomes[1].peakKilobytes - outcomes[0].peakKilobytes, 16 * 1024);
#endif
}

TEST(SpeechTool, SilenceAndEmptyAudioGiveNoWordsAndNoProgress) {
    TempDir temp;
    // Three seconds at 16000 samples a second, all zero.
    writeWav(temp / "silence.wav", std::vector<std::int16_t>(3 * 16000, 0), 16000, 1);
    // A WAV file without a single sample is still valid audio and must succeed, unlike the file of
    // zero bytes in ErrorLinesAreExact.
    writeWav(temp / "nothing.wav", {}, 44100, 2);
    mustRun("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "4",
                       "-c:a", "aac", temp / "silence.m4a"});
    for (const std::string name : {"silence.wav", "nothing.wav", "silence.m4a"}) {
        Outcome outcome = transcribe({temp / name});
        EXPECT_EQ(outcome.status, 0) << name;
        EXPECT_EQ(outcome.err, "") << name;
        EXPECT_EQ(outcome.out, R"({"language":"en-US","words":[]})") << name;
    }
}

}  // namespace
