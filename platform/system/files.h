#pragma once

#include <string>

namespace files {

// True when both paths name one existing file (same device and inode), also
// through links or different spellings.
bool sameFile(const std::string& a, const std::string& b);

// Checks, without blocking on a FIFO or a device, that the path is a regular
// file that can be opened for reading. Throws Failure of the domain with the
// system's text when it cannot be opened, or "not a regular file" for
// anything else, which could block a reader forever or never end.
void requireRegularFile(const std::string& path, const std::string& domain);

}  // namespace files
