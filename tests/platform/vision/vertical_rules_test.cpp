// Vertical rules from marked pixels: which runs are thin, and which runs
// line up into rules.
#include "platform/vision/vertical_rules.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using vision::VerticalRun;

TEST(VerticalRules, ThinRunsAreAFewColumnsWideAndLongEnough) {
    cv::Mat marked = cv::Mat::zeros(60, 80, CV_8UC1);
    marked(cv::Rect(5, 0, 1, 60)).setTo(255);    // a rule from edge to edge
    marked(cv::Rect(20, 10, 3, 30)).setTo(255);  // three wide: its middle column is thin
    marked(cv::Rect(40, 10, 5, 30)).setTo(255);  // a solid bar: none is
    marked(cv::Rect(60, 10, 1, 9)).setTo(255);   // too short
    marked(cv::Rect(70, 5, 1, 40)).setTo(255);   // broken where a stroke comes near
    marked(cv::Rect(72, 20, 4, 6)).setTo(255);
    const std::vector<VerticalRun> want{{5, cv::Range(0, 60)},
                                        {21, cv::Range(10, 40)},
                                        {70, cv::Range(5, 20)},
                                        {70, cv::Range(26, 45)}};
    EXPECT_EQ(vision::thinVerticalRuns(marked, 10), want);
}

TEST(VerticalRules, RunsLinedUpWithSmallGapsMakeARule) {
    struct Case {
        const char* what;
        std::vector<VerticalRun> runs;
        bool rule;
    };
    const Case cases[] = {
        {"one long run", {{3, {0, 40}}}, true},
        {"framed cells, a row each", {{3, {0, 12}}, {3, {15, 27}}, {3, {30, 42}}}, true},
        {"too short", {{3, {0, 12}}, {3, {15, 27}}}, false},
        {"gaps too wide", {{3, {0, 12}}, {3, {18, 30}}, {3, {36, 48}}}, false},
        {"other columns", {{3, {0, 12}}, {4, {15, 27}}, {5, {30, 42}}}, false},
        {"gaps over a third", {{3, {0, 6}}, {3, {10, 16}}, {3, {20, 26}}, {3, {30, 36}}, {3, {40, 46}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<VerticalRun> rules = vision::rulesAmong(c.runs, 4, 36);
        EXPECT_EQ(rules, c.rule ? c.runs : std::vector<VerticalRun>{});
    }
}
