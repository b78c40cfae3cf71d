#include "matte/front/lines.h"

#include "platform/system/format.h"
#include "platform/system/streams.h"

namespace Matte {

void progress(double fraction) {
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    streams::sayLine("progress " + fixed3(fraction));
}

void fail(std::string_view message) { streams::failLine(message); }

}  // namespace Matte
