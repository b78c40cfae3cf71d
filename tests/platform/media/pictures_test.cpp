/*
 * Checks how pictures are recognised, read as upright thumbnails and written as JPEG and PNG.
 * Source files come from ImageMagick or are written byte by byte, and the written results are read
 * back with OpenCV, a reader independent of the code that wrote them. Lossy formats are judged by
 * the mean colour of patches well inside an area, while PNGs must match in every pixel. Failures
 * are tested from both sides: an unreadable picture gives an empty result, a failed write throws.
 */
#include "platform/media/pictures.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/orientation.h"
#include "platform/media/png.h"
#include "platform/system/failure.h"
#include "tests/platform/media/clips.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using media_test::meanOf;
using testing_support::mustRun;
using testing_support::TempDir;

namespace {

// An EXIF block holding only the orientation, placed right after the JPEG's
// start marker (ImageMagick writes no EXIF for a picture it made itself).
void addExifOrientation(const std::string& path, int orientation) {
    std::string jpeg = testing_support::readFile(path);
    // The lengths are given explicitly because the literals contain zero bytes, at which a plain
    // string constructor would stop. The orientation fits in one byte, the low one of a
    // little-endian number.
    std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
                       static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment's length counts its own two bytes but not the marker before it: 6 + 25 + 2 = 33,
    // stored high byte first as 0x00 0x21.
    size_t length = payload.size() + 2;
    std::string segment = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) +
                          static_cast<char>(length & 0xff) + payload;
    // The first two bytes are the start marker. The new segment goes between them and the rest of
    // the file, so calling this twice on one file would stack two segments.
    testing_support::writeFile(path, jpeg.substr(0, 2) + segment + jpeg.substr(2));
}

// OpenCV keeps blue first and red last. The wide limits leave room for the colour shifts of lossy
// formats.
bool isRed(const cv::Scalar& bgr) { return bgr[2] > 180 && bgr[0] < 80 && bgr[1] < 80; }

// A cut-out written from the picture's colour and alpha kept apart, as the
// image mode writes it.
void writeCutOut(const cv::Mat& bgra, const std::string& path) {
    cv::Mat bgr, alpha;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::extractChannel(bgra, alpha, 3);
    media::writeRgbaPng(bgr, alpha, path);
}

}  // namespace

// Nothing creates these files, so the name alone must decide. Case does not matter, and only the
// last path component counts: "dir.mov/n.Png" is a picture, "f.jpg/g" is not. A bare "jpg" has no
// extension.
TEST(Pictures, PictureOrVideoByExtension) {
    for (const char* path : {"a.jpg", "b.JPEG", "c.png", "d.gif", "e.bmp", "f.tif", "g.tiff", "h.webp", "i.HEIC",
                             "j.heif", "k.avif", "l.jp2", "m.pgm", "dir.mov/n.Png"})
        EXPECT_TRUE(media::isPicture(path)) << path;
    for (const char* path : {"a.mov", "b.mp4", "c.m4v", "d.mkv", "e", "f.jpg/g", "h.", "jpg", "i.txt", "j.wav"})
        EXPECT_FALSE(media::isPicture(path)) << path;
}

// 4000×3000 stored, orientation 6: upright it is 3000×4000, and the red
// top-left corner of the stored picture is at the top right.
TEST(Pictures, ThumbnailOfARotatedPhotoIsUprightAndFitted) {
    TempDir dir;
    std::string path = dir / "photo.jpg";
    mustRun("convert", {"-size", "4000x3000", "xc:blue", "-fill", "red", "-draw", "rectangle 0,0 999,999",
                        "-quality", "90", path});
    addExifOrientation(path, 6);
    // The limit bounds the longer side: 3000x4000 shrinks by 1280 / 4000 = 0.32 to 960x1280. The
    // red square of 1000 pixels becomes 320 wide and fills x from 640 to 960, so the patch at x
    // 760 to 910 lies well inside it.
    std::optional<cv::Mat> picture = media::thumbnail(path, 1280);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->type(), CV_8UC3);
    EXPECT_EQ(picture->size(), cv::Size(960, 1280));
    EXPECT_TRUE(isRed(meanOf(*picture, 960 - 200, 20, 150, 150)));
    EXPECT_FALSE(isRed(meanOf(*picture, 20, 20, 150, 150)));

    // A limit of 0 means full size.
    std::optional<cv::Mat> full = media::thumbnail(path, 0);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), cv::Size(3000, 4000));
    // Never enlarged.
    EXPECT_EQ(media::thumbnail(path, 8000)->size(), cv::Size(3000, 4000));
}

