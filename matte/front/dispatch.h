#pragma once

#include <string>
#include <vector>

namespace Matte {

inline constexpr double defaultFacesStep = 0.25;
inline constexpr double smallestFacesStep = 0.05;

// Runs the one job the arguments name and ends the process: status 0 after the
// mode, 1 after an error line.
[[noreturn]] void main(const std::vector<std::string>& arguments);

// The video mode's quality: the first quality word after the output path.
std::string qualityWord(const std::vector<std::string>& arguments);

// The faces mode's step from its optional argument.
double facesStep(const std::vector<std::string>& arguments);

// The subjects mode's moment: its seconds argument, 0 when not a number.
double subjectsMoment(const std::vector<std::string>& arguments);

}  // namespace Matte
