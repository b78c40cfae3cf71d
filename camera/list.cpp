#include <nlohmann/json.hpp>

#include "camera/commands.h"
#include "camera/lines.h"

namespace CameraTool {

std::string listLine(const std::vector<capture::Camera>& cameras) {
    nlohmann::json entries = nlohmann::json::array();
    for (const capture::Camera& camera : cameras)
        entries.push_back({{"id", camera.uniqueID}, {"name", camera.localizedName}});
    // Names come from drivers and links, not always valid UTF-8: a bad
    // sequence becomes U+FFFD, so the serialisation cannot fail.
    return entries.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void list(const capture::Platform& platform) { say(listLine(platform.cameras())); }

}  // namespace CameraTool
