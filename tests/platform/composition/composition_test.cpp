#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/composition/composition.h"

namespace glimra::composition {
namespace {

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}
MediaTimeRange span(double start, double duration) {
    return {sec(start), sec(duration)};
}

// "path@sourceStart+duration>targetStart" for each segment, to compare layouts at a glance.
std::vector<std::string> layout(const CompositionTrack& track) {
    std::vector<std::string> out;
    for (const Segment& s : track.segments) {
        char text[128];
        std::snprintf(text, sizeof text, "%s@%g+%g>%g", s.sourcePath.c_str(), s.sourceRange.start.seconds(),
                      s.sourceRange.duration.seconds(), s.targetStart.seconds());
        out.push_back(text);
    }
    return out;
}

TEST(CompositionTest, TrackIdsAreAssignedOrRefused) {
    Composition c;
    EXPECT_EQ(c.addTrack(MediaType::Video), 1);
    EXPECT_EQ(c.addTrack(MediaType::Audio, 7), 7);
    EXPECT_EQ(c.addTrack(MediaType::Video), 8);  // after the highest id in use
    EXPECT_EQ(c.addTrack(MediaType::Video, 7), std::nullopt);
    EXPECT_EQ(c.addTrack(MediaType::Video, -2), std::nullopt);
    EXPECT_EQ(c.tracksOfType(MediaType::Video).size(), 2u);

    EXPECT_TRUE(c.removeTrack(7));
    EXPECT_FALSE(c.removeTrack(7));
    EXPECT_EQ(c.track(7), nullptr);
    EXPECT_EQ(c.addTrack(MediaType::Audio, 7), 7);  // a removed id may be taken again
}

TEST(CompositionTest, InsertionReplacesWhatLiesUnderneathWithoutMovingLaterMedia) {
    Composition c;
    const TrackId id = *c.addTrack(MediaType::Video);
    ASSERT_TRUE(c.insertTimeRange(id, "a", 0, span(0, 10), sec(0)).ok());
    ASSERT_TRUE(c.insertTimeRange(id, "c", 0, span(0, 2), sec(20)).ok());
    // Into the middle of "a": it splits, and the tail keeps its source timing.
    ASSERT_TRUE(c.insertTimeRange(id, "b", 0, span(5, 2), sec(3)).ok());
    EXPECT_EQ(layout(*c.track(id)), (std::vector<std::string>{"a@0+3>0", "b@5+2>3", "a@5+5>5", "c@0+2>20"}));
    EXPECT_EQ(c.duration(), sec(22));

    // Covering a whole segment and the head of the next removes one and trims the other.
    ASSERT_TRUE(c.insertTimeRange(id, "d", 0, span(0, 4), sec(2.5)).ok());
    EXPECT_EQ(layout(*c.track(id)), (std::vector<std::string>{"a@0+2.5>0", "d@0+4>2.5", "a@6.5+3.5>6.5", "c@0+2>20"}));
}

TEST(CompositionTest, GapsHaveNoSegmentAndBadInsertionsAreRefused) {
    Composition c;
    const TrackId id = *c.addTrack(MediaType::Audio);
    ASSERT_TRUE(c.insertTimeRange(id, "a", 1, span(0, 1), sec(2)).ok());
    const CompositionTrack& track = *c.track(id);
    EXPECT_EQ(track.segmentAt(sec(1.99)), nullptr);
    ASSERT_NE(track.segmentAt(sec(2)), nullptr);
    EXPECT_EQ(track.segmentAt(sec(2.5))->sourceTime(sec(2.5)), sec(0.5));
    EXPECT_EQ(track.segmentAt(sec(3)), nullptr);  // the end is exclusive

    EXPECT_FALSE(c.insertTimeRange(99, "a", 0, span(0, 1), sec(0)).ok());
    EXPECT_FALSE(c.insertTimeRange(id, "a", 0, span(0, 0), sec(0)).ok());
    EXPECT_FALSE(c.insertTimeRange(id, "a", 0, span(0, 1), sec(-1)).ok());
    EXPECT_FALSE(c.insertTimeRange(id, "", 0, span(0, 1), sec(0)).ok());
    EXPECT_EQ(c.track(id)->segments.size(), 1u);
}

// A clip shown otherwise than its track is fitted into the track's shown picture, its shape kept and
// centred, and handed on in the track's stored pixels: its corners land where the track's layer
// expects the picture they show.
TEST(CompositionTest, AClipOfAnotherShapeIsFittedIntoItsTrack) {
    const media::AffineTransform quarter{0, 1, -1, 0, 1080, 0};  // 1920 x 1080 stored, shown 1080 x 1920
    const media::AffineTransform wide{4.0 / 3, 0, 0, 1, 0, 0};   // 1440 x 1080 shown 1920 x 1080
    struct Case {
        const char* name;
        media::PixelSize trackSize;
        media::AffineTransform trackTransform;
        media::PixelSize clipSize;
        media::AffineTransform clipTransform;
        // Where the clip's stored top-left and bottom-right corners land in the track's stored pixels.
        double topLeftX, topLeftY, bottomRightX, bottomRightY;
    };
    const Case cases[] = {
        {"same", {1920, 1080}, {}, {1920, 1080}, {}, 0, 0, 1920, 1080},
        {"smaller", {1920, 1080}, {}, {1280, 720}, {}, 0, 0, 1920, 1080},
        {"portrait", {1920, 1080}, {}, {1080, 1920}, {}, 656.25, 0, 1263.75, 1080},
        {"turned clip", {1920, 1080}, {}, {1920, 1080}, quarter, 1263.75, 0, 656.25, 1080},
        {"wide pixels", {1920, 1080}, {}, {1440, 1080}, wide, 0, 0, 1920, 1080},
        {"into a turned track", {1920, 1080}, quarter, {1080, 1920}, {}, 0, 1080, 1920, 0},
        {"into wide pixels", {1440, 1080}, wide, {1920, 1080}, {}, 0, 0, 1440, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositionTrack track;
        track.naturalSize = c.trackSize;
        track.preferredTransform = c.trackTransform;
        const media::AffineTransform placement = clipPlacement(track, c.clipSize, c.clipTransform);
        double x = 0, y = 0;
        placement.apply(0, 0, x, y);
        EXPECT_NEAR(x, c.topLeftX, 1e-6);
        EXPECT_NEAR(y, c.topLeftY, 1e-6);
        placement.apply(c.clipSize.width, c.clipSize.height, x, y);
        EXPECT_NEAR(x, c.bottomRightX, 1e-6);
        EXPECT_NEAR(y, c.bottomRightY, 1e-6);
    }
    // A track of no stated size leaves its clips as they are.
    EXPECT_TRUE(clipPlacement(CompositionTrack{}, {1280, 720}, {}).isIdentity());
}

}  // namespace
}  // namespace glimra::composition
