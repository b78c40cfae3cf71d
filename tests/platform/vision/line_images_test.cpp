/*
 * Checks that a guard object changes what pixWriteMem produces for PNG on its own thread while it
 * lives, and that the picture still reads back unchanged. The test writes the same small picture
 * before, inside and after the guard and compares the leading bytes.
 */
#include "platform/vision/line_images.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace {

struct Written {
    std::string start;  // the first bytes, where the format's signature is
    bool readsBackTheSame = false;
};

// Writes a grey line picture as `format` through pixWriteMem, as Tesseract
// stores a line, and reads it back with pixReadMem.
Written write(l_int32 format) {
    // At 8 bits a pixel, 37 columns do not fill whole 32-bit words, so rows carry padding that the
    // round trip must handle.
    PIX* picture = pixCreate(37, 12, 8);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 37; ++x) pixSetPixel(picture, x, y, l_uint32((x * 7 + y * 13) % 256));
    l_uint8* data = nullptr;
    size_t size = 0;
    Written written;
    if (pixWriteMem(&data, &size, picture, format) == 0) {
        written.start.assign(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4));
        PIX* read = pixReadMem(data, size);
        l_int32 same = 0;
        // pixEqual returns 0 when the comparison ran; the verdict itself is in same.
        written.readsBackTheSame = read && pixEqual(picture, read, &same) == 0 && same;
        pixDestroy(&read);
        std::free(data);
    }
    pixDestroy(&picture);
    return written;
}

const std::string png = "\x89PNG";

TEST(LineImages, WhatIsWrittenAsPngInAGuardIsUncompressedAndReadsBackTheSame) {
    // Tesseract's calls find the process's pixWriteMem: this library's.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "pixWriteMem"), reinterpret_cast<void*>(&pixWriteMem));
    const Written before = write(IFF_PNG);
    EXPECT_EQ(before.start, png);
    EXPECT_TRUE(before.readsBackTheSame);
    {
        const vision::UncompressedLineImages guard;
        {
            const vision::UncompressedLineImages nested;
        }
        const Written inGuard = write(IFF_PNG);
        EXPECT_NE(inGuard.start, png) << "a nested guard's end ends the outer one's";
        // A failed write leaves start empty, which also differs from PNG, so this check is needed
        // too.
        EXPECT_TRUE(inGuard.readsBackTheSame);
        EXPECT_EQ(write(IFF_PNM).start.substr(0, 2), "P5");
        Written otherThread;
        // Joined while the guard is still alive, so a PNG here shows the guard does not reach
        // other threads.
        std::thread([&] { otherThread = write(IFF_PNG); }).join();
        EXPECT_EQ(otherThread.start, png);
    }
    EXPECT_EQ(write(IFF_PNG).start, png);
}

}  // namespace
