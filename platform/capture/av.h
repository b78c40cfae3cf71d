#pragma once

// FFmpeg for the capture code: the media platform's owning pointers and log,
// devices registered, and errors worded for the recording they stop.

#include <string>

#include "platform/media/ffmpeg.h"

namespace capture::av {

namespace ffmpeg = media::ffmpeg;

// Silences FFmpeg's log and registers its devices (v4l2, lavfi); call before any use.
void prepare();

// Throws Failure "<what>: <FFmpeg's text>" when result is an error code.
int check(int result, const std::string& what);

// The output file, failing with "couldn't write <path>: <FFmpeg's text>".
ffmpeg::Output openOutput(const std::string& path, const char* format);

}  // namespace capture::av
