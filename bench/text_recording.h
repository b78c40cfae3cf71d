#pragma once

#include <string>

// The text mode's benchmark recording: one minute of 1080p30 screen, a page
// full of text in an editor. 0–20 s: a few sentences typed into it with a
// blinking cursor; 20–40 s: the long document scrolls at 240 px/s (30 px per
// look) under a fixed title bar and status bar; 40–60 s: the screen is still.
namespace text_bench {

inline constexpr double typingEnds = 20, scrollEnds = 40, length = 60;

// Renders the recording into the file unless it is already there.
void makeRecording(const std::string& path);

}  // namespace text_bench
