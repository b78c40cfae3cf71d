#pragma once

#include <optional>
#include <string>

#include "matte/front/keep.h"

// The operations the dispatcher runs, one per mode. Paths are absolute. Each
// returns normally or throws Failure.

namespace Looker {
void run(const std::string& input, const std::string& times);
}

namespace TextReader {
void run(const std::string& input);
}

namespace Matte {
void video(const std::string& input, const std::string& output, const std::string& quality);
void videoKeeping(const std::string& input, const std::string& output, const Keep& keep);
void image(const std::string& input, const std::string& output, const std::optional<Keep>& keep);
void faces(const std::string& input, const std::string& output, double step);
void subjects(const std::string& input, double seconds, const std::string& folder);
}  // namespace Matte
