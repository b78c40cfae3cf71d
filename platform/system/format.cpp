/*
 * Formats in two passes, first measuring and then writing: 1.5 measures 5 characters and becomes
 * "1.500".
 */
#include "platform/system/format.h"

#include <cmath>
#include <cstdio>

std::string fixed3(double value) {
    if (std::isnan(value)) return "nan";
    int size = std::snprintf(nullptr, 0, "%.3f", value);  // 1e300 takes 305 characters
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.3f", value);
    return text;
}