// Mirrored orientations too: every EXIF orientation turns the picture as
// the orientation helper does.
TEST(Pictures, EveryExifOrientationIsApplied) {
    TempDir dir;
    mustRun("convert", {"-size", "60x40", "xc:blue", "-fill", "red", "-draw", "rectangle 0,0 19,19", "-fill",
                        "lime", "-draw", "rectangle 40,0 59,19", dir / "plain.jpg"});
    // The reference is decoded by the same reader from the same JPEG data, so compression losses
    // are equal on both sides and the comparison below can demand a difference of 0. The limit of
    // 0 also keeps scaling out of it.
    std::optional<cv::Mat> stored = media::thumbnail(dir / "plain.jpg", 0);
    ASSERT_TRUE(stored.has_value());
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::string path = dir / ("turned" + std::to_string(orientation) + ".jpg");
        // A fresh copy for each orientation, because the EXIF block is inserted into the file in
        // place.
        std::filesystem::copy_file(dir / "plain.jpg", path);
        addExifOrientation(path, orientation);
        std::optional<cv::Mat> upright = media::thumbnail(path, 0);
        ASSERT_TRUE(upright.has_value()) << orientation;
        cv::Mat expected = media::oriented(*stored, orientation);
        ASSERT_EQ(upright->size(), expected.size()) << orientation;
        EXPECT_EQ(cv::norm(*upright, expected, cv::NORM_INF), 0) << orientation;
    }
}

TEST(Pictures, EveryKindOfPictureReads) {
    TempDir dir;
    mustRun("convert", {"-size", "300x200", "xc:blue", "-fill", "red", "-draw", "rectangle 0,0 99,99",
                        dir / "source.png"});
    const char* kinds[] = {"png", "jpg", "gif", "bmp", "tiff", "webp", "heic", "avif", "jp2", "ppm"};
    for (const char* kind : kinds) {
        std::string path = dir / (std::string("picture.") + kind);
        mustRun("convert", {dir / "source.png", path});
        // Halving 300x200 gives 150x100 and a red area of 50x50. The first patch ends at 45,
        // inside the red, and the second starts at x 100, clear of it.
        std::optional<cv::Mat> picture = media::thumbnail(path, 150);
        ASSERT_TRUE(picture.has_value()) << kind;
        EXPECT_EQ(picture->size(), cv::Size(150, 100)) << kind;
        EXPECT_TRUE(isRed(meanOf(*picture, 5, 5, 40, 40))) << kind;
        EXPECT_FALSE(isRed(meanOf(*picture, 100, 55, 40, 40))) << kind;
    }
    // The content decides, not the name.
    mustRun("convert", {dir / "source.png", "heic:" + dir / "phone.jpg"});
    EXPECT_EQ(media::thumbnail(dir / "phone.jpg", 0)->size(), cv::Size(300, 200));
}

