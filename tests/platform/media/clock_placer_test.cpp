#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/clock_placer.h"

namespace glimra::media {
namespace {

constexpr int64_t kSecond = 1'000'000;

// Pictures `frame` microseconds apart, coded with `bFrames` B-frames between each two others and
// stored as a coder stores them: each later picture before the B-frames shown ahead of it, those
// earliest last (the deepest reordering). With decoding stamps where `decoded`.
std::vector<ClockPacket> reorderedPictures(int groups, int bFrames, int64_t frame, bool decoded) {
    std::vector<ClockPacket> stored;
    const auto add = [&](int64_t index) {
        ClockPacket packet;
        packet.stamped = index * frame;
        packet.length = frame;
        packet.position = int64_t(stored.size()) * 100;
        if (decoded)  // a coder's decoding stamps run one frame apart, as far behind as it reorders
            packet.decoded = (int64_t(stored.size()) - bFrames - 1) * frame;
        stored.push_back(packet);
    };
    add(0);
    for (int g = 0; g < groups; ++g) {
        const int64_t next = int64_t(g + 1) * (bFrames + 1);
        add(next);
        for (int64_t b = next - 1; b > next - 1 - bFrames; --b)
            add(b);
    }
    return stored;
}

FileClocks placeAll(const std::vector<ClockPacket>& pictures) {
    ClockPlacer placer({{0, true}});
    for (const ClockPacket& packet : pictures)
        placer.place(0, packet);
    return placer.finish();
}

TEST(ClockPlacerTest, PicturesStoredOutOfOrderAreNoBreakAtAnyRateOrDepth) {
    for (const int64_t frame : {5 * kSecond, kSecond, kSecond / 30}) {
        for (const int bFrames : {0, 1, 3, 8, 16}) {
            for (const bool decoded : {false, true}) {
                SCOPED_TRACE(::testing::Message() << frame << " us, " << bFrames << " B-frames, decoded " << decoded);
                EXPECT_TRUE(placeAll(reorderedPictures(6, bFrames, frame, decoded)).tracks.empty());
            }
        }
    }
}

// A picture clock set back by 1.5 s at 30 pictures a second, by 30 s at one picture every 5 s
// where decoding stamps tell, and to before the first picture: the pictures after it follow on.
TEST(ClockPlacerTest, APictureClockSetBackFollowsOn) {
    struct Case {
        int64_t frame;
        int64_t back;
        bool decoded;
    };
    for (const Case c : {Case{kSecond / 30, 3 * kSecond / 2, false}, Case{kSecond / 30, 30 * kSecond, true},
                         Case{5 * kSecond, 30 * kSecond, true}, Case{kSecond / 30, 30 * kSecond, false}}) {
        SCOPED_TRACE(::testing::Message() << c.frame << " us back " << c.back);
        std::vector<ClockPacket> pictures;
        for (int64_t i = 0; i < 120; ++i) {
            ClockPacket packet;
            packet.stamped = i * c.frame - (i >= 60 ? c.back : 0);
            if (c.decoded)
                packet.decoded = packet.stamped;
            packet.length = c.frame;
            packet.position = i;
            pictures.push_back(packet);
        }
        const FileClocks clocks = placeAll(pictures);
        ASSERT_EQ(clocks.tracks.size(), 1u);
        const TrackClock& clock = clocks.tracks.front();
        EXPECT_EQ(clock.breaks, (std::vector<ClockBreak>{{60, -c.back, 60 * c.frame}}));
        EXPECT_EQ(clock.end, (MediaTime{120 * c.frame, 1'000'000}));
        EXPECT_TRUE(clock.steppedBack);
    }
}

// Two recordings joined, where B-frames of the first are stored after the first picture of the
// second: they stay with the first, and the second follows on from its end, earliest first.
TEST(ClockPlacerTest, PicturesOfTheFirstRecordingStoredAfterAJoinStayWithIt) {
    const int64_t jump = 1'000'000 * kSecond;
    std::vector<ClockPacket> pictures = reorderedPictures(8, 3, kSecond / 30, false);
    for (ClockPacket& packet : pictures) {
        if (packet.stamped >= 11 * (kSecond / 30))
            packet.stamped += jump;
    }
    // Stored: 0, 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, ...: 12 is the first of the second recording
    // stored, 11 the first it shows, and 10 and 9 of the first recording come after them.
    const FileClocks clocks = placeAll(pictures);
    ASSERT_EQ(clocks.tracks.size(), 1u);
    const TrackClock& clock = clocks.tracks.front();
    std::vector<int64_t> placed;
    for (const ClockPacket& packet : pictures)
        placed.push_back(packet.stamped - clock.shiftAt(packet.position));
    std::sort(placed.begin(), placed.end());
    for (size_t i = 0; i < placed.size(); ++i)
        EXPECT_EQ(placed[i], int64_t(i) * (kSecond / 30)) << i;
    EXPECT_FALSE(clock.steppedBack);
    EXPECT_EQ(clock.shiftOfPlaced(kSecond / 3), 0);
    EXPECT_EQ(clock.shiftOfPlaced(kSecond), jump);
}

TEST(ClockPlacerTest, AFileIsRefusedBeyondTheMostBreaks) {
    for (const size_t breaks : {kMostClockBreaks, kMostClockBreaks + 1}) {
        ClockPlacer placer({{0, true}, {1, false}});
        bool placing = true;
        for (size_t i = 0; i <= breaks && placing; ++i) {
            ClockPacket packet;
            packet.stamped = -2 * kSecond * int64_t(i);
            packet.decoded = packet.stamped;  // each picture a step back, from the second on
            packet.length = kSecond / 30;
            packet.position = int64_t(i);
            placing = placer.place(0, packet);
        }
        const FileClocks clocks = placer.finish();
        EXPECT_EQ(placing, breaks == kMostClockBreaks);
        EXPECT_EQ(clocks.tooManyBreaks, breaks > kMostClockBreaks);
        EXPECT_EQ(clocks.tracks.empty(), breaks > kMostClockBreaks);
    }
}

}  // namespace
}  // namespace glimra::media
