/*
 * Checks how repeated log lines are held back: the first line under a key is written at once, and
 * later ones are only counted until a period ends. A manual dispatcher stands in for the clock, so
 * a count line appears only when a test advances time or destroys the report. Each test notes
 * lines, moves time on and compares everything written so far, in order.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/repeated_report.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;

class RepeatedReportTest : public ::testing::Test {
protected:
    std::unique_ptr<RepeatedReport> makeReport(dispatch::Duration period = 10s) {
        // The sink captures the fixture, and a report may still write while it is destroyed, so a
        // report must go before the fixture's members do. The tests keep it in a local variable
        // for that.
        return std::make_unique<RepeatedReport>(
            dispatcher_, dispatcher_.mainQueue(), period,
            [](std::uint64_t count, const std::string& inThePeriod) {
                // The second argument arrives already worded, such as "in the last 10 s"; only the
                // count is put in front.
                return std::to_string(count) + " more " + inThePeriod;
            },
            [this](std::string_view line) { lines_.emplace_back(line); });
    }

    dispatch::ManualDispatcher dispatcher_;
    std::vector<std::string> lines_;
};

TEST_F(RepeatedReportTest, RepeatsAreCountedUntilTheReportHasBeenQuietForAPeriod) {
    const auto report = makeReport();
    report->note("turned away");
    report->note("turned away");
    report->note("turned away");
    EXPECT_EQ(lines_, std::vector<std::string>{"turned away"});

    // A busy period ends with the count, and counting goes on for another period.
    dispatcher_.advance(10s);
    EXPECT_EQ(lines_, (std::vector<std::string>{"turned away", "2 more in the last 10 s"}));
    report->note("turned away");
    dispatcher_.advance(10s);
    EXPECT_EQ(lines_.back(), "1 more in the last 10 s");

    // A quiet period writes nothing, and the next line is new again.
    dispatcher_.advance(10s);
    // Three lines so far: the first note and the two counts.
    EXPECT_EQ(lines_.size(), 3u);
    report->note("turned away again");
    EXPECT_EQ(lines_.back(), "turned away again");
    EXPECT_EQ(lines_.size(), 4u);
}

TEST_F(RepeatedReportTest, EachKeysFirstLineIsWrittenAndOnlyTheirRepeatsCounted) {
    const auto report = makeReport();
    report->note("phone at .5", "192.168.1.5");
    for (int i = 0; i < 500; ++i)
        report->note("neighbour at .66", "192.168.1.66");
    // A peer not seen since the report was last quiet is news, however busy it is.
    report->note("phone at .7", "192.168.1.7");
    report->note("phone at .5 again", "192.168.1.5");
    EXPECT_EQ(lines_, (std::vector<std::string>{"phone at .5", "neighbour at .66", "phone at .7"}));

    // Busy periods remember the keys; a quiet one forgets them.
    dispatcher_.advance(10s);
    report->note("neighbour at .66", "192.168.1.66");
    dispatcher_.advance(10s);
    EXPECT_EQ(lines_.size(), 5u);
    // 499 repeats from .66 and one from .5; the first line of each key is written, not counted.
    EXPECT_EQ(lines_[3], "500 more in the last 10 s");
    EXPECT_EQ(lines_[4], "1 more in the last 10 s");
    dispatcher_.advance(10s);
    report->note("neighbour at .66", "192.168.1.66");
    EXPECT_EQ(lines_.back(), "neighbour at .66");
}

TEST_F(RepeatedReportTest, PeersOfManyAddressesWriteNoMoreThanTheKeysRemembered) {
    auto report = makeReport();
    for (int i = 0; i < 1000; ++i)
        report->note("peer " + std::to_string(i), "10.0.0." + std::to_string(i));
    EXPECT_EQ(lines_.size(), RepeatedReport::kMaxKeys);
    // Peers are numbered from 0, so the last one written is one below the limit.
    EXPECT_EQ(lines_.back(), "peer " + std::to_string(RepeatedReport::kMaxKeys - 1));

    // What is still counted when the report goes is written then.
    report->note("peer 1", "10.0.0.1");
    // Half a period, so the count is still pending when the report is destroyed.
    dispatcher_.advance(5s);
    report.reset();
    // The 1000 - kMaxKeys peers beyond the limit were counted instead of written, and the second
    // note from peer 1 adds one. The text names the full period although only 5 s have passed.
    EXPECT_EQ(lines_.back(), std::to_string(1000 - RepeatedReport::kMaxKeys + 1) + " more in the last 10 s");
    dispatcher_.advance(10s);
    // The period's end, reached after the report has gone, must add no second count.
    EXPECT_EQ(lines_.size(), RepeatedReport::kMaxKeys + 1);
}

TEST_F(RepeatedReportTest, TheCountLineGivesThePeriodAsItIs) {
    const std::pair<dispatch::Duration, std::string> periods[] = {
        {10s, "10 s"}, {1500ms, "1.5 s"}, {250ms, "0.25 s"}, {std::chrono::microseconds(2'000'001), "2.000001 s"}};
    for (const auto& [period, text] : periods) {
        SCOPED_TRACE(text);
        lines_.clear();
        const auto report = makeReport(period);
        report->note("turned away");
        report->note("turned away");
        dispatcher_.advance(period);
        EXPECT_EQ(lines_, (std::vector<std::string>{"turned away", "1 more in the last " + text}));
    }
}

}  // namespace
}  // namespace glimra::remote_camera
