/*
 * Draws a Scene as a movie by writing an ffmpeg filter graph and running ffmpeg on it. The graph
 * is one chain: a plain background source, then a box or text filter for each mark, so a later
 * mark paints over an earlier one. A scratch folder holds the text files, the graph and ffmpeg's
 * messages, and it is removed before success or failure of the run is reported. The prose and
 * monoAdvance helpers stand apart from rendering: one makes repeatable text, the other tells how
 * wide a glyph comes out.
 */
#include "tests/support/screen_recording.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace screen_recording {

namespace {

const char* monoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* sansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string read(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The quotes keep commas inside the expression from ending the filter: "lt(t,1)" becomes
// ":enable='lt(t,1)'". With no expression the option is left out, and the mark shows for the whole
// movie.
std::string enabled(const std::string& enable) { return enable.empty() ? "" : ":enable='" + enable + "'"; }

// Runs ffmpeg with the arguments, its messages into `log`; true when it exits 0.
bool ffmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error is copied from descriptor 1 after that one is opened on the log, so both
    // streams share one file position and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The array points into the strings of `arguments`, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv{const_cast<char*>("ffmpeg")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // Waits again when a signal interrupts the call, since the status is filled in only once the
    // child has been collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The font's glyph advance is 1233 units of a 2048-unit em. At size 24 that is 14.45 pixels,
// rounded to 14.
int monoAdvance(int size) { return int(std::lround(size * 1233.0 / 2048.0)); }

void render(const Scene& scene, const std::string& path) {
    // mkdtemp replaces the X's in place, so the folder's path may be taken from the string only
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "screen-recording-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path folder = pattern;

    std::ostringstream graph;
    // The colour source starts the chain, so ffmpeg needs no input file, and its duration ends the
    // movie. A default scene begins "color=c=0xf8f8f8:s=960x540:r=30:d=3".
    graph << "color=c=" << scene.background << ":s=" << scene.width << "x" << scene.height << ":r=" << scene.fps
          << ":d=" << scene.seconds;
    int texts = 0;
    for (const Scene::Mark& mark : scene.marks) {
        if (!mark.isText) {
            const Box& box = mark.box;
            graph << ",\ndrawbox=x=" << box.x << ":y=" << box.y << ":w=" << box.width << ":h=" << box.height
                  << ":color=" << box.colour << ":t=fill" << enabled(box.enable);
            continue;
        }
        const Text& text = mark.text;
        // A text file spares the text every level of filter-graph escaping.
        std::filesystem::path file = folder / ("text" + std::to_string(texts++) + ".txt");
        // The unnamed stream closes at the end of the statement, so the text is on disk before
        // ffmpeg starts.
        std::ofstream(file) << text.text;
        // drawtext places the top of the text, so the tallest ascent is subtracted to put the
        // baseline at the asked height. Without expansion, a percent sign in the text is drawn as
        // it stands.
        graph << ",\ndrawtext=fontfile=" << (text.mono ? monoFont : sansFont) << ":textfile=" << file.string()
              << ":expansion=none:fontsize=" << text.size << ":fontcolor=" << text.colour << ":x='" << text.x
              << "':y='(" << text.baseline << ")-max_glyph_a'" << enabled(text.enable);
    }
    graph << ",\nformat=yuv420p\n";
    std::ofstream(folder / "graph.txt") << graph.str();

    bool made = ffmpeg({"-nostdin", "-y", "-loglevel", "error", "-filter_complex_script", (folder / "graph.txt").string(),
                        "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", path},
                       folder / "log.txt");
    // The messages are read before the folder goes, because the exception below quotes them.
    std::string log = read(folder / "log.txt");
    std::filesystem::remove_all(folder);
    if (!made) throw std::runtime_error("ffmpeg could not render " + path + ":\n" + log);
}

std::vector<std::string> prose(int lines, int wordsPerLine, unsigned seed) {
    static const char* const words[] = {
        "the", "screen", "shows", "a", "report", "about", "market", "prices", "and", "weather", "for", "every",
        "city", "in", "spring", "summer", "people", "read", "their", "notes", "before", "meeting", "with", "friends",
        "river", "garden", "window", "letter", "number", "simple", "example", "quiet", "morning", "evening", "travel",
        "station", "museum", "coffee", "table", "yellow", "orange", "purple", "silver", "golden", "planet", "rocket",
        "music", "dance", "paper", "pencil", "engine", "bridge", "castle", "forest", "mountain", "ocean", "island",
    };
    constexpr unsigned count = sizeof words / sizeof *words;
    std::vector<std::string> result;
    // Unsigned arithmetic wraps by definition, so a seed gives the same words on each run.
    unsigned state = seed * 2654435761u + 1;
    for (int l = 0; l < lines; ++l) {
        std::string line;
        for (int w = 0; w < wordsPerLine; ++w) {
            state = state * 1103515245u + 12345u;
            if (w) line += ' ';
            // The high half of the state picks the word, as the low bits of such a generator
            // repeat quickly. With seed 0 the first state is 1103527590, whose high half 16838
            // modulo 57 words is 23, "friends".
            line += words[(state >> 16) % count];
        }
        result.push_back(line);
    }
    return result;
}

}  // namespace screen_recording
