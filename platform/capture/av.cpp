/*
 * Prepares FFmpeg for capturing and turns its errors into Failure under the "capture" name.
 */
#include "platform/capture/av.h"

#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "platform/system/failure.h"

namespace capture::av {

void prepare() {
    static std::once_flag once;
    // Later calls return at once, and concurrent ones wait for the first.
    std::call_once(once, [] {
        ffmpeg::quiet();
        avdevice_register_all();
    });
}

int check(int result, const std::string& what) {
    // Results of zero or more are returned, so a call can be wrapped where its value is used.
    if (result < 0) throw Failure(what + ": " + ffmpeg::errorText(result), "capture", result);
    return result;
}

ffmpeg::Output openOutput(const std::string& path, const char* format) {
    try {
        return ffmpeg::openOutput(path, format);
    } catch (const Failure& failure) {
        throw Failure("couldn't write " + path + ": " + failure.what(), "capture", failure.code());
    }
}

}  // namespace capture::av
