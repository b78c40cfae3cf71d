// vantry-speech against PocketSphinx's own command line, pocketsphinx_continuous
// with its default settings, on the same ten minutes of real read speech (AAC,
// 48 kHz, as the voice recorder makes them): speed, peak memory and word error
// rate of both; then the word-start error of the tool on synthesised speech,
// whose word times the synthesiser reports. The settings were chosen on the
// tuning set (bench/speech_tuning/prepare: real recordings of
// pocketsphinx-testdata outside the report set, espeak-ng and flite voices);
// the ten minutes are made of the report set (the LibriVox clips and jfk.wav),
// which never took part in the choice. `speech_bench tuning` prints the tuning
// lines alone.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/child.h"
#include "platform/media/audio.h"
#include "platform/speech/analysis.h"
#include "platform/speech/model.h"
#include "tests/speech/support/audio.h"
#include "tests/speech/support/espeak.h"

using namespace speech_testing;

namespace {

constexpr double shortestRecording = 600;

struct Recording {
    std::string path, wav;  // as the host hands it over; 16 kHz WAV for the reference decoder
    double seconds = 0;
    std::vector<std::string> transcript;
};

void mustRun(const std::vector<std::string>& ffmpegArguments) {
    if (bench::runTimed("ffmpeg", ffmpegArguments).status != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
}

// The report set's clips, whole, repeated up to ten minutes at least.
Recording makeRecording(const std::string& folder) {
    std::vector<Clip> clips = transcribedClips();
    double clipsSeconds = 0;
    for (const Clip& clip : clips) clipsSeconds += double(wavSamples(clip.path).size()) / speech::sampleRate;
    Recording recording{folder + "/speech-bench.m4a", folder + "/speech-bench.wav", 0, {}};
    const std::string list = recording.path + ".txt";
    {
        std::ofstream concat(list);
        for (; recording.seconds < shortestRecording; recording.seconds += clipsSeconds)
            for (const Clip& clip : clips) {
                concat << "file '" << clip.path << "'\n";
                recording.transcript.insert(recording.transcript.end(), clip.transcript.begin(), clip.transcript.end());
            }
    }
    if (!std::filesystem::exists(recording.path)) {
        mustRun({"-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-ar", "48000", "-ac", "1",
                 "-c:a", "aac", "-b:a", "160k", recording.path + ".part.m4a"});
        std::filesystem::rename(recording.path + ".part.m4a", recording.path);
    }
    std::filesystem::remove(list);
    // pocketsphinx_continuous reads WAV only: its copy is made beforehand, untimed.
    mustRun({"-nostdin", "-v", "error", "-y", "-i", recording.path, "-ar", "16000", "-ac", "1", recording.wav});
    return recording;
}

std::vector<std::string> toolWords(const std::string& json) {
    std::vector<std::string> words;
    nlohmann::json transcript = nlohmann::json::parse(json, nullptr, false);
    if (transcript.is_discarded()) return words;
    for (const nlohmann::json& word : transcript["words"])
        for (std::string& plain : plainWords(word["text"])) words.push_back(std::move(plain));
    return words;
}

struct Run {
    bench::Finished finished;
    std::vector<std::string> words;
};

Run tool(const std::string& path) {
    Run run{bench::runTimed(VANTRY_BIN_DIR "/vantry-speech", {path}), {}};
    run.words = toolWords(run.finished.out);
    return run;
}

Run referenceDecoder(const std::string& wav) {
    Run run{bench::runTimed("pocketsphinx_continuous", {"-infile", wav, "-logfn", "/dev/null"}), {}};
    run.words = plainWords(run.finished.out);
    return run;
}

void report(const char* what, const Recording& recording, const bench::Finished& m) {
    std::printf("%-32s wall %6.1f s  RTF %.3f  CPU %6.1f s  CPU RTF %.3f  peak %5.0f MiB  exit %d\n", what, m.seconds,
                m.seconds / recording.seconds, m.processor, m.processor / recording.seconds, m.peakMegabytes, m.status);
    std::fflush(stdout);
}

void analyse(const std::string& path) {
    speech::FrameMeasures measures;
    media::streamAudio(path, speech::sampleRate, 1, [&](std::span<const std::int16_t> piece) { measures.add(piece); });
    speech::Analysis analysis(speech::installedModel("en-US"), speech::speechSegments(std::move(measures).frames()),
                              [&](const auto& sink) { media::streamAudio(path, speech::sampleRate, 1, sink); });
    analysis.start();
    while (analysis.next()) {
    }
}

struct Transcribed {
    std::string path;  // a 16 kHz WAV both decoders read, or the tool alone: audio as the host hands it over
    std::vector<std::string> transcript;
};

// The set the settings are chosen on, made by bench/speech_tuning/prepare:
// real recordings of pocketsphinx-testdata outside the report set, and licence
// sentences read by espeak-ng and flite voices, some over noise.
std::vector<Transcribed> tuningSet(const std::string& folder) {
    std::vector<Transcribed> set;
    std::ifstream manifest(folder + "/manifest.txt");
    for (std::string line; std::getline(manifest, line);) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) set.push_back({line.substr(0, tab), plainWords(line.substr(tab + 1))});
    }
    return set;
}

