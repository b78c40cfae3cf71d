/*
 * Makes small media files with ffmpeg in a temporary folder and checks what Asset answers about
 * their video track and duration. The good files cover picture with sound, sound alone and sound
 * with a cover picture. The last test goes through empty, cut, missing and non-media files, and
 * expects a Failure from each question rather than from the constructor.
 */
#include "platform/media/asset.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/system/failure.h"
#include "tests/platform/media/clips.h"
#include "tests/support/temp_dir.h"

using media_test::ffmpeg;
using testing_support::TempDir;

TEST(Asset, VideoTrackSizeAndDuration) {
    TempDir dir;
    // The sound runs half a second longer than the picture, so the duration shows which track it
    // was taken from.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=2.5", "-c:v", "libx264", "-c:a", "aac", dir / "clip.mov"});
    media::Asset asset(dir / "clip.mov");
    ASSERT_TRUE(asset.videoTrack().has_value());
    EXPECT_EQ(asset.videoTrack()->width, 320);
    EXPECT_EQ(asset.videoTrack()->height, 180);
    EXPECT_EQ(asset.videoTrack()->transform, media::Transform{});
    // The longer audio track makes the file's duration.
    EXPECT_NEAR(asset.duration(), 2.5, 0.05);
}

TEST(Asset, AudioOnlyHasNoVideoTrack) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", dir / "voice.m4a"});
    media::Asset asset(dir / "voice.m4a");
    EXPECT_FALSE(asset.videoTrack().has_value());
    EXPECT_NEAR(asset.duration(), 1.0, 0.05);
}

TEST(Asset, CoverArtIsNoVideoTrack) {
    TempDir dir;
    ffmpeg({"-f", "lavfi", "-i", "color=red:size=64x64", "-frames:v", "1", dir / "cover.png"});
    // The picture is stored as a real video stream marked attached_pic, so looking for a stream of
    // type video is not enough to pass.
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-i", dir / "cover.png", "-map", "0", "-map", "1", "-c:a",
            "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic", dir / "song.mp3"});
    EXPECT_FALSE(media::Asset(dir / "song.mp3").videoTrack().has_value());
}

// Files that cannot be read fail every question with FFmpeg's own text, and
// nothing reaches stderr.
TEST(Asset, UnreadableFilesFailWithTheLibrarysText) {
    TempDir dir;
    testing_support::writeFile(dir / "empty.mov", "");
    testing_support::writeFile(dir / "notes.mov", "these are words, not a movie\n");
    // A regular file that a path below uses as a folder, which makes the system answer "Not a
    // directory".
    testing_support::writeFile(dir / "plain", "x");
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:duration=1", "-c:v", "libx264", dir / "whole.mov"});
    // Without its index at the end ("moov atom not found").
    std::string whole = testing_support::readFile(dir / "whole.mov");
    // Half the bytes keep the start of the file, so it still looks like a movie until the index is
    // sought.
    testing_support::writeFile(dir / "cut.mov", whole.substr(0, whole.size() / 2));

    struct Case {
        std::string path, message;
    } cases[] = {
        {dir / "empty.mov", "Invalid data found when processing input"},
        {dir / "notes.mov", "Invalid data found when processing input"},
        {dir / "cut.mov", "Invalid data found when processing input"},
        {dir / "missing.mov", "No such file or directory"},
        {dir / "plain/under-a-file.mov", "Not a directory"},
    };
    for (const Case& c : cases) {
        // Built outside the try block: constructing an asset on a bad path must not throw, since
        // the error belongs to the questions asked later.
        media::Asset asset(c.path);
        std::string printed = media_test::stderrDuring([&] {
            try {
                asset.videoTrack();
                ADD_FAILURE() << c.path << " opened";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.what(), c.message) << c.path;
                EXPECT_EQ(failure.domain(), "media");
            }
            // Asked after videoTrack() has already failed, so a failed first attempt must not
            // leave an asset that answers as if it were open.
            EXPECT_THROW(asset.duration(), Failure) << c.path;
        });
        EXPECT_EQ(printed, "") << c.path;
    }
}
