#pragma once

#include <string>

// "%.3f" in the C locale, except that every NaN prints as "nan": x86 makes
// 0.0/0.0 with the sign bit set, which printf would show as "-nan".
std::string fixed3(double value);
