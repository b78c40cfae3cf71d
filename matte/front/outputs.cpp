/*
 * Refuses unusable output paths by throwing; the empty path is ruled out first, so the file
 * comparison always gets a named output.
 */
#include "matte/front/outputs.h"

#include <cerrno>
#include <cstring>

#include "platform/system/failure.h"
#include "platform/system/files.h"

namespace Matte {

void checkOutput(const std::string& input, const std::string& output) {
    if (output.empty()) throw Failure(std::strerror(ENOENT), "system", ENOENT);
    if (files::sameFile(input, output)) throw Failure("the output is the input file", "matte", 9);
}

}  // namespace Matte
