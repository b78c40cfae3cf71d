#pragma once

#include <string>
#include <vector>

#include "platform/capture/platform.h"

// The five commands; each takes the whole argument list, program name first.
namespace CameraTool {

void list(const capture::Platform& platform);
void request(const capture::Platform& platform, const std::vector<std::string>& arguments);
void status(const capture::Platform& platform);
void record(const capture::Platform& platform, const std::vector<std::string>& arguments);
void voice(const capture::Platform& platform, const std::vector<std::string>& arguments);

// The list command's line: a compact JSON array of {"id", "name"} objects.
std::string listLine(const std::vector<capture::Camera>& cameras);

// The camera the record command uses for the device argument, or none.
const capture::Camera* chooseCamera(const std::vector<capture::Camera>& cameras, const std::string& wanted);

// The meter's level: -60 dB and below read 0, full scale reads 1, linear in dB.
float level(float power);

}  // namespace CameraTool
