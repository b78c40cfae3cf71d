// Speed of the faces mode: a minute of 720p30 video of real faces (a group
// photo panned slowly), sampled every 0.25 s at 640 px.
#include <cstdio>
#include <filesystem>

#include "bench/child.h"

int main() {
    const std::string folder = VANTRY_BENCH_DATA;
    std::filesystem::create_directories(folder);
    const std::string video = folder + "/faces-bench.mp4", output = folder + "/faces-bench.json";
    // The video is made on the first run and reused after that, so later runs measure the same
    // input.
    if (!std::filesystem::exists(video)) {
        // The crop's left edge swings between 0 and 320 pixels (1600 - 1280), starting at 160; one
        // swing takes about 31 s. The temporary name keeps the .mp4 ending, from which ffmpeg
        // picks the container.
        bench::Finished made = bench::runTimed(
            "ffmpeg",
            {"-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-framerate", "30", "-i",
             VANTRY_TESTDATA_DIR "/group1.jpg", "-t", "60", "-vf",
             "scale=1600:-2,crop=1280:720:(iw-1280)*(1+sin(t/5))/2:(ih-720)/2", "-c:v", "libx264", "-preset",
             "veryfast", "-pix_fmt", "yuv420p", video + ".part.mp4"});
        if (made.status != 0) {
            std::printf("could not make %s\n", video.c_str());
            return 1;
        }
        // Renamed only after success, so an interrupted encode is never taken for the finished
        // video.
        std::filesystem::rename(video + ".part.mp4", video);
    }
    std::printf("video: %s (60 s, 1280x720, 30 fps)\n", video.c_str());
    bench::Finished faces = bench::runTimed(VANTRY_BIN_DIR "/vantry-matte", {"faces", video, output, "0.25"});
    int samples = bench::linesStartingWith(faces.out, "progress ");
    // The rate is over wall time: 240 samples in 12 s print as 20.0. The check avoids dividing by
    // zero when the program didn't start.
    std::printf("faces mode: %.1f s wall, %.1f s processor (exit %d), %d samples: %.1f samples/s\n", faces.seconds,
                faces.processor, faces.status, samples, faces.seconds > 0 ? samples / faces.seconds : 0);
    return 0;
}
