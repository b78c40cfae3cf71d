#pragma once

namespace media {

struct Size {
    int width, height;
};

// The size shrunk with the aspect kept to fit within the bounds; never
// enlarged, never below 1 pixel.
Size fitted(Size size, Size bounds);

}  // namespace media
