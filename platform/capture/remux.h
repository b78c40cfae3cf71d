#pragma once

#include <string>

namespace capture {

// Rewrites the fragmented movie at path as a plain one with its index up
// front: copied into a temporary file in the same folder, which then replaces
// it. On failure the original stays and Failure is thrown.
void remuxInPlace(const std::string& path, const char* format);

}  // namespace capture
