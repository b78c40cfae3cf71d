/*
 * Passes the tool's output lines on to the shared stream helpers, adding the line feed itself only
 * in report.
 */
#include "camera/lines.h"

#include <string>
#include <unistd.h>

#include "platform/system/streams.h"

namespace CameraTool {

void say(std::string_view line) { streams::sayLine(line); }

void fail(std::string_view message) { streams::failLine(message); }

void report(std::string_view message) { streams::writeAll(STDERR_FILENO, std::string(message) + "\n"); }

}  // namespace CameraTool
