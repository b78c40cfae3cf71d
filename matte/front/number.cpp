/*
 * Parses numbers strictly and independently of the process locale, so the decimal separator is
 * always a point.
 */
#include "matte/front/number.h"

#include <locale.h>
#include <stdlib.h>
#include <string>

namespace Matte {

namespace {

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<double> readNumber(std::string_view text) {
    // strtod skips leading white space by itself, so it must be refused here.
    if (text.empty() || isCSpace(text.front())) return std::nullopt;
    const std::string owned(text);  // strtod needs a terminated string
    char* end = nullptr;
    const double value = strtod_l(owned.c_str(), &end, cLocale());
    // An embedded null character also stops the parse early and is refused here.
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    return value;
}

}  // namespace Matte