TEST(Pictures, UnreadablePicturesGiveNothingAndPrintNothing) {
    TempDir dir;
    mustRun("convert", {"-size", "640x480", "plasma:", dir / "whole.jpg"});
    std::string jpeg = testing_support::readFile(dir / "whole.jpg");
    // A third of the file keeps the headers but loses most of the picture data.
    testing_support::writeFile(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 3));
    testing_support::writeFile(dir / "empty.png", "");
    testing_support::writeFile(dir / "notes.jpg", "not a picture at all\n");
    testing_support::writeFile(dir / "plain", "x");
    // Decoding libraries may print warnings on their own, so the capture spans all the calls and
    // even the readable remains of the cut file must stay silent.
    std::string printed = media_test::stderrDuring([&] {
        for (const std::string& path : {dir / "empty.png", dir / "notes.jpg", dir / "missing.jpg",
                                        dir / "plain/under-a-file.jpg"})
            EXPECT_FALSE(media::thumbnail(path, 100).has_value()) << path;
        // A cut JPEG still shows its top rows, as viewers do.
        media::thumbnail(dir / "cut.jpg", 100);
    });
    EXPECT_EQ(printed, "");
}

TEST(Pictures, WrittenFilesReadBack) {
    TempDir dir;
    cv::Mat bgr(90, 120, CV_8UC3, cv::Scalar(0, 0, 255));
    media::writeJpeg(bgr, dir / "frame.jpg");
    cv::Mat jpeg = cv::imread(dir / "frame.jpg", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(jpeg.size(), cv::Size(120, 90));
    EXPECT_TRUE(isRed(cv::mean(jpeg)));

    // Rows 16 bytes apart, 10 used.
    std::vector<std::uint8_t> bytes(16 * 4, 99);
    // The used pixels run from 0 to 39, so a 99 in the result would show that the padding between
    // rows was taken for picture.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) bytes[y * 16 + x] = static_cast<std::uint8_t>(y * 10 + x);
    media::writeGreyPng(bytes.data(), 10, 4, 16, dir / "labels.png");
    cv::Mat grey = cv::imread(dir / "labels.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(grey.type(), CV_8UC1);
    ASSERT_EQ(grey.size(), cv::Size(10, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(grey.at<std::uint8_t>(y, x), y * 10 + x);

    // The transparent part is blue, not black: its colour must survive although its alpha is 0, so
    // the writer may neither clear nor premultiply it.
    cv::Mat bgra(20, 30, CV_8UC4, cv::Scalar(255, 0, 0, 0));
    bgra(cv::Rect(0, 0, 10, 10)).setTo(cv::Scalar(0, 255, 0, 255));
    writeCutOut(bgra, dir / "cutout.png");
    cv::Mat back = cv::imread(dir / "cutout.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC4);
    EXPECT_EQ(cv::norm(back, bgra, cv::NORM_INF), 0);
    // ImageMagick must see four channels of 8 bits each and an sRGB chunk, none of which the pixel
    // comparison would reveal.
    testing_support::Outcome kind =
        testing_support::run("identify", {"-format", "%[channels] %z %[png:sRGB]", dir / "cutout.png"});
    EXPECT_EQ(kind.out, "srgba 8 intent=0 (Perceptual Intent)");
}

// Pictures of many megabytes are compressed in bands, handed out a batch at a
// time, that must join into one valid stream: noise leaves the compressor
// nothing to shorten, and both readers check every checksum.
TEST(Pictures, LargePngsReadBackExactly) {
    TempDir dir;
    cv::Mat bgra(2300, 2000, CV_8UC4);  // 18 MB: more bands than one batch
    cv::randu(bgra, 0, 256);
    // A flat, fully transparent patch amid the noise puts data that shrinks well beside data that
    // does not.
    bgra(cv::Rect(100, 100, 500, 400)).setTo(cv::Scalar(10, 20, 30, 0));
    writeCutOut(bgra, dir / "cutout.png");
    EXPECT_EQ(cv::norm(cv::imread(dir / "cutout.png", cv::IMREAD_UNCHANGED), bgra, cv::NORM_INF), 0);
    EXPECT_EQ(testing_support::run("identify", {"-format", "%[channels] %z", dir / "cutout.png"}).out, "srgba 8");

    cv::Mat wide(1500, 2100, CV_8UC1);
    cv::randu(wide, 0, 256);
    // The view leaves out the last 100 columns, so its rows are 2000 bytes long but 2100 apart.
    // The step must be passed on, or the picture would come out skewed.
    const cv::Mat grey = wide(cv::Rect(0, 0, 2000, 1500));
    media::writeGreyPng(grey.data, grey.cols, grey.rows, grey.step, dir / "labels.png");
    EXPECT_EQ(cv::norm(cv::imread(dir / "labels.png", cv::IMREAD_UNCHANGED), grey, cv::NORM_INF), 0);
}

TEST(Pictures, WriteFailuresCarryTheSystemsText) {
    TempDir dir;
    // A plain file used as a directory makes opening any path below it fail with the same system
    // error, whatever the user's rights.
    testing_support::writeFile(dir / "plain", "x");
    cv::Mat bgra(4, 4, CV_8UC4, cv::Scalar::all(255));
    cv::Mat bgr(4, 4, CV_8UC3, cv::Scalar::all(255)), alpha(4, 4, CV_8UC1, cv::Scalar(255));
    std::uint8_t grey[16] = {};
    // Runs one write and checks the text it throws. The failure added after the call reports a
    // write that wrongly returned.
    auto expectNotADirectory = [](const std::function<void()>& write) {
        try {
            write();
            ADD_FAILURE() << "wrote under a file";
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "Not a directory");
        }
    };
    expectNotADirectory([&] { media::writeJpeg(bgra, dir / "plain/frame.jpg"); });
    expectNotADirectory([&] { media::writeGreyPng(grey, 4, 4, 4, dir / "plain/labels.png"); });
    expectNotADirectory([&] { media::writeRgbaPng(bgr, alpha, dir / "plain/cutout.png"); });
    // Here the directory is writable, so the refusal must come from the arguments: an empty
    // picture, and rows 2 bytes apart that should hold 4 pixels.
    EXPECT_THROW(media::writeJpeg(cv::Mat(), dir / "empty.jpg"), Failure);
    EXPECT_THROW(media::writeGreyPng(grey, 4, 4, 2, dir / "narrow.png"), Failure);
}

// A picture and its alpha kept apart make the file of the picture with the
// alpha as its fourth channel, whatever pieces the sink is handed.
TEST(Pictures, CutOutPngHoldsThePictureWithItsAlpha) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(37, 23), cv::Size(700, 3)}) {
        cv::Mat bgr(size, CV_8UC3), alpha(size, CV_8UC1), bgra;
        cv::randu(bgr, 0, 256);
        cv::randu(alpha, 0, 256);
        const cv::Mat parts[] = {bgr, alpha};
        // mixChannels does not allocate its output, so it has to exist first. Input channels are
        // numbered across both parts: 0 to 2 are the colours and 3 is the alpha, each copied to
        // the same number in the result.
        bgra.create(size, CV_8UC4);
        const int fromTo[] = {0, 0, 1, 1, 2, 2, 3, 3};
        cv::mixChannels(parts, 2, &bgra, 1, fromTo, 4);
        std::vector<std::uint8_t> file;
        // The encoder may call the sink any number of times. The pieces joined in the order they
        // arrive must form the whole file.
        media::encodePng(bgr, alpha, [&](std::span<const std::uint8_t> piece) {
            file.insert(file.end(), piece.begin(), piece.end());
        });
        EXPECT_EQ(cv::norm(cv::imdecode(file, cv::IMREAD_UNCHANGED), bgra, cv::NORM_INF), 0) << size;
    }
    const auto ignored = [](std::span<const std::uint8_t>) {};
    // An alpha one column wider than the picture is refused, and so is a three-channel picture
    // passed without an alpha.
    EXPECT_THROW(media::encodePng(cv::Mat(4, 4, CV_8UC3), cv::Mat(4, 5, CV_8UC1), ignored), Failure);
    EXPECT_THROW(media::encodePng(cv::Mat(4, 4, CV_8UC3), ignored), Failure);
}
