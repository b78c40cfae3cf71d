/*
 * Runs the mask functions against a fake vision engine and checks both what they return and what
 * they ask of it. Answers and request records live in one global script, which the engine and its
 * observations read at each call, so a test can change the outcome between two calls. The fixture
 * resets it before each test. Because vision::engine() is defined here, the test program must not
 * link another definition of it.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "matte/segmentation/masks.h"
#include "platform/system/failure.h"

// A scripted engine: what the analysis finds, whether it fails, and what was asked.
namespace {

struct Script {
    bool fails = false;
    std::vector<int> instances;  // labels present; none gives no observation
    std::vector<vision::Rect> humans, faces;
    int analyses = 0, wholeAnalyses = 0;  // foregroundInstances, wholeForeground
    std::vector<std::set<int>> maskRequests;
};
Script script;

void failIfScripted() {
    if (script.fails) throw Failure("the analysis failed", "vision", 2);
}

class ScriptedObservation : public vision::InstanceObservation {
public:
    const cv::Mat& instanceMask() const override { return mask_; }
    // Returns the script's own list, so changing script.instances also changes observations
    // already handed out.
    const std::vector<int>& allInstances() const override { return script.instances; }
    cv::Mat scaledMask(const std::set<int>& labels) const override {
        // Recorded before the failure check, so a request that then fails still counts.
        script.maskRequests.push_back(labels);
        failIfScripted();
        return cv::Mat(4, 6, CV_8UC1, cv::Scalar(255));
    }

private:
    cv::Mat mask_ = cv::Mat(2, 2, CV_8UC1, cv::Scalar(1));
};

class ScriptedEngine : public vision::Engine {
public:
    void oneThreadPerRun() override {}
    std::shared_ptr<const vision::InstanceObservation> foregroundInstances(const cv::Mat&, int) override {
        ++script.analyses;
        failIfScripted();
        // An empty list means an analysis that finds nothing, reported as null rather than as an
        // observation without instances.
        return script.instances.empty() ? nullptr : std::make_shared<ScriptedObservation>();
    }
    std::shared_ptr<const vision::InstanceObservation> wholeForeground(const cv::Mat&, int) override {
        ++script.wholeAnalyses;
        failIfScripted();
        return script.instances.empty() ? nullptr : std::make_shared<ScriptedObservation>();
    }
    std::unique_ptr<vision::PersonSegmenter> personSegmenter(vision::Quality) override { return nullptr; }
    std::vector<vision::Rect> humans(const cv::Mat&, int) override {
        failIfScripted();
        return script.humans;
    }
    std::vector<vision::Rect> faces(const cv::Mat&, int) override {
        failIfScripted();
        return script.faces;
    }
    std::vector<vision::TextLine> text(const cv::Mat&, int, bool) override { return {}; }
    std::vector<vision::Classification> classify(const cv::Mat&, int) override { return {}; }
};

class Masks : public testing::Test {
protected:
    void SetUp() override { script = Script{}; }
    cv::Mat frame = cv::Mat(6, 4, CV_8UC3, cv::Scalar(0, 0, 0));
};

TEST_F(Masks, InstancesAreNothingWhenTheAnalysisFailsOrFindsNone) {
    EXPECT_FALSE(Matte::instances(frame, 6));
    // The engine now throws, and that has to come back as an empty result, just like a null
    // observation.
    script.fails = true;
    EXPECT_FALSE(Matte::instances(frame, 6));
    script = Script{};
    script.instances = {1, 2};
    EXPECT_TRUE(Matte::instances(frame, 6));
}

TEST_F(Masks, ScaledMaskAsksOnlyForLabelsTheObservationHolds) {
    script.instances = {1, 2};
    Matte::Instances observation = Matte::instances(frame, 1);
    // Neither label is in {1, 2}, so the answer is nothing and the engine gets no request. Of {2,
    // 3} below, only 2 is passed on.
    EXPECT_FALSE(Matte::scaledMask(observation, {3, 4}));
    EXPECT_TRUE(script.maskRequests.empty());
    std::optional<cv::Mat> mask = Matte::scaledMask(observation, {2, 3});
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), cv::Size(6, 4));
    ASSERT_EQ(script.maskRequests.size(), 1u);
    EXPECT_EQ(script.maskRequests[0], (std::set<int>{2}));
    script.fails = true;
    EXPECT_FALSE(Matte::scaledMask(observation, {1}));
    EXPECT_FALSE(Matte::scaledMask(nullptr, {1}));
}

TEST_F(Masks, MaskOfNoLabelsAnalysesNothing) {
    script.instances = {1};
    EXPECT_FALSE(Matte::mask(frame, 1, {}));
    EXPECT_EQ(script.analyses, 0);
    EXPECT_TRUE(Matte::mask(frame, 1, {1}));
    EXPECT_EQ(script.analyses, 1);
    // Here the analysis has to run, since only it can tell that label 7 is absent.
    EXPECT_FALSE(Matte::mask(frame, 1, {7}));
}

// It never tells instances apart: it asks the engine the cheaper question.
TEST_F(Masks, SubjectMaskCoversEveryInstance) {
    EXPECT_FALSE(Matte::subjectMask(frame, 1));
    script.instances = {1, 2, 3};
    EXPECT_TRUE(Matte::subjectMask(frame, 1));
    // The first call found no instances and so asked for no mask, but both calls count as whole
    // analyses.
    ASSERT_EQ(script.maskRequests.size(), 1u);
    EXPECT_EQ(script.maskRequests[0], (std::set<int>{1, 2, 3}));
    EXPECT_EQ(script.wholeAnalyses, 2);
    EXPECT_EQ(script.analyses, 0);
    script.fails = true;
    EXPECT_FALSE(Matte::subjectMask(frame, 1));
}

TEST_F(Masks, HasPersonByBodyOrFaceAndWhenInDoubt) {
    const vision::Rect somewhere{0.2, 0.2, 0.3, 0.3};
    struct Case {
        bool fails;
        std::vector<vision::Rect> humans, faces;
        bool person;
    };
    // The last case finds neither body nor face because the analysis fails, yet the expected
    // answer is true: doubt counts as a person.
    const Case cases[] = {
        {false, {}, {}, false},
        {false, {somewhere}, {}, true},
        {false, {}, {somewhere}, true},
        {false, {somewhere}, {somewhere}, true},
        {true, {}, {}, true},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so each case clears the script itself.
        script = Script{};
        script.fails = c.fails;
        script.humans = c.humans;
        script.faces = c.faces;
        EXPECT_EQ(Matte::hasPerson(frame, 1), c.person)
            << "fails " << c.fails << ", humans " << c.humans.size() << ", faces " << c.faces.size();
    }
}

TEST_F(Masks, NoSubjectIsTheChosenSpotError) {
    Failure error = Matte::noSubject();
    EXPECT_STREQ(error.what(), "no subject at the chosen spot");
    EXPECT_EQ(error.domain(), "matte");
    EXPECT_EQ(error.code(), 5);
}

}  // namespace

// Defined outside the unnamed namespace because it is the function the code under test calls. The
// engine is built on the first call and then reused; it holds no state of its own.
vision::Engine& vision::engine() {
    static ScriptedEngine engine;
    return engine;
}