// The tuning set once more as one recording, as the report set is heard: it
// is what exercises the cuts between segments and what is carried across them.
Transcribed tuningRecording(const std::string& folder, const std::vector<Transcribed>& set) {
    Transcribed recording{folder + "/tuning.m4a", {}};
    const std::string list = folder + "/tuning.txt";
    {
        std::ofstream concat(list);
        for (const Transcribed& item : set) {
            concat << "file '" << item.path << "'\n";
            recording.transcript.insert(recording.transcript.end(), item.transcript.begin(), item.transcript.end());
        }
    }
    mustRun({"-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-ar", "48000", "-ac", "1",
             "-c:a", "aac", "-b:a", "160k", recording.path});
    std::filesystem::remove(list);
    return recording;
}

void tuningErrors(const std::string& folder) {
    std::vector<Transcribed> set = tuningSet(folder + "/speech-tuning");
    if (set.empty()) {
        std::printf("no tuning set: run bench/speech_tuning/prepare %s/speech-tuning\n", folder.c_str());
        return;
    }
    std::vector<std::string> reference, ours, theirs;
    for (const Transcribed& item : set) {
        reference.insert(reference.end(), item.transcript.begin(), item.transcript.end());
        std::vector<std::string> heard = tool(item.path).words;
        ours.insert(ours.end(), heard.begin(), heard.end());
        heard = referenceDecoder(item.path).words;
        theirs.insert(theirs.end(), heard.begin(), heard.end());
    }
    std::printf("tuning set (cards, goforward, espeak-ng and flite voices), %zu words: WER vantry-speech %.3f, pocketsphinx_continuous %.3f\n",
                reference.size(), wordErrorRate(reference, ours), wordErrorRate(reference, theirs));
    Transcribed recording = tuningRecording(folder, set);
    const std::string wav = folder + "/tuning.wav";
    mustRun({"-nostdin", "-v", "error", "-y", "-i", recording.path, "-ar", "16000", "-ac", "1", wav});
    std::printf("tuning set as one recording: WER vantry-speech %.3f, pocketsphinx_continuous %.3f\n",
                wordErrorRate(recording.transcript, tool(recording.path).words),
                wordErrorRate(recording.transcript, referenceDecoder(wav).words));
    std::fflush(stdout);
}

