/*
 * Checks what a LookQueue prints to standard output for looks pushed one after another, with a
 * ScreenReader behind it whose recogniser is a lambda in the test. Looks that hold a frame come
 * out as "read" lines and looks without one as "same" lines, while an exception from the
 * recogniser reaches the code that pushes or finishes.
 */
#include "matte/screentext/look_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace TextReader;

namespace {

vision::TextLine lineSaying(const std::string& text) {
    vision::TextLine line;
    line.text = text;
    // The box is measured from the bottom left, so its top edge lies 1 - 0.5 - 0.25 = 0.25 down,
    // which is the y in the printed records.
    line.box = {0.25, 0.5, 0.5, 0.25};
    return line;
}

// Frames far apart in brightness, so that each is recognised anew.
Look readLook(double time) { return {time, cv::Mat(8, 8, CV_8UC1, cv::Scalar(int(time * 320) % 256)), std::nullopt}; }
Look sameLook(double time, std::optional<double> progress = std::nullopt) { return {time, {}, progress}; }

}  // namespace

TEST(LookQueue, PrintsTheLooksInTheirOrder) {
    int reads = 0;
    ScreenReader reader(
        [&](const cv::Mat&, cv::Range) {
            vision::TextLine line = lineSaying("n" + std::to_string(++reads));
            return std::vector<FoundLine>{{{2, 4, 4, 2}, [line] { return std::vector<vision::TextLine>{line}; }}};
        },
        1);
    testing::internal::CaptureStdout();
    {
        LookQueue queue(reader, 2);
        queue.push(readLook(0));
        queue.push(sameLook(0.125, 0.5));
        queue.push(sameLook(0.25));
        queue.push(readLook(0.375));
        queue.finish();
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "read 0.000 [{\"b\":[0.25,0.25,0.5,0.25],\"text\":\"n1\",\"words\":[]}]\n"
              "same 0.125\nprogress 0.500\nsame 0.250\n"
              "read 0.375 [{\"b\":[0.25,0.25,0.5,0.25],\"text\":\"n2\",\"words\":[]}]\n");
}

TEST(LookQueue, AFailedReadStopsThePrinting) {
    int reads = 0;
    ScreenReader reader(
        [&](const cv::Mat&, cv::Range) -> std::vector<FoundLine> {
            if (++reads == 2) throw std::runtime_error("recogniser broke");
            return {};
        },
        1);
    testing::internal::CaptureStdout();
    bool thrown = false;
    try {
        LookQueue queue(reader, 1);
        // Even steps carry a frame and odd ones none, so the second recognition, the one that
        // throws, is for k = 2 at 0.25 s. The output must end with the look before it, at 0.125 s.
        for (int k = 0; k < 50; ++k) queue.push(k % 2 ? sameLook(k * 0.125) : readLook(k * 0.125));
        queue.finish();
    } catch (const std::runtime_error& failure) {
        thrown = std::string(failure.what()) == "recogniser broke";
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read 0.000 []\nsame 0.125\n");
}
