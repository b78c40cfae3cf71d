#pragma once

#include <string>

namespace capture_testing {

// Whether a server accepts connections on the Unix socket at path now: the
// readiness of servers that announce nothing.
bool acceptsConnections(const std::string& socketPath);

}  // namespace capture_testing
