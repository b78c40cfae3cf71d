/*
 * Formats progress and hands finished lines to the stream helpers.
 */
#include "matte/front/lines.h"

#include "platform/system/format.h"
#include "platform/system/streams.h"

namespace Matte {

std::string progressLine(double fraction) {
    // Negated so that NaN, which fails the comparison, becomes 0 as well.
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    return "progress " + fixed3(fraction + 0.0);  // + 0.0 turns -0 into 0
}

void progress(double fraction) { streams::sayLine(progressLine(fraction)); }

void fail(std::string_view message) { streams::failLine(message); }

}  // namespace Matte
