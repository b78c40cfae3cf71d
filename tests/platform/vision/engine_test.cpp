/*
 * Runs the shared vision engine on photos, a video frame, a drawn screen and blank pictures, and
 * checks its answers at known places. A test loads a picture, passes it with an orientation to the
 * engine, then samples the resulting labels and masks at points given as fractions of the picture.
 * Those points count y from the top, while the engine's boxes count y from the bottom, so
 * comparisons between the two flip y with 1 - y. Thresholds are loose on purpose: they tell
 * subject from background without fixing exact model output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/segmentation/labels.h"
#include "platform/vision/engine.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

// The real engine on real photos that setup installs.
namespace {

using testing_support::testdata;

// A googletest ASSERT needs a function returning void, so a missing file is only recorded here:
// the caller carries on with an empty picture.
cv::Mat picture(const std::string& name) {
    cv::Mat image = cv::imread(testdata(name), cv::IMREAD_COLOR);
    EXPECT_FALSE(image.empty()) << "missing test media " << name << ": run ./setup";
    return image;
}

// Points (top-left origin) on the three subjects of darknet's person.jpg.
const Matte::Point onDog{0.2, 0.7}, onPerson{0.37, 0.5}, onHorse{0.75, 0.45};

// Gives -1 when the point meets no label or several, so callers test for a label above 0, which
// rejects both that and background.
int labelAt(const vision::InstanceObservation& observation, Matte::Point point) {
    Matte::LabelSet labels = Matte::labelsAt(Matte::grid(observation.instanceMask()), {point});
    return labels.size() == 1 ? *labels.begin() : -1;
}

// Takes a one-channel 8-bit mask and fractions below 1: on 200 columns x = 0.75 reads column 150,
// while x = 1 would read column 200, past the end.
uchar valueAt(const cv::Mat& mask, Matte::Point point) {
    return mask.at<uchar>(static_cast<int>(point.y * mask.rows), static_cast<int>(point.x * mask.cols));
}

TEST(Engine, PersonDogAndHorseAreThreeInstancesPickedApart) {
    cv::Mat photo = picture("person.jpg");
    auto observation = vision::engine().foregroundInstances(photo, 1);
    ASSERT_TRUE(observation);
    // Labels run from 1 without gaps, so three subjects give exactly 1, 2, 3.
    EXPECT_EQ(observation->allInstances(), (std::vector<int>{1, 2, 3}));
    int dog = labelAt(*observation, onDog), person = labelAt(*observation, onPerson),
        horse = labelAt(*observation, onHorse);
    EXPECT_GT(dog, 0);
    EXPECT_GT(person, 0);
    EXPECT_GT(horse, 0);
    EXPECT_NE(dog, person);
    EXPECT_NE(dog, horse);
    EXPECT_NE(person, horse);

    // The mask comes back at the photo's size, whatever size the label map has, so the same
    // fractional points serve for both.
    cv::Mat dogMask = observation->scaledMask({dog});
    ASSERT_EQ(dogMask.size(), photo.size());
    EXPECT_EQ(dogMask.type(), CV_8UC1);
    // The gap between 200 and 30 leaves out half-bright values: a point must be clearly in or
    // clearly out.
    EXPECT_GT(valueAt(dogMask, onDog), 200);
    EXPECT_LT(valueAt(dogMask, onPerson), 30);
    EXPECT_LT(valueAt(dogMask, onHorse), 30);
    EXPECT_LT(valueAt(dogMask, {0.5, 0.05}), 30);  // sky

    cv::Mat personMask = observation->scaledMask({person});
    EXPECT_GT(valueAt(personMask, onPerson), 200);
    EXPECT_LT(valueAt(personMask, onDog), 30);
}

// Three people side by side are one salient region; the detector's person
// boxes part it into one instance each.
TEST(Engine, TouchingPeopleAreSeparateInstances) {
    auto observation = vision::engine().foregroundInstances(picture("group1.jpg"), 1);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->allInstances().size(), 3u);
    const Matte::Point faces[] = {{0.26, 0.38}, {0.49, 0.43}, {0.84, 0.23}};
    // One comparison covers two failures: a face on no instance adds -1 or 0, and two faces on one
    // instance leave the set short.
    std::set<int> labels;
    for (const Matte::Point& face : faces) labels.insert(labelAt(*observation, face));
    EXPECT_EQ(labels, (std::set<int>{1, 2, 3}));
}

// Subjects a person would point at in busy real scenes: each point picks an
// instance of its own whose mask holds that subject and none of the others.
TEST(Engine, PointsOnRealSubjectsPickEachAlone) {
    struct Case {
        const char* file;
        // Its sign also chooses how the picture is loaded below.
        double second;  // a moment of a video; negative for a photo
        std::vector<Matte::Point> subjects;
    };
    const Case cases[] = {
        {"person.jpg", -1, {onDog, onPerson, onHorse}},
        {"kite.jpg", -1, {{0.103, 0.75}, {0.18, 0.85}}},  // the two people walking in the surf
        {"vtest.avi", 5, {{0.501, 0.382}, {0.581, 0.347}, {0.681, 0.443}, {0.738, 0.434}, {0.901, 0.521}}},
    };
    testing_support::TempDir folder;
    for (const Case& c : cases) {
        cv::Mat photo;
        if (c.second < 0) {
            photo = picture(c.file);
        } else {
            // The name is the same for any video case, so ffmpeg needs -y to overwrite an earlier
            // frame. Its -nostdin keeps it from reading the test's own input.
            std::string frame = folder / "frame.png";
            // With -ss ahead of -i, ffmpeg seeks in the input first, then writes the single frame
            // found there.
            testing_support::mustRun("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", std::to_string(c.second), "-i",
                                                testing_support::testdata(c.file), "-frames:v", "1", frame});
            photo = cv::imread(frame, cv::IMREAD_COLOR);
        }
        auto observation = vision::engine().foregroundInstances(photo, 1);
        ASSERT_TRUE(observation) << c.file << ": no subject found";
        std::set<int> labels;
        for (const Matte::Point& subject : c.subjects) {
            int label = labelAt(*observation, subject);
            ASSERT_GT(label, 0) << c.file << " at " << subject.x << "," << subject.y;
            labels.insert(label);
            // Built from the one label picked, so brightness at another subject means the two were
            // merged or the mask spills over.
            cv::Mat mask = observation->scaledMask({label});
            EXPECT_GT(valueAt(mask, subject), 128) << c.file << " at " << subject.x << "," << subject.y;
            for (const Matte::Point& other : c.subjects) {
                // Subjects are told apart by their coordinates, so two entries of one case must
                // not share a point.
                if (other.x == subject.x && other.y == subject.y) continue;
                // Looser than the 30 asked of person.jpg above, as subjects here are smaller and
                // closer together.
                EXPECT_LT(valueAt(mask, other), 64)
                    << c.file << ": " << subject.x << "," << subject.y << " takes in " << other.x << "," << other.y;
            }
        }
        // The set drops duplicates, so it is as large as the list only if no two points picked the
        // same label.
        EXPECT_EQ(labels.size(), c.subjects.size()) << c.file << ": two subjects share an instance";
    }
}

// The subject path's whole foreground, on pictures fitted as the video modes
// fit frames: the same subject matte as the instances' union, and most of
// each instance a point picks still in it, whether the objects touch (the dog
// before the bicycle, the horses) or stand apart (the people in the surf of
// kite.jpg).
TEST(Engine, WholeForegroundIsTheInstancesUnion) {
    struct Case {
        const char* file;
        std::vector<Matte::Point> subjects;
    };
    const Case cases[] = {
        {"person.jpg", {onDog, onPerson, onHorse}},
        {"kite.jpg", {{0.103, 0.75}, {0.18, 0.85}}},
        {"dog.jpg", {{0.28, 0.65}, {0.55, 0.37}}},
        {"horses.jpg", {{0.2, 0.55}, {0.45, 0.5}, {0.65, 0.52}}},
    };
    for (const Case& c : cases) {
        cv::Mat photo = picture(c.file), frame;
        // Limits the longer side to 960 and never enlarges: 1920x1080 gets 0.5 and becomes
        // 960x540, while 640x480 would give 1.5 and stays at 1.
        double scale = std::min(1.0, 960.0 / std::max(photo.cols, photo.rows));
        cv::resize(photo, frame, cv::Size(), scale, scale, cv::INTER_AREA);
        auto instances = vision::engine().foregroundInstances(frame, 1);
        auto whole = vision::engine().wholeForeground(frame, 1);
        ASSERT_TRUE(instances && whole) << c.file << ": no subject found";
        // Asks for a mask of all labels at once and cuts it at the middle, which gives 0 or 255
        // per pixel, ready for the bitwise operations below.
        const auto unionOf = [](const vision::InstanceObservation& observation) {
            const std::vector<int>& all = observation.allInstances();
            return observation.scaledMask(std::set<int>(all.begin(), all.end())) > 127;
        };
        cv::Mat expected = unionOf(*instances), found = unionOf(*whole);
        // The masks are combined pixel by pixel further down, which OpenCV refuses for unequal
        // sizes.
        ASSERT_EQ(found.size(), frame.size()) << c.file;
        cv::Mat labels;
        // Nearest-neighbour keeps labels whole: blending between labels 1 and 3 would invent a 2,
        // another instance.
        cv::resize(instances->instanceMask(), labels, frame.size(), 0, 0, cv::INTER_NEAREST);
        for (const Matte::Point& subject : c.subjects) {
            int label = labelAt(*instances, subject);
            ASSERT_GT(label, 0) << c.file << " at " << subject.x << "," << subject.y;
            cv::Mat instance = labels == label;
            // Measures each picked instance by itself, because a small one could vanish from the
            // whole foreground and hardly change the overall overlap below.
            EXPECT_GT(cv::countNonZero(instance & found), cv::countNonZero(instance) / 2)
                << c.file << " at " << subject.x << "," << subject.y;
        }
        // Intersection over union: if 1000 pixels are expected and 800 of them are found with 100
        // others, it is 800 / 1100, about 0.73, and fails. Both lost and added area lower it.
        double overlap = static_cast<double>(cv::countNonZero(expected & found)) / cv::countNonZero(expected | found);
        EXPECT_GT(overlap, 0.75) << c.file;
    }
}

// Passes a turned picture with its orientation and expects masks and boxes in the coordinates of
// the upright one, so the points for person.jpg hold unchanged.
TEST(Engine, ResultsLieInTheUprightPicture) {
    cv::Mat upright = picture("person.jpg"), stored;
    // Stored turned left; orientation 6 turns it right, upright again.
    cv::rotate(upright, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    auto observation = vision::engine().foregroundInstances(stored, 6);
    ASSERT_TRUE(observation);
    int dog = labelAt(*observation, onDog);
    ASSERT_GT(dog, 0);
    cv::Mat mask = observation->scaledMask({dog});
    // The stored picture has its sides swapped, so an equal size shows that the mask was turned as
    // well.
    EXPECT_EQ(mask.size(), upright.size());
    EXPECT_GT(valueAt(mask, onDog), 200);

    std::vector<vision::Rect> humans = vision::engine().humans(stored, 6);
    ASSERT_EQ(humans.size(), 1u);
    // The person stands upright left of the middle: a tall box, origin at the lower left.
    EXPECT_GT(humans[0].height, humans[0].width);
    // Together these four checks put the person's point inside the box. Only y is flipped, and for
    // this point's y of 0.5 the flipped value is 0.5 too.
    EXPECT_LT(humans[0].x, onPerson.x);
    EXPECT_GT(humans[0].x + humans[0].width, onPerson.x);
    EXPECT_LT(humans[0].y, 1 - onPerson.y);
    EXPECT_GT(humans[0].maxY(), 1 - onPerson.y);
}

TEST(Engine, GroupPhotosGiveTheirFaces) {
    struct Case {
        const char* name;
        size_t faces;
    };
    for (const Case& c : {Case{"group1.jpg", 3}, Case{"group4.jpg", 4}, Case{"group5.jpg", 5}}) {
        cv::Mat photo = picture(c.name);
        std::vector<vision::Rect> faces = vision::engine().faces(photo, 1);
        EXPECT_EQ(faces.size(), c.faces) << c.name;
        for (size_t i = 0; i < faces.size(); ++i) {
            const vision::Rect& face = faces[i];
            // Widths are fractions of the picture, which bounds a face between 3 and 30 percent of
            // its width.
            EXPECT_GT(face.width, 0.03) << c.name;
            EXPECT_LT(face.width, 0.3) << c.name;
            EXPECT_GE(face.y, 0.0) << c.name;
            EXPECT_LE(face.maxY(), 1.0) << c.name;
            // Width and height are fractions of different sides, so they are turned into pixels
            // first: 0.15 by 0.2 on a 640x480 photo is 96 by 96, an aspect of 1.
            double aspect = face.width * photo.cols / (face.height * photo.rows);
            EXPECT_NEAR(aspect, 1.0, 0.3) << c.name << ": a face box is about square";
            // Looking only at earlier faces compares each pair once and never a face with itself.
            for (size_t j = 0; j < i; ++j) {
                // Two boxes are apart when one ends before the other starts on either axis. Boxes
                // that merely touch count as apart.
                bool apart = faces[j].x >= face.x + face.width || face.x >= faces[j].x + faces[j].width ||
                             faces[j].y >= face.maxY() || face.y >= faces[j].maxY();
                EXPECT_TRUE(apart) << c.name << ": one face found twice";
            }
        }
    }
}

TEST(Engine, ClassifiesWithCocoIdentifiers) {
    std::vector<vision::Classification> tags = vision::engine().classify(picture("person.jpg"), 1);
    // An identifier that was not returned counts as 0, so a missing "person" fails its check and a
    // missing "laptop" passes.
    auto confidence = [&](const std::string& id) {
        for (const vision::Classification& tag : tags)
            if (tag.identifier == id) return tag.confidence;
        return 0.0f;
    };
    EXPECT_GE(confidence("person"), 0.3f);
    EXPECT_GE(confidence("dog"), 0.3f);
    EXPECT_GE(confidence("horse"), 0.3f);
    EXPECT_LT(confidence("laptop"), 0.3f);
}

// The portrait's face must be person; its upper corners (the room) must not.
TEST(Engine, PersonMaskCoversThePortraitAtEveryQuality) {
    cv::Mat portrait = picture("portrait.jpg");
    std::vector<vision::Rect> faces = vision::engine().faces(portrait, 1);
    // The face box found here places the sample area below, so any other count ends the test.
    ASSERT_EQ(faces.size(), 1u);
    const vision::Rect& face = faces[0];
    // The middle half of the face box, away from hair and background at its edges. With y 0.5 and
    // height 0.2, the top is 1 - 0.7 + 0.05 = 0.35, so on 1000 rows it covers rows 350 to 449.
    cv::Rect faceCore(static_cast<int>((face.x + face.width / 4) * portrait.cols),
                      static_cast<int>((1 - face.maxY() + face.height / 4) * portrait.rows),
                      static_cast<int>(face.width / 2 * portrait.cols), static_cast<int>(face.height / 2 * portrait.rows));
    cv::Rect corners[] = {cv::Rect(0, 0, portrait.cols / 6, portrait.rows / 6),
                          cv::Rect(portrait.cols * 5 / 6, 0, portrait.cols / 6, portrait.rows / 6)};
    for (vision::Quality quality : {vision::Quality::fast, vision::Quality::balanced, vision::Quality::accurate}) {
        // One segmenter serves both frames of a quality, so anything it carries from frame to
        // frame is in play when the second mask is checked.
        auto segmenter = vision::engine().personSegmenter(quality);
        cv::Mat mask;
        for (int frame = 0; frame < 2; ++frame) mask = segmenter->mask(portrait, 1);  // steadied quality
        ASSERT_EQ(mask.size(), portrait.size());
        ASSERT_EQ(mask.type(), CV_8UC1);
        EXPECT_GT(cv::mean(mask(faceCore))[0], 230) << static_cast<int>(quality);
        for (const cv::Rect& corner : corners) EXPECT_LT(cv::mean(mask(corner))[0], 25) << static_cast<int>(quality);
        // The share of person pixels must lie between 30 and 75 percent, which rules out a mask
        // that is nearly empty or nearly full.
        double covered = cv::countNonZero(mask > 128) / static_cast<double>(mask.total());
        EXPECT_GT(covered, 0.3);
        EXPECT_LT(covered, 0.75);
    }
}

TEST(Engine, NoPersonInALandscapeWithAnimals) {
    cv::Mat landscape = picture("giraffe.jpg");
    EXPECT_TRUE(vision::engine().humans(landscape, 1).empty());
    EXPECT_TRUE(vision::engine().faces(landscape, 1).empty());
    // A control: without it, a detector that finds nobody anywhere would pass this test.
    EXPECT_FALSE(vision::engine().humans(picture("person.jpg"), 1).empty());
}

TEST(Engine, DegeneratePicturesGiveEmptyAnswers) {
    // Covers an empty picture, single pixels, a strip three rows high and flat black and white,
    // with one, three and four channels among them.
    const cv::Mat pictures[] = {
        cv::Mat(),
        cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 255, 255)),
        cv::Mat(1, 1, CV_8UC4, cv::Scalar(0, 0, 0, 255)),
        cv::Mat(3, 200, CV_8UC1, cv::Scalar(128)),
        cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 0, 0)),
        cv::Mat(120, 160, CV_8UC3, cv::Scalar(255, 255, 255)),
    };
    vision::Engine& engine = vision::engine();
    for (const cv::Mat& p : pictures) {
        std::string what = std::to_string(p.cols) + "x" + std::to_string(p.rows);
        // Orientation 6 swaps the sides, so the strip is also handled as a tall, narrow picture.
        for (int orientation : {1, 6}) {
            EXPECT_FALSE(engine.foregroundInstances(p, orientation)) << what;
            EXPECT_TRUE(engine.humans(p, orientation).empty()) << what;
            EXPECT_TRUE(engine.faces(p, orientation).empty()) << what;
            EXPECT_TRUE(engine.text(p, orientation, false).empty()) << what;
            // Classification may return tags for a blank picture, but none may reach 0.3, the
            // level the person.jpg test asks of real subjects.
            for (const vision::Classification& tag : engine.classify(p, orientation))
                EXPECT_LT(tag.confidence, 0.3f) << what << " " << tag.identifier;
            cv::Mat person = engine.personSegmenter(vision::Quality::balanced)->mask(p, orientation);
            // A mask is expected for any picture that has pixels, even a single one; only an empty
            // picture gives an empty mask.
            EXPECT_EQ(person.empty(), p.empty()) << what;
            if (!person.empty()) {
                EXPECT_LT(cv::mean(person)[0], 25) << what;
            }
        }
    }
}

// A screen: a light page with normal text, a dark-mode panel and an
// 11-pixel interface label.
struct DrawnLine {
    std::string text;
    int x, baseline;  // pixels
};
// The positions are repeated by hand in the -annotate arguments of renderScreen, so change both
// together.
const DrawnLine drawn[] = {
    {"Quarterly results for the northern region", 80, 120},
    {"Dark mode editor shows light text", 1000, 420},
    {"Settings Profile Notifications Sign out", 80, 800},
};

std::string renderScreen(const testing_support::TempDir& folder) {
    std::string path = folder / "screen.png";
    // ImageMagick works through these in order, and a -fill or -pointsize holds until the next
    // one. The dark panel must be drawn before its light text, or it would cover it.
    testing_support::mustRun(
        "convert", {"-size", "1920x1080", "xc:white", "-font", "DejaVu-Sans", "-fill", "black", "-pointsize", "30",
                    "-annotate", "+80+120", drawn[0].text, "-fill", "#1e1e1e", "-draw", "rectangle 960,300 1900,700",
                    "-fill", "#d4d4d4", "-pointsize", "26", "-annotate", "+1000+420", drawn[1].text, "-fill", "#333333",
                    "-pointsize", "11", "-annotate", "+80+800", drawn[2].text, path});
    return path;
}

TEST(Engine, ReadsScreenTextWithBoxesWhereItIs) {
    // Must outlive the read on the next line, since the screen is written into this folder.
    testing_support::TempDir folder;
    cv::Mat screen = cv::imread(renderScreen(folder), cv::IMREAD_COLOR);
    ASSERT_FALSE(screen.empty());
    for (bool correction : {false, true}) {
        std::vector<vision::TextLine> lines = vision::engine().text(screen, 1, correction);
        for (const DrawnLine& expected : drawn) {
            // Only an exact match counts, so one wrong character or a line split in two fails,
            // with correction on or off.
            auto found = std::find_if(lines.begin(), lines.end(),
                                      [&](const vision::TextLine& line) { return line.text == expected.text; });
            ASSERT_NE(found, lines.end()) << "not read: " << expected.text << " (correction " << correction << ")";
            const vision::TextLine& line = *found;
            EXPECT_GT(line.confidence, 0.6f);
            EXPECT_NEAR(line.box.x * screen.cols, expected.x, 6) << expected.text;
            // Flips the box to pixel rows from the top. On 1080 rows, a box from y 0.88 to 0.91
            // gives top 97.2 and bottom 129.6, which fits the baseline at 120.
            double top = (1 - line.box.maxY()) * screen.rows, bottom = (1 - line.box.y) * screen.rows;
            EXPECT_LT(top, expected.baseline) << expected.text;
            // Allows the box to end up to 3 pixels above the baseline; the limit of 40 below stops
            // it from spanning neighbouring lines.
            EXPECT_GT(bottom, expected.baseline - 3) << expected.text;
            EXPECT_LT(bottom - top, 40) << expected.text;

            // Each word's box lies in the line, left to right.
            double previousRight = 0;
            // Steps from word to word over single spaces. The last word ends at the text's size,
            // so start then passes it and the loop stops.
            for (size_t start = 0; start < line.text.size();) {
                size_t end = line.text.find(' ', start);
                if (end == std::string::npos) end = line.text.size();
                // The offsets are bytes in the line's text, with end one past the word's last
                // character.
                std::optional<vision::Rect> word = vision::boxOf(line, start, end);
                ASSERT_TRUE(word) << line.text.substr(start, end - start);
                // Words may touch but not overlap; 1e-9 only absorbs rounding.
                EXPECT_GE(word->x, previousRight - 1e-9);
                EXPECT_GE(word->y, line.box.y - 1e-9);
                EXPECT_LE(word->maxY(), line.box.maxY() + 1e-9);
                previousRight = word->x + word->width;
                start = end + 1;
            }
        }
    }
}

}  // namespace

// People small in a wide shot (OpenCV's walking sample): each detected person
// is mostly bright, the yard around them dark.
TEST(Engine, PersonMaskFindsSmallPeopleInAWideShot) {
    testing_support::TempDir dir;
    testing_support::mustRun("ffmpeg", {"-v", "error", "-i", testdata("vtest.avi"), "-frames:v", "1", dir / "frame.png"});
    cv::Mat frame = cv::imread(dir / "frame.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(frame.empty());
    std::vector<vision::Rect> humans = vision::engine().humans(frame, 1);
    // With no people found, the loop over boxes would check nothing and pass.
    ASSERT_GE(humans.size(), 2u);
    // Starts as the whole frame; the loop below clears the surroundings of each person, leaving
    // the area where no person is expected.
    cv::Mat outside(frame.size(), CV_8U, cv::Scalar(255));
    std::vector<cv::Rect> boxes;
    for (const vision::Rect& h : humans) {
        cv::Rect box(static_cast<int>(h.x * frame.cols), static_cast<int>((1 - h.maxY()) * frame.rows),
                     static_cast<int>(h.width * frame.cols), static_cast<int>(h.height * frame.rows));
        boxes.push_back(box);
        // Widens the cleared area by a quarter of the width and an eighth of the height on each
        // side: a 40x120 box clears 60x150. Soft edges next to a person then do not count as
        // strays.
        int mx = box.width / 4, my = box.height / 8;
        // Clipped to the frame, because OpenCV throws on a region that reaches outside the
        // picture.
        outside(cv::Rect(box.x - mx, box.y - my, box.width + 2 * mx, box.height + 2 * my) &
                cv::Rect(0, 0, frame.cols, frame.rows)) = 0;
    }
    for (vision::Quality quality : {vision::Quality::fast, vision::Quality::balanced, vision::Quality::accurate}) {
        cv::Mat mask = vision::engine().personSegmenter(quality)->mask(frame, 1);
        ASSERT_EQ(mask.size(), frame.size());
        for (const cv::Rect& box : boxes) {
            // A standing person fills only part of their box, so 30 percent bright is enough.
            double bright = cv::countNonZero(mask(box) > 128) / static_cast<double>(box.area());
            EXPECT_GT(bright, 0.3) << static_cast<int>(quality) << " box at " << box.x << "," << box.y;
        }
        // The share of the yard wrongly marked as person, relative to the yard's own area, so the
        // 1 percent limit does not depend on how many people were found.
        double strays = cv::countNonZero((mask > 128) & outside) / static_cast<double>(cv::countNonZero(outside));
        EXPECT_LT(strays, 0.01) << static_cast<int>(quality);
    }
}
