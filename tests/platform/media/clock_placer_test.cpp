#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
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

FileClocks placeAll(const std::vector<ClockPacket>& pictures, const PlacedTrack& track = {0, true}) {
    ClockPlacer placer({track});
    for (const ClockPacket& packet : pictures)
        placer.place(0, packet);
    return placer.finish();
}

TEST(ClockPlacerTest, PicturesStoredOutOfOrderAreNoBreakAtAnyRateOrDepth) {
    for (const int64_t frame : {5 * kSecond, kSecond, kSecond / 30}) {
        for (const int bFrames : {0, 1, 3, 8, 16}) {
            for (const bool decoded : {false, true}) {
                SCOPED_TRACE(::testing::Message() << frame << " us, " << bFrames << " B-frames, decoded " << decoded);
                const std::vector<ClockPacket> pictures = reorderedPictures(6, bFrames, frame, decoded);
                EXPECT_TRUE(placeAll(pictures).tracks.empty());
                // As deep as the stream reorders, at the rate it states.
                EXPECT_TRUE(placeAll(pictures, {0, true, size_t(bFrames), frame}).tracks.empty());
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

// `count` pictures `frame` microseconds apart, coded with `bFrames` B-frames between each two others
// (stored as reorderedPictures stores them) in closed groups, each starting at a key picture: the
// first picture and the one at `key`.
std::vector<ClockPacket> groupedPictures(int64_t count, int bFrames, int64_t key, int64_t frame) {
    std::vector<ClockPacket> stored;
    const auto add = [&](int64_t index, bool isKey) {
        ClockPacket packet;
        packet.stamped = index * frame;
        packet.length = frame;
        packet.position = int64_t(stored.size()) * 100;
        packet.key = isKey;
        stored.push_back(packet);
    };
    for (const auto& [from, to] : {std::pair{int64_t{0}, key}, std::pair{key, count}}) {
        add(from, true);
        for (int64_t shown = from; shown < to - 1;) {
            const int64_t next = std::min(shown + bFrames + 1, to - 1);
            add(next, false);
            for (int64_t b = next - 1; b > shown; --b)
                add(b, false);
            shown = next;
        }
    }
    return stored;
}

// A picture clock set back by 0.3, 0.7 and 1.5 s at a key picture half a second and two seconds
// in, at 2, 30 and 60 pictures a second, with 0, 3 and 16 B-frames, in a file without decoding
// stamps: a step that brings a picture before the one shown before it is placed, the pictures after
// it following on, however deep the stream reorders; a shorter one (0.3 s at 2 a second) only
// shortens a picture, and the pictures stay where they are stamped.
TEST(ClockPlacerTest, StepsBackAreToldFromReorderingByTheStreamsOwnDepthAndRate) {
    for (const int64_t frame : {kSecond / 2, kSecond / 30, kSecond / 60}) {
        for (const int bFrames : {0, 3, 16}) {
            for (const int64_t back : {3 * kSecond / 10, 7 * kSecond / 10, 3 * kSecond / 2}) {
                for (const int64_t seconds : {kSecond / 2, 2 * kSecond}) {
                    SCOPED_TRACE(::testing::Message() << frame << " us, " << bFrames << " B-frames, back " << back
                                                      << " us at " << seconds << " us");
                    const int64_t key = seconds / frame;
                    const int64_t keyAt = key * frame;
                    const int64_t count = key + kSecond / frame + 2;
                    std::vector<ClockPacket> pictures = groupedPictures(count, bFrames, key, frame);
                    int64_t keyPosition = -1;
                    for (ClockPacket& packet : pictures) {
                        if (packet.stamped >= keyAt) {
                            keyPosition = packet.stamped == keyAt ? packet.position : keyPosition;
                            packet.stamped -= back;
                        }
                    }
                    const FileClocks clocks = placeAll(pictures, {0, true, size_t(bFrames), frame});
                    if (back <= frame) {
                        EXPECT_TRUE(clocks.tracks.empty());
                        continue;
                    }
                    ASSERT_EQ(clocks.tracks.size(), 1u);
                    const TrackClock& clock = clocks.tracks.front();
                    EXPECT_EQ(clock.breaks, (std::vector<ClockBreak>{{keyPosition, -back, keyAt}}));
                    EXPECT_EQ(clock.end, (MediaTime{count * frame, 1'000'000}));
                    EXPECT_TRUE(clock.steppedBack);
                }
            }
        }
    }
}

// Two takes of 2 s joined end to end, the second stamped 1000 s later or earlier, each with its
// sound ending 0.12 s before its picture, with it or 0.12 s after it, or starting 0.2 s before or
// after it (both ending together), the sound stored 0.3 s ahead of the picture or behind it, with
// decoding stamps or with key pictures only, each block of sound stamped or only one in eight (as
// a transport stream's AAC is read): picture and sound of the second take move by one shift, the
// one that puts the take after the end of the track that ended last, so that each take keeps its
// own sync and no track overlaps itself.
TEST(ClockPlacerTest, JoinedTakesMoveEveryTrackByOneShift) {
    constexpr int64_t kTake = 2 * kSecond;
    constexpr int64_t kFrame = kSecond / 30;
    constexpr int64_t kBlock = 21'333;
    constexpr int64_t kPictures = kTake / kFrame;
    struct Shape {
        int64_t soundOver;
        int64_t leadFrames;  // how many pictures' time the sound starts before the picture
    };
    for (const Shape shape : {Shape{-120'000, 0}, Shape{0, 0}, Shape{120'000, 0}, Shape{0, 6}, Shape{0, -6}}) {
        for (const int64_t later : {1000 * kSecond, -1000 * kSecond}) {
            for (const int64_t soundAhead : {300'000, -300'000}) {
                for (const bool decoded : {true, false}) {
                    for (const int stampedEvery : {1, 8}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "sound over " << shape.soundOver << ", lead " << shape.leadFrames << ", later "
                                     << later << ", sound ahead " << soundAhead << ", decoded " << decoded
                                     << ", stamped one in " << stampedEvery);
                        // Where each track of a take starts and ends, of the take's own time.
                        const int64_t firstPicture = std::max<int64_t>(shape.leadFrames, 0);
                        const int64_t starts[2] = {firstPicture * kFrame,
                                                   std::max<int64_t>(-shape.leadFrames, 0) * kFrame};
                        const int64_t ends[2] = {kPictures * kFrame, kTake + shape.soundOver};
                        // (when stored, track, packet, stamped) of both takes, in file order; the
                        // second take is stored after the first.
                        std::vector<std::tuple<int64_t, size_t, ClockPacket, bool>> stored;
                        for (int take = 0; take < 2; ++take) {
                            const int64_t start = take == 0 ? 0 : later;
                            const auto add = [&](size_t track, int64_t at, int64_t length, bool key, bool stamped) {
                                ClockPacket packet;
                                packet.stamped = start + at;
                                packet.length = length;
                                packet.key = key;
                                if (decoded && track == 0)
                                    packet.decoded = packet.stamped;
                                const int64_t storedAt = take * 10 * kTake + at - (track == 1 ? soundAhead : 0);
                                stored.emplace_back(storedAt, track, packet, stamped);
                            };
                            for (int64_t i = firstPicture; i < kPictures; ++i)
                                add(0, i * kFrame, kFrame, (i - firstPicture) % 15 == 0, true);
                            for (int64_t at = starts[1], block = 0; at < ends[1]; at += kBlock, ++block)
                                add(1, at, std::min(kBlock, ends[1] - at), false, block % stampedEvery == 0);
                        }
                        std::stable_sort(stored.begin(), stored.end(),
                                         [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
                        ClockPlacer placer({{0, true, 0, kFrame}, {1, false}});
                        std::optional<int64_t> secondTake[2];  // the position of each track's first packet
                        for (size_t i = 0; i < stored.size(); ++i) {
                            auto& [storedAt, track, packet, stamped] = stored[i];
                            packet.position = int64_t(i);
                            if (storedAt >= 10 * kTake - kSecond && !secondTake[track])
                                secondTake[track] = packet.position;
                            if (stamped)
                                ASSERT_TRUE(placer.place(track, packet));
                            else
                                ASSERT_TRUE(placer.follow(track, packet.length));
                        }
                        const FileClocks clocks = placer.finish();
                        // The second take starts where the first take's longest track ends.
                        const int64_t firstEnd = std::max(ends[0] - starts[0], ends[1] - starts[1]);
                        const int64_t shift = later - firstEnd;
                        ASSERT_EQ(clocks.tracks.size(), 2u);
                        for (const TrackClock& clock : clocks.tracks) {
                            const size_t track = size_t(clock.streamIndex);
                            SCOPED_TRACE(track == 0 ? "picture" : "sound");
                            EXPECT_EQ(clock.breaks, (std::vector<ClockBreak>{{secondTake[track].value_or(-1), shift,
                                                                              firstEnd + starts[track]}}));
                            EXPECT_EQ(clock.end, (MediaTime{firstEnd + ends[track], 1'000'000}));
                            EXPECT_EQ(clock.steppedBack, later < 0);
                        }
                    }
                }
            }
        }
    }
}

// Sound of which only one block in eight is stamped (a transport stream's AAC), under pictures at
// 30 a second, under B-frames at one picture a second, with a gap of half a second under pictures,
// without picture, and with a gap of 30 s without picture: the blocks without a stamp play on from
// the sound before them, and none of these is a break.
TEST(ClockPlacerTest, SoundWithoutStampsBreaksNoClock) {
    constexpr int64_t kBlock = 21'333;
    struct Case {
        const char* name;
        int64_t frame;  // 0: no picture
        int bFrames;
        int64_t gap;  // in the sound, 2 s in
    };
    for (const Case c : {Case{"pictures", kSecond / 30, 0, 0}, Case{"B-frames at 1 a second", kSecond, 3, 0},
                         Case{"gap under pictures", kSecond / 30, 0, kSecond / 2}, Case{"no picture", 0, 0, 0},
                         Case{"gap without picture", 0, 0, 30 * kSecond}}) {
        SCOPED_TRACE(c.name);
        // (when stored, track, packet, stamped), in file order.
        std::vector<std::tuple<int64_t, size_t, ClockPacket, bool>> stored;
        const size_t sound = c.frame > 0 ? 1 : 0;
        if (c.frame > 0) {
            const std::vector<ClockPacket> pictures =
                reorderedPictures(int(6 * kSecond / c.frame / (c.bFrames + 1)), c.bFrames, c.frame, false);
            for (size_t i = 0; i < pictures.size(); ++i)
                stored.emplace_back(int64_t(i) * c.frame, 0, pictures[i], true);
        }
        for (int64_t at = 0, block = 0; at < 6 * kSecond; at += kBlock, ++block) {
            const bool afterGap = at >= 2 * kSecond && at - kBlock < 2 * kSecond;
            ClockPacket packet;
            packet.stamped = at + (at >= 2 * kSecond ? c.gap : 0);
            packet.length = kBlock;
            stored.emplace_back(packet.stamped, sound, packet, block % 8 == 0 || afterGap);
        }
        std::stable_sort(stored.begin(), stored.end(),
                         [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
        ClockPlacer placer(c.frame > 0 ? std::vector<PlacedTrack>{{0, true, size_t(c.bFrames), c.frame}, {1, false}}
                                       : std::vector<PlacedTrack>{{0, false}});
        for (size_t i = 0; i < stored.size(); ++i) {
            auto& [storedAt, track, packet, stamped] = stored[i];
            packet.position = int64_t(i);
            if (stamped)
                ASSERT_TRUE(placer.place(track, packet));
            else
                ASSERT_TRUE(placer.follow(track, packet.length));
        }
        EXPECT_TRUE(placer.finish().tracks.empty());
    }
}

// Sound that steps back 1.5 s, or jumps 1000 s ahead, under a picture that goes on is the sound's
// own break: a step back is left to the sound's own rule, a jump follows on from the sound's end.
TEST(ClockPlacerTest, SoundThatBreaksAloneKeepsItsOwnRule) {
    for (const int64_t jump : {-3 * kSecond / 2, 1000 * kSecond}) {
        SCOPED_TRACE(jump);
        ClockPlacer placer({{0, true, 0, kSecond / 30}, {1, false}});
        int64_t position = 0;
        for (int64_t at = 0; at < 4 * kSecond; at += kSecond / 30) {
            placer.place(0, {at, at, kSecond / 30, position++, at == 0});
            for (int64_t sound = at; sound < at + kSecond / 30; sound += kSecond / 60)
                placer.place(1, {sound + (sound >= 2 * kSecond ? jump : 0), std::nullopt, kSecond / 60, position++});
        }
        const FileClocks clocks = placer.finish();
        if (jump < 0) {
            EXPECT_TRUE(clocks.tracks.empty());
            continue;
        }
        ASSERT_EQ(clocks.tracks.size(), 1u);
        EXPECT_EQ(clocks.tracks.front().streamIndex, 1);
        ASSERT_EQ(clocks.tracks.front().breaks.size(), 1u);
        EXPECT_EQ(clocks.tracks.front().breaks.front().shift, jump);
    }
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
