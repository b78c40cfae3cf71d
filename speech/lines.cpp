/*
 * Each line is built as a whole string before it is handed over, so text and line feed go out
 * together.
 */
#include "speech/lines.h"

#include <unistd.h>

#include <string>

#include "platform/system/format.h"
#include "platform/system/streams.h"

namespace Main {

void progress(double fraction) { streams::writeAll(STDERR_FILENO, "progress " + fixed3(fraction) + "\n"); }

void fail(std::string_view message) { streams::failLine("error " + std::string(message)); }

}  // namespace Main
