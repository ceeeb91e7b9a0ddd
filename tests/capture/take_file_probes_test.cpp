/*
 * Runs the file probes against real clips written to a temporary folder: whether a video is valid,
 * how long a file lasts, how long a trimmed segment lasts, and where cursor events land when takes
 * are joined. The suite writes its clips once and the tests share them through folder_; tests that
 * need a broken or changing file add one under a name of its own. Lengths are compared within 0.05
 * s.
 */
#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/capture/take_file_probes.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using model::CursorEvent;
using model::RecordingSegment;
using model::Url;

// Short clips of known lengths, written once for the suite.
class TakeFileProbesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(testing::makeTempFolder("probes"));
        // At 10 frames a second these lengths are 12, 10 and 14 whole frames, and the tolerance of
        // 0.05 s is half a frame.
        for (const auto& [name, seconds] : {std::pair{"a.mov", 1.2}, {"b.mov", 1.0}, {"c.mov", 1.4}}) {
            testing::TestClipSpec spec;
            spec.seconds = seconds;
            spec.frameRate = 10;
            spec.width = 64;
            spec.height = 48;
            spec.audio = false;
            // A failed ASSERT returns from this function, so the clips after it are not written.
            ASSERT_EQ(testing::writeTestClip(*folder_ / name, spec), "");
        }
        testing::TestClipSpec audioOnly;
        audioOnly.video = false;
        ASSERT_EQ(testing::writeTestClip(*folder_ / "tone.m4a", audioOnly), "");
    }
    static void TearDownTestSuite() { delete folder_; }
    static std::string path(const char* name) { return (*folder_ / name).string(); }
    static Url url(const char* name) { return Url::fileUrl(path(name)); }

    // Static because SetUpTestSuite runs before any test object exists; path() and url()
    // dereference it, so they work only between set-up and tear-down.
    static fs::path* folder_;
};
fs::path* TakeFileProbesTest::folder_ = nullptr;

TEST_F(TakeFileProbesTest, ValidVideoNeedsAFileWithAVideoTrackOfUsableLength) {
    EXPECT_TRUE(isValidVideoFile(path("a.mov")));
    EXPECT_FALSE(isValidVideoFile(path("missing.mov")));
    EXPECT_FALSE(isValidVideoFile(path("tone.m4a")));
    const fs::path broken = *folder_ / "broken.mov";
    testing::writeTextFile(broken, "not a movie");
    EXPECT_FALSE(isValidVideoFile(broken.string()));

    EXPECT_NEAR(loadValidatedVideoDuration(path("a.mov")).value_or(0), 1.2, 0.05);
    EXPECT_FALSE(loadValidatedVideoDuration(path("missing.mov")).has_value());
    EXPECT_FALSE(loadValidatedVideoDuration(path("tone.m4a")).has_value());
}

TEST_F(TakeFileProbesTest, ResolvedDurationFallsBackToAMinute) {
    EXPECT_NEAR(resolvedDuration(path("c.mov")).seconds(), 1.4, 0.05);
    // 36000 / 600 is 60 s, and the comparison is exact because no file length enters into it.
    EXPECT_EQ(resolvedDuration(path("missing.mov")), (MediaTime{36000, 600}));
    // Audio only: the file's own duration is usable, so it is taken.
    EXPECT_NEAR(resolvedDuration(path("tone.m4a")).seconds(), 1.0, 0.05);
}

TEST_F(TakeFileProbesTest, MediaTimesAreUsableWithinTwelveHours) {
    EXPECT_TRUE(isUsableMediaTime({600, 600}));
    // The limit itself still counts: 12 h is 43200 s, and one second more is refused.
    EXPECT_TRUE(isUsableMediaTime({43200, 1}));
    EXPECT_FALSE(isUsableMediaTime({43201, 1}));
    EXPECT_FALSE(isUsableMediaTime({0, 600}));
    EXPECT_FALSE(isUsableMediaTime({-1, 600}));
    EXPECT_FALSE(isUsableMediaTime(MediaTime::invalid()));
}