// The report set's clips each as a recording of its own, handed over as the
// host does (AAC) to the tool and decoded from that to WAV for the reference:
// one speaker and one room per recording, as the host's recordings are.
void clipErrors(const std::string& folder) {
    std::vector<std::string> reference, ours, theirs;
    for (const Clip& clip : transcribedClips()) {
        const std::string m4a = folder + "/clip.m4a", wav = folder + "/clip.wav";
        mustRun({"-nostdin", "-v", "error", "-y", "-i", clip.path, "-ar", "48000", "-ac", "1", "-c:a", "aac", "-b:a",
                 "160k", m4a});
        mustRun({"-nostdin", "-v", "error", "-y", "-i", m4a, "-ar", "16000", "-ac", "1", wav});
        reference.insert(reference.end(), clip.transcript.begin(), clip.transcript.end());
        std::vector<std::string> heard = tool(m4a).words;
        ours.insert(ours.end(), heard.begin(), heard.end());
        heard = referenceDecoder(wav).words;
        theirs.insert(theirs.end(), heard.begin(), heard.end());
    }
    std::printf("report set, each clip a recording of its own, %zu words: WER vantry-speech %.3f, "
                "pocketsphinx_continuous %.3f\n",
                reference.size(), wordErrorRate(reference, ours), wordErrorRate(reference, theirs));
    std::fflush(stdout);
}

// Start errors of the matched words on synthesised passages.
void timingErrors(const std::string& folder) {
    std::vector<double> errors;
    size_t words = 0;
    for (const std::string& passage : timingPassages()) {
        Spoken spoken = speak(passage);
        const std::string wav = folder + "/timing.wav";
        writeWav(wav, spoken.samples, spoken.rate, 1);
        nlohmann::json transcript = nlohmann::json::parse(tool(wav).finished.out, nullptr, false);
        if (transcript.is_discarded()) continue;
        std::vector<std::string> reference, heard;
        std::vector<double> spokenStarts, starts;
        // The synthesiser reports punctuation as words of their own: no words here.
        for (const Spoken::Word& word : spoken.words)
            if (std::vector<std::string> plain = plainWords(word.text); !plain.empty()) {
                reference.push_back(plain[0]);
                spokenStarts.push_back(word.start);
            }
        for (const nlohmann::json& word : transcript["words"]) {
            heard.push_back(word["text"]);
            starts.push_back(word["start"]);
        }
        words += reference.size();
        for (auto [r, h] : matchedWords(reference, heard)) errors.push_back(std::abs(starts[h] - spokenStarts[r]));
    }
    if (errors.empty()) return;
    std::sort(errors.begin(), errors.end());
    std::printf("timing set (espeak-ng), %zu of %zu words matched: start error median %.0f ms, 90th percentile %.0f ms\n",
                errors.size(), words, 1000 * errors[errors.size() / 2], 1000 * errors[errors.size() * 9 / 10]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = VANTRY_BENCH_DATA;
    std::filesystem::create_directories(folder);
    if (argc > 1 && std::string(argv[1]) == "tuning") {
        tuningErrors(folder);
        return 0;
    }
    Recording recording = makeRecording(folder);
    std::printf("report set: %s, %.0f s of read speech (LibriVox clips, jfk.wav) repeated, %zu words, %u cores "
                "(figures vary with the machine's load)\n",
                recording.path.c_str(), recording.seconds, recording.transcript.size(),
                std::thread::hardware_concurrency());
    std::fflush(stdout);

    Run ours = tool(recording.path);
    report("vantry-speech (as the host runs)", recording, ours.finished);
    Run theirs = referenceDecoder(recording.wav);
    report("pocketsphinx_continuous (WAV)", recording, theirs.finished);
    std::printf("report set WER: vantry-speech %.3f, pocketsphinx_continuous %.3f (%+.0f %%)\n",
                wordErrorRate(recording.transcript, ours.words), wordErrorRate(recording.transcript, theirs.words),
                100 * (wordErrorRate(recording.transcript, ours.words) / wordErrorRate(recording.transcript, theirs.words) - 1));
    std::fflush(stdout);
    clipErrors(folder);
    timingErrors(folder);
    tuningErrors(folder);
    report("same analysis in-process", recording, bench::runForked([&] { analyse(recording.path); }));
}
