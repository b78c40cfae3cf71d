/*
 * Turns the argument vector into one job: the second argument picks the mode, paths become
 * absolute, the mode's extra arguments are parsed, and its operation is called. Usage errors and
 * standard exceptions leave through fail(), while a normal return leaves through exitNow(0), so
 * control does not come back to the caller.
 */
#include "matte/front/dispatch.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "matte/front/lines.h"
#include "matte/front/modes.h"
#include "matte/front/number.h"
#include "matte/front/outputs.h"
#include "platform/system/heap.h"
#include "platform/system/streams.h"

namespace Matte {

namespace {

constexpr const char* usage = "usage: vantry-matte video|image <in> <out> [quality]";
constexpr const char* subjectsUsage = "usage: vantry-matte subjects <in> <seconds> <out-dir>";

// An empty argument stays empty (absolute() would throw): the mode answers
// for it as for any path that names no file.
std::string location(const std::string& argument) {
    if (argument.empty()) return argument;
    return std::filesystem::absolute(argument).string();
}

void done(const std::string& output) {
    std::printf("done %s\n", output.c_str());
}

void run(const std::vector<std::string>& arguments) {
    const size_t count = arguments.size();
    if (count >= 4 && arguments[1] == "look") {
        Looker::run(location(arguments[2]), arguments[3]);
        return;
    }
    // This mode takes no output path, so it has to be matched before the check below that demands
    // four arguments.
    if (count >= 3 && arguments[1] == "text") {
        heap::keepFrameSizedBlocks();
        TextReader::run(location(arguments[2]));
        return;
    }
    if (count < 4) fail(usage);

    const std::string& mode = arguments[1];
    const std::string input = location(arguments[2]);
    if (mode == "subjects") {
        // The count is at least 4 here, so this is the one case where arguments[4] would be out of
        // range.
        if (count == 4) fail(subjectsUsage);
        subjects(input, subjectsMoment(arguments), location(arguments[4]));
        return;
    }
    const std::string output = location(arguments[3]);
    const std::optional<Keep> keep = parseKeep(arguments);
    // Runs before the operation starts. An unknown mode skips it and reaches the last fail().
    if (mode == "video" || mode == "image" || mode == "faces") checkOutput(input, output);

    if (mode == "video") {
        heap::keepFrameSizedBlocks();
        // A valid keep argument wins: any quality word beside it is then ignored.
        if (keep) videoKeeping(input, output, *keep);
        else video(input, output, qualityWord(arguments));
        done(output);
        return;
    }
    if (mode == "image") {
        image(input, output, keep);
        done(output);
        return;
    }
    if (mode == "faces") {
        faces(input, output, facesStep(arguments));
        done(output);
        return;
    }
    fail("unknown mode " + mode);
}

}  // namespace

std::string qualityWord(const std::vector<std::string>& arguments) {
    // Starts after the program, mode, input and output, so an output path called "fast" is not
    // taken for a quality.
    for (size_t i = 4; i < arguments.size(); ++i)
        if (arguments[i] == "fast" || arguments[i] == "balanced" || arguments[i] == "accurate")
            return arguments[i];
    return "balanced";
}

double subjectsMoment(const std::vector<std::string>& arguments) {
    return readNumber(arguments.at(3)).value_or(0);
}

double facesStep(const std::vector<std::string>& arguments) {
    double step = defaultFacesStep;
    if (arguments.size() > 4) step = readNumber(arguments[4]).value_or(defaultFacesStep);
    // NaN compares false with everything and needs its own test. The floor also keeps faceMoments
    // advancing: "0" or "-1" gives 0.05, while "abc" gives the default 0.25.
    if (std::isnan(step) || step < smallestFacesStep) step = smallestFacesStep;
    return step;
}

void main(const std::vector<std::string>& arguments) {
    try {
        run(arguments);
    } catch (const std::exception& failure) {
        fail(failure.what());
    }
    streams::exitNow(0);
}

}  // namespace Matte
