/*
 * Checks the arithmetic behind the time ruler, the overview bar and the playhead marker. The
 * functions under test take plain numbers and return ticks, rectangles, points or times, so no
 * widget or event loop is needed. Tables of cases cover the scale steps and the seek limits, and
 * the edge cases include negative and zero durations, very short clips and positions outside the
 * bar.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/ruler_geometry.h"

namespace glimra::timeline_view {
namespace {

// Keeps order and duplicates, so a comparison also catches ticks that are repeated or out of
// order.
std::vector<double> times(const std::vector<RulerTick>& ticks) {
    std::vector<double> out;
    for (const auto& tick : ticks)
        out.push_back(tick.time);
    return out;
}

// Tick spacing and label spacing change separately: 1 s ticks carry a label every 5 s, 2 s ticks
// every 10 s, and 5 s ticks each have one.
TEST(RulerGeometryTest, IntervalsAndLabelTiers) {
    const struct {
        double pps;
        double interval;
        std::vector<std::string> labels;  // of the ticks from 0 to 20 s
    } cases[] = {
        {100, 1, {"0:00", "0:05", "0:10", "0:15", "0:20"}},
        {80, 2, {"0:00", "0:10", "0:20"}},  // exactly 80 is not above it
        {60, 2, {"0:00", "0:10", "0:20"}},
        {40, 5, {"0:00", "0:05", "0:10", "0:15", "0:20"}},
        {30, 5, {"0:00", "0:05", "0:10", "0:15", "0:20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pps);
        EXPECT_EQ(rulerTickInterval(c.pps), c.interval);
        std::vector<std::string> labels;
        // The range stops one interval short of 20 s because rulerTicks adds one interval beyond
        // it. At 100 points per second it ends at 19 and the last tick is at 20.
        for (const auto& tick : rulerTicks(100, c.pps, TimeRange{0, 20 - c.interval})) {
            EXPECT_DOUBLE_EQ(tick.x, tick.time * c.pps);
            if (tick.major)
                labels.push_back(tick.label);
            EXPECT_EQ(tick.label.empty(), !tick.major);
        }
        EXPECT_EQ(labels, c.labels);
    }
    EXPECT_EQ(formatRulerLabel(65), "1:05");
    // Minutes do not roll over into hours, and a negative time reads as zero.
    EXPECT_EQ(formatRulerLabel(3600), "60:00");
    EXPECT_EQ(formatRulerLabel(-3), "0:00");
}

TEST(RulerGeometryTest, TicksCoverTheRangeWithOneIntervalToSpare) {
    // 12.3 rounds down to the tick at 12, and the spare interval adds 10 before it and 22 after
    // the end.
    EXPECT_EQ(times(rulerTicks(100, 60, TimeRange{12.3, 20})), (std::vector<double>{10, 12, 14, 16, 18, 20, 22}));
    // With a duration of 19 the ticks stop at 19 + 1 = 20, so the spare one at 22 is dropped.
    EXPECT_EQ(times(rulerTicks(19, 60, TimeRange{12.3, 20})), (std::vector<double>{10, 12, 14, 16, 18, 20}));
    // No range: 0 ... D + 1; a duration that is not a time counts as 0.
    EXPECT_EQ(times(rulerTicks(3, 100, std::nullopt)), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(times(rulerTicks(-5, 100, std::nullopt)), (std::vector<double>{0, 1}));
}

TEST(RulerGeometryTest, LabelsNearTheStartStayWhole) {
    // The label of 0:00 would be cut in half by the ruler's left edge; it moves right until whole.
    const double width = 24;
    // A label 24 points wide needs its centre at 12 or more to keep its left edge on the ruler.
    EXPECT_GE(rulerLabelCentre(0, width) - width / 2, 0);
    EXPECT_GE(rulerLabelCentre(5, width) - width / 2, 0);
    EXPECT_DOUBLE_EQ(rulerLabelCentre(60, width), 60);  // the others stay on their ticks
}

TEST(RulerGeometryTest, OverviewBarPlacesClipsAndSeeks) {
    model::TimelineClip clip;
    clip.startTime = 30;
    clip.endTime = 45;
    // 30 s of 60 on a bar 400 wide gives x = 200, and 15 s gives a width of 100. The track type
    // decides the height and vertical place.
    EXPECT_EQ(overviewClipBar(clip, model::TrackType::primary, 60, 400, 14), (BarRect{200, 6, 100, 8}));
    EXPECT_EQ(overviewClipBar(clip, model::TrackType::audio, 60, 400, 14), (BarRect{200, 5.5, 100, 5}));
    clip.endTime = 30.05;  // a short clip is still 2 points wide
    EXPECT_DOUBLE_EQ(overviewClipBar(clip, model::TrackType::secondary, 3600, 400, 14).width, 2);
    // Without a duration there is no scale to divide by, and the 2 point minimum does not apply
    // either.
    EXPECT_EQ(overviewClipBar(clip, model::TrackType::primary, 0, 400, 14).width, 0);

    EXPECT_EQ(overviewVisibleBox({10, 20}, 60, 400, 14), (BarRect{400.0 / 6, 0, 400.0 / 6, 14}));
    // 0.1 s of an hour would be about 0.01 points wide, so the box is held at 8.
    EXPECT_EQ(overviewVisibleBox({10, 10.1}, 3600, 400, 14)->width, 8);
    EXPECT_FALSE(overviewVisibleBox({0, 1.5}, 0, 400, 14));

    // 200 of 400 points over 60 s is 30 s. Positions past either end stop at 60 or 0, and a zero
    // width or duration gives 0.
    const struct {
        double x, width, duration, time;
    } seeks[] = {{200, 400, 60, 30}, {900, 400, 60, 60}, {-50, 400, 60, 0}, {200, 0, 60, 0}, {200, 400, 0, 0}};
    for (const auto& s : seeks)
        EXPECT_DOUBLE_EQ(overviewSeekTime(s.x, s.width, s.duration), s.time) << s.x;

    EXPECT_EQ(playheadTriangle(0, 0, 10, 8), (std::vector<Point>{{5, 8}, {0, 0}, {10, 0}}));
}

}  // namespace
}  // namespace glimra::timeline_view
