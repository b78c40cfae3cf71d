// Vertical rules from marked pixels: which runs are thin, and which runs
// line up into rules.
#include "platform/vision/vertical_rules.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using vision::VerticalRun;

TEST(VerticalRules, ThinRunsAreAFewColumnsWideAndLongEnough) {
    cv::Mat marked = cv::Mat::zeros(60, 80, CV_8UC1);
    marked(cv::Rect(5, 0, 1, 60)).setTo(255);    // a rule from edge to edge
    marked(cv::Rect(20, 10, 3, 30)).setTo(255);  // three wide, still thin
    marked(cv::Rect(30, 10, 4, 30)).setTo(255);  // a bar: not thin
    marked(cv::Rect(40, 10, 1, 9)).setTo(255);   // too short
    marked(cv::Rect(50, 5, 1, 40)).setTo(255);   // a stroke a pixel apart leaves it whole
    marked(cv::Rect(52, 10, 4, 6)).setTo(255);
    marked(cv::Rect(70, 5, 1, 40)).setTo(255);   // one touching it breaks it
    marked(cv::Rect(71, 20, 4, 6)).setTo(255);
    // A run three wide is reported once per column: 20, 21 and 22. The touching mark covers rows
    // 20 to 25, where the ink is five columns wide, so column 70 falls into 5..20 and 26..45.
    // Ranges exclude their end, and the comparison also fixes the order: by column, then by row.
    const std::vector<VerticalRun> want{{5, cv::Range(0, 60)},  {20, cv::Range(10, 40)}, {21, cv::Range(10, 40)},
                                        {22, cv::Range(10, 40)}, {50, cv::Range(5, 45)},  {70, cv::Range(5, 20)},
                                        {70, cv::Range(26, 45)}};
    // The 9 rows at column 40 fall short of the 10 asked for; the pieces of column 70, 15 and 19
    // rows long, pass.
    EXPECT_EQ(vision::thinVerticalRuns(marked, 10), want);
}

TEST(VerticalRules, RunsLinedUpWithSmallGapsMakeARule) {
    struct Case {
        const char* what;
        std::vector<VerticalRun> runs;
        std::vector<VerticalRun> rules;
    };
    // With the 4 and 36 passed below, a gap of 4 is bridged and one of 6 is not, and 27 rows from
    // end to end are too few. In the last case each gap is 4 and the span is 46, so only the share
    // of blank rules it out: 16 of 46 is over a third.
    const Case cases[] = {
        {"one long run", {{3, {0, 40}}}, {{3, {0, 40}}}},
        {"framed cells, a row each", {{3, {0, 12}}, {3, {15, 27}}, {3, {30, 42}}}, {{3, {0, 42}}}},
        {"two columns", {{3, {0, 40}}, {4, {0, 12}}, {4, {16, 28}}, {4, {30, 42}}}, {{3, {0, 40}}, {4, {0, 42}}}},
        {"too short", {{3, {0, 12}}, {3, {15, 27}}}, {}},
        {"gaps too wide", {{3, {0, 12}}, {3, {18, 30}}, {3, {36, 48}}}, {}},
        {"other columns", {{3, {0, 12}}, {4, {15, 27}}, {5, {30, 42}}}, {}},
        {"gaps over a third", {{3, {0, 6}}, {3, {10, 16}}, {3, {20, 26}}, {3, {30, 36}}, {3, {40, 46}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vision::rulesAmong(c.runs, 4, 36), c.rules);
    }
}

TEST(VerticalRules, APanelsEdgeIsAStepBetweenFlatShades) {
    struct Case {
        const char* what;
        std::vector<int> row;  // the shades of every row, left to right
        std::vector<VerticalRun> edges;
    };
    // An edge is reported at the first column of the new shade, so the band two wide gives 3 and
    // 5. A difference of 7 is under the 8 passed below, and so are the gradient's steps of 6,
    // though they add up to more over two columns.
    const Case cases[] = {
        {"a step up", {200, 200, 200, 220, 220, 220}, {{3, {0, 12}}}},
        {"a step down", {220, 220, 220, 200, 200, 200}, {{3, {0, 12}}}},
        {"too small", {200, 200, 200, 207, 207, 207}, {}},
        {"a gradient", {200, 200, 206, 212, 218, 224}, {}},
        {"a stroke, not a flat side", {200, 200, 200, 220, 200, 200}, {}},
        {"a band two wide", {200, 200, 200, 230, 230, 200, 200}, {{3, {0, 12}}, {5, {0, 12}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat shades(12, int(c.row.size()), CV_8UC1);
        // Rows are all alike, so an edge that is found spans the full height, 0..12.
        for (int x = 0; x < shades.cols; ++x) shades.col(x).setTo(c.row[size_t(x)]);
        EXPECT_EQ(vision::shadeEdgeRuns(shades, 8, 10), c.edges);
    }
}
