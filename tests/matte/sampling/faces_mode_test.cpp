// The faces mode end to end: exact boxes from the colour-field engine, a real
// face with the real one, and bad input.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using testing_support::lines;
using testing_support::mustRun;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::testdata;
using testing_support::tool;

TEST(FacesMode, TheLargestFaceAtEveryStep) {
    TempDir dir;
    // Yellow fields are faces to the colour-field engine: a small one all the
    // time but for the frames near 0.5 s, a larger one as well near 1 s. A
    // picture may come from anywhere within a quarter second of its moment.
    mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=white:s=640x360:r=25:d=2",
                       "-vf",
                       "drawbox=x=64:y=36:w=64:h=72:color=yellow:t=fill:enable='not(between(t,0.26,0.74))',"
                       "drawbox=x=320:y=180:w=160:h=144:color=yellow:t=fill:enable='between(t,0.76,1.24)'",
                       "-c:v", "libx264", "-pix_fmt", "yuv420p", dir / "faces.mp4"});
    // Two seconds in steps of 0.5 give the moments 0, 0.5, 1 and 1.5. Each progress line shows the
    // share done before its moment, so 1.000 never appears and done follows 0.750.
    Outcome outcome = run(tool("vantry-matte-scripted"), {"faces", dir / "faces.mp4", dir / "faces.json", "0.5"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "progress 0.000\nprogress 0.250\nprogress 0.500\nprogress 0.750\ndone " +
                               (dir / "faces.json") + "\n");
    nlohmann::json records = nlohmann::json::parse(readFile(dir / "faces.json"));
    // Four moments but three records: at 0.5 s there is no field, and a moment without a face
    // leaves no entry.
    ASSERT_EQ(records.size(), 3u) << records.dump();
    // The records hold centres as shares of the picture, measured from the top left. The small
    // field spans 64 to 128 across and 36 to 108 down, so its centre is 96/640 and 72/360. At 1 s
    // both fields are there and the larger, 160 by 144, wins with its centre at 400 and 252.
    const struct {
        double t, x, y, w, h;
    } expected[] = {
        {0, 96 / 640.0, 72 / 360.0, 64 / 640.0, 72 / 360.0},
        {1, 400 / 640.0, 252 / 360.0, 160 / 640.0, 144 / 360.0},
        {1.5, 96 / 640.0, 72 / 360.0, 64 / 640.0, 72 / 360.0},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        // The time is the moment asked for, not that of the picture used, so it is compared
        // exactly; the box gets a small tolerance for blurred edges.
        EXPECT_EQ(records[i]["t"].get<double>(), expected[i].t);
        EXPECT_NEAR(records[i]["x"].get<double>(), expected[i].x, 0.01) << i;
        EXPECT_NEAR(records[i]["y"].get<double>(), expected[i].y, 0.01) << i;
        EXPECT_NEAR(records[i]["w"].get<double>(), expected[i].w, 0.01) << i;
        EXPECT_NEAR(records[i]["h"].get<double>(), expected[i].h, 0.01) << i;
    }
}

TEST(FacesMode, ARealFace) {
    TempDir dir;
    mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-loop", "1", "-i", testdata("portrait.jpg"), "-t", "1",
                       "-r", "25", "-vf", "scale=480:720", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       dir / "portrait.mp4"});
    // The tool inherits this folder, so the relative names below resolve in it. The setting holds
    // for the whole test process.
    std::filesystem::current_path(dir.path());
    Outcome outcome = run(tool("vantry-matte"), {"faces", "portrait.mp4", "faces.json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Although the output was given as a relative name, the done line has to show the full path.
    EXPECT_EQ(lines(outcome.out).back(), "done " + (dir / "faces.json"));
    nlohmann::json records = nlohmann::json::parse(readFile(dir / "faces.json"));
    // Without a step argument the default of 0.25 applies, which gives four moments in one second,
    // and the face must be found at each.
    ASSERT_EQ(records.size(), 4u) << records.dump();
    for (const auto& record : records) {
        // Wide bounds, since the real engine's box is not known exactly: a face of reasonable
        // size, near the middle and not at the bottom.
        EXPECT_GT(record["w"].get<double>(), 0.1);
        EXPECT_GT(record["x"].get<double>(), 0.2);
        EXPECT_LT(record["x"].get<double>(), 0.8);
        EXPECT_LT(record["y"].get<double>(), 0.7);
    }
}

TEST(FacesMode, BadInput) {
    TempDir dir;
    mustRun("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                       "aac", dir / "audio.m4a"});
    // A file with sound only is no error: it has moments but no pictures, so the result is an
    // empty list.
    Outcome audio = run(tool("vantry-matte"), {"faces", dir / "audio.m4a", dir / "audio.json"});
    EXPECT_EQ(audio.status, 0) << audio.err;
    EXPECT_EQ(readFile(dir / "audio.json"), "[]");
    EXPECT_EQ(lines(audio.out).front(), "progress 0.000");

    testing_support::writeFile(dir / "old.json", "old");
    // A missing input has to fail before the output is touched, so the old file keeps its content
    // and no progress is printed.
    Outcome missing = run(tool("vantry-matte"), {"faces", dir / "missing.mp4", dir / "old.json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(readFile(dir / "old.json"), "old");

    // The file is written once, at the end: a path that cannot be written fails then.
    testing_support::writeFile(dir / "file", "");
    Outcome unwritable = run(tool("vantry-matte"), {"faces", dir / "audio.m4a", dir / "file/faces.json", "0.5"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "Not a directory\n");
    // Both moments of the one-second file are worked through before the write fails, and no done
    // line follows.
    EXPECT_EQ(unwritable.out, "progress 0.000\nprogress 0.500\n");
}
