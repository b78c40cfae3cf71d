#include "matte/segmentation/orientation.h"

namespace Matte {

int orientation(const media::Transform& t) {
    // == on doubles: -0.0 equals 0.0, and a scaled rotation matches nothing.
    if (t.a == 0 && t.b == 1 && t.c == -1 && t.d == 0) return 6;
    if (t.a == 0 && t.b == -1 && t.c == 1 && t.d == 0) return 8;
    if (t.a == -1 && t.b == 0 && t.c == 0 && t.d == -1) return 3;
    return 1;
}

int inverse(int orientation) {
    if (orientation == 6) return 8;
    if (orientation == 8) return 6;
    return orientation;
}

}  // namespace Matte
