// Speed of vantry-speech on a 10-minute recording of real read speech (AAC,
// 48 kHz, as the voice recorder makes them): the tool as the host runs it, and
// the same decoding and analysis in-process with two decoders and with one.
// Each run is a process of its own, so its peak memory is its own.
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

namespace {

constexpr double recordingSeconds = 600;

// Real read speech from the test media, repeated up to ten minutes.
void makeRecording(const std::string& path) {
    if (std::filesystem::exists(path)) return;
    const std::string data = VANTRY_TESTDATA_DIR;
    std::vector<std::string> clips = {data + "/jfk.wav", data + "/goforward.wav"};
    for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) clips.push_back(data + "/librivox-" + id + ".wav");
    double clipsSeconds = 0;
    for (const std::string& clip : clips) {
        media::PcmAudio audio = media::decodeAudio(clip, 16000, 1);
        clipsSeconds += double(audio.samples.size()) / 16000;
    }
    const std::string list = path + ".txt";
    {
        std::ofstream concat(list);
        for (double total = 0; total < recordingSeconds; total += clipsSeconds)
            for (const std::string& clip : clips) concat << "file '" << clip << "'\n";
    }
    bench::Finished made = bench::runTimed("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list,
                                "-t", std::to_string(int(recordingSeconds)), "-ar", "48000", "-ac", "1", "-c:a", "aac",
                                "-b:a", "160k", path + ".part.m4a"});
    std::filesystem::remove(list);
    if (made.status != 0) {
        std::fprintf(stderr, "ffmpeg could not make the recording\n");
        std::exit(1);
    }
    std::filesystem::rename(path + ".part.m4a", path);
}

void analyse(const std::string& path, unsigned decoders) {
    media::PcmAudio audio = media::decodeAudio(path, speech::sampleRate, 1);
    speech::Analysis analysis(speech::installedModel("en-US"), std::move(audio.samples), decoders);
    analysis.start();
    while (analysis.next()) {
    }
}

void report(const char* what, const bench::Finished& m) {
    std::printf("%-34s wall %6.1f s  RTF %.3f  CPU %6.1f s  peak %5.0f MiB  exit %d\n", what, m.seconds,
                m.seconds / recordingSeconds, m.processor, m.peakMegabytes, m.status);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const std::string folder = VANTRY_BENCH_DATA;
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/speech-bench.m4a";
    makeRecording(recording);
    std::printf("recording: %s, %.0f s of read speech, %u cores, decoded audio %.1f MiB\n", recording.c_str(),
                recordingSeconds, std::thread::hardware_concurrency(), recordingSeconds * speech::sampleRate * 2 / 1048576);
    std::fflush(stdout);

    report("vantry-speech (default decoders)", bench::runTimed(VANTRY_BIN_DIR "/vantry-speech", {recording}));
    report("in-process, 2 decoders", bench::runForked([&] { analyse(recording, 2); }));
    report("in-process, 1 decoder", bench::runForked([&] { analyse(recording, 1); }));
    report("audio decoding only", bench::runForked([&] { media::decodeAudio(recording, speech::sampleRate, 1); }));
}
