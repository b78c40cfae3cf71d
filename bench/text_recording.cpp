/*
 * Builds the benchmark's screen recording as a list of timed text and box items, then renders it
 * to a video file. Positions and visibility are written as expressions over the time t, so one
 * item covers its whole life on screen. The document lines and the typed characters share one
 * scroll expression and therefore move together. Items added later cover earlier ones, which is
 * why the bars come at the end.
 */
#include "bench/text_recording.h"

#include <cstdio>
#include <filesystem>

#include "tests/support/screen_recording.h"

namespace text_bench {

namespace {

using screen_recording::Box;
using screen_recording::Text;

constexpr int width = 1920, height = 1080;
constexpr int titleBottom = 48, statusTop = 1044;
constexpr int fontSize = 22, pitch = 34, left = 24;
// Line i of the document has its baseline at 78 + 34 * i before scrolling, so the first typed
// line, 20, starts at 758.
constexpr int firstBaseline = titleBottom + 30;
constexpr int typedFirstLine = 20;
// Pixels scrolled by time t: 0 until 20 s, then 240 a second up to 4800 at 40 s, and constant
// after that. The 20s repeat typingEnds and the length of the scroll, so they must change along
// with the constants in the header.
const std::string scroll = "240*clip(t-20,0,20)";

const char* const sentences[] = {
    "Typing a new note into the report.",
    "The cursor blinks while the writer thinks.",
    "Then the whole document scrolls by.",
};

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

void makeRecording(const std::string& path) {
    // An existing file is kept whatever it shows, so after a change to the scene the old recording
    // has to be deleted to get a new one.
    if (std::filesystem::exists(path)) return;
    screen_recording::Scene scene;
    scene.width = width;
    scene.height = height;
    scene.seconds = length;
    scene.background = "0xfafafa";

    // The document, each line drawn only while it can be on screen.
    std::vector<std::string> document = screen_recording::prose(180, 13, 7);
    for (int i = 0; i < int(document.size()); ++i) {
        if (i >= typedFirstLine && i < typedFirstLine + 4) continue;  // left blank for the typing
        int baseline = firstBaseline + i * pitch;
        scene.add(Text{.text = document[i],
                                   .x = std::to_string(left),
                                   .baseline = std::to_string(baseline) + "-" + scroll,
                                   .size = fontSize,
                                   .enable = "between(" + scroll + "," + std::to_string(baseline - statusTop - pitch) +
                                             "," + std::to_string(baseline - titleBottom + pitch) + ")"});
    }

    // Typing: a character every 0.12 s, a pause of 1.5 s after each sentence;
    // the cursor sits after the last character, blinking while nothing is typed.
    const int advance = screen_recording::monoAdvance(fontSize);
    double t = 1.0;
    for (int s = 0; s < 3; ++s) {
        std::string sentence = sentences[s];
        int baseline = firstBaseline + (typedFirstLine + s) * pitch;
        // The extra pass at c == size draws no character, just the cursor resting after the
        // sentence.
        for (size_t c = 0; c <= sentence.size(); ++c) {
            double shown = t, next = c < sentence.size() ? t + 0.12 : t + 1.5;
            // The last cursor stays until the scroll begins. Its y is a fixed number without the
            // scroll term, so it must not outlive typingEnds.
            if (s == 2 && c == sentence.size()) next = typingEnds;
            int x = left + advance * int(c);
            scene.add(Box{.x = x,
                                      .y = baseline - 20,
                                      .width = 2,
                                      .height = 26,
                                      .colour = "0x202020",
                                      .enable = "between(t," + number(shown) + "," + number(next) + ")*lt(mod(t-" +
                                                number(shown) + ",1),0.5)"});
            // A space draws nothing, but the cursor and the clock still advance past it.
            if (c < sentence.size() && sentence[c] != ' ')
                scene.add(Text{.text = std::string(1, sentence[c]),
                                           .x = std::to_string(x),
                                           .baseline = std::to_string(baseline) + "-" + scroll,
                                           .size = fontSize,
                                           .enable = "gte(t," + number(shown) + ")"});
            t = next;
        }
    }

    // Bars drawn last, over the scrolling text.
    scene.add(Box{.x = 0, .y = 0, .width = width, .height = titleBottom, .colour = "0xe0e0e0", .enable = ""});
    scene.add(
        Text{.text = "report.txt - Editor", .x = "24", .baseline = "32", .size = 20, .colour = "0x303030", .mono = false, .enable = ""});
    scene.add(
        Box{.x = 0, .y = statusTop, .width = width, .height = height - statusTop, .colour = "0xe8e8e8", .enable = ""});
    scene.add(Text{.text = "Plain Text    UTF-8    Spaces: 4",
                               .x = "24",
                               .baseline = "1068",
                               .size = 18,
                               .colour = "0x404040",
                               .mono = false,
                               .enable = ""});

    // Rendered under another name and renamed when done, so an interrupted render doesn't leave a
    // partial file that the check at the top would accept.
    std::string partial = path + ".part.mp4";
    screen_recording::render(scene, partial);
    std::filesystem::rename(partial, path);
}

}  // namespace text_bench