// Each file contributes its length less its trim, and the smallest remainder wins. In the first
// case that is 1.0, 1.0 and 1.4 - 0.5 = 0.9, so 0.9. In the last, 1.0 - 5 is negative, so the
// secondary file drops out and the primary's 1.2 remains.
TEST_F(TakeFileProbesTest, EffectiveDurationIsTheShortestTrimmedFile) {
    struct Case {
        const char* name;
        double primaryTrim, secondaryTrim, screenTrim;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Files of 1.2 s (primary), 1.0 s (secondary) and 1.4 s (screen).
    const Case cases[] = {
        {"trims 0.2, 0, 0.5", 0.2, 0, 0.5, 0.9},
        {"no trims", 0, 0, 0, 1.0},
        {"negative and NaN trims count as 0", -1, nan, 0, 1.0},
        {"a trim beyond its file leaves it out", 0, 5, 0, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSegment segment;
        segment.primaryURL = url("a.mov");
        segment.secondaryURL = url("b.mov");
        segment.screenURL = url("c.mov");
        segment.primaryTrimStart = c.primaryTrim;
        segment.secondaryTrimStart = c.secondaryTrim;
        segment.screenTrimStart = c.screenTrim;
        EXPECT_NEAR(effectiveSegmentDuration(segment), c.expected, 0.05);
    }
    // A segment without a usable file lasts 0 s; the one-minute fallback of resolvedDuration does
    // not apply here.
    RecordingSegment unusable;
    unusable.primaryURL = url("missing.mov");
    EXPECT_EQ(effectiveSegmentDuration(unusable), 0);
    EXPECT_EQ(effectiveSegmentDuration(RecordingSegment{}), 0);
}

TEST_F(TakeFileProbesTest, EffectiveDurationReadsAFileAgainOnceItChanged) {
    const fs::path changing = *folder_ / "changing.mov";
    testing::TestClipSpec spec;
    spec.seconds = 1.0;
    spec.audio = false;
    ASSERT_EQ(testing::writeTestClip(changing, spec), "");
    RecordingSegment segment;
    segment.primaryURL = Url::fileUrl(changing.string());
    EXPECT_NEAR(effectiveSegmentDuration(segment), 1.0, 0.05);
    spec.seconds = 2.0;
    // The same path now holds a longer clip, so a length remembered by path alone would still give
    // 1.0.
    ASSERT_EQ(testing::writeTestClip(changing, spec), "");
    EXPECT_NEAR(effectiveSegmentDuration(segment), 2.0, 0.05);
}

TEST_F(TakeFileProbesTest, CursorEventsOfTakesFollowOneAnother) {
    RecordingSegment first;
    first.primaryURL = url("a.mov");  // 1.2 s
    first.cursorEvents = {{0.5, {0.1, 0.2}, CursorEvent::EventType::click}};
    RecordingSegment empty;  // no usable file: adds nothing to the offset
    empty.cursorEvents = {{0.25, {0.3, 0.3}, CursorEvent::EventType::scroll}};
    RecordingSegment third;
    third.primaryURL = url("b.mov");
    third.cursorEvents = {{0.1, {0.9, 0.8}, CursorEvent::EventType::keypress},
                          {0.2, {0.9, 0.8}, CursorEvent::EventType::doubleClick}};
    // Each take is shifted by the lengths of the takes before it. The second and third both start
    // at 1.2 s, so their events land at 1.45, 1.3 and 1.4: the result keeps the order of the takes
    // and is not sorted by time.
    const auto events = concatenatedCursorEvents({first, empty, third});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], first.cursorEvents[0]);
    EXPECT_NEAR(events[1].timestamp, 1.2 + 0.25, 0.05);
    EXPECT_NEAR(events[2].timestamp, 1.2 + 0.1, 0.05);
    EXPECT_NEAR(events[3].timestamp, 1.2 + 0.2, 0.05);
    EXPECT_EQ(events[3].position, (model::Point{0.9, 0.8}));
    EXPECT_EQ(events[3].type, CursorEvent::EventType::doubleClick);
}

}  // namespace
}  // namespace glimra::capture
