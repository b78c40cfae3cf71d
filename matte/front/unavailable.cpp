#include "matte/front/modes.h"
#include "platform/system/failure.h"

// Modes whose work is not in this build yet say so instead of pretending.

namespace {
[[noreturn]] void unavailable(const std::string& mode) {
    throw Failure("the " + mode + " mode is not available in this build yet", "matte", 0);
}
}  // namespace

namespace Looker {
void run(const std::string&, const std::string&) { unavailable("look"); }
}
namespace TextReader {
void run(const std::string&) { unavailable("text"); }
}
namespace Matte {
void faces(const std::string&, const std::string&, double) { unavailable("faces"); }
}  // namespace Matte
