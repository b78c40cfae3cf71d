// Speed of vantry-speech on a 10-minute recording of real read speech (AAC,
// 48 kHz, as the voice recorder makes them): the tool as the host runs it, and
// the same decoding and analysis in-process with two decoders and with one.
// Each run is a process of its own, so its peak memory is its own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/media/audio.h"
#include "platform/speech/analysis.h"
#include "platform/speech/model.h"

extern char** environ;

namespace {

constexpr double recordingSeconds = 600;

struct Measured {
    int status = -1;
    double wall = 0, cpu = 0;  // seconds
    double peakMiB = 0;
};

Measured await(pid_t pid, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measured measured;
    measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measured.peakMiB = double(usage.ru_maxrss) / 1024;
    measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measured;
}

// Runs a program with its output streams sent to /dev/null.
Measured runProgram(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return {};
    posix_spawn_file_actions_destroy(&actions);
    return await(pid, start);
}

// Runs the work in a child process of its own.
Measured runForked(const std::function<void()>& work) {
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    return await(pid, start);
}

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
    Measured made = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list,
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

void report(const char* what, const Measured& m) {
    std::printf("%-34s wall %6.1f s  RTF %.3f  CPU %6.1f s  peak %5.0f MiB  exit %d\n", what, m.wall,
                m.wall / recordingSeconds, m.cpu, m.peakMiB, m.status);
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

    report("vantry-speech (default decoders)", runProgram({VANTRY_BIN_DIR "/vantry-speech", recording}));
    report("in-process, 2 decoders", runForked([&] { analyse(recording, 2); }));
    report("in-process, 1 decoder", runForked([&] { analyse(recording, 1); }));
    report("audio decoding only", runForked([&] { media::decodeAudio(recording, speech::sampleRate, 1); }));
}
