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
// sound ending 0.12 s before its picture, with it or 0.12 s after it, the sound stored 0.3 s ahead
// of the picture or behind it, with decoding stamps or with key pictures only: picture and sound of
// the second take move by one shift, the one that puts the take after the end of the track that
// ended last, so that each take keeps its own sync and no track overlaps itself.
TEST(ClockPlacerTest, JoinedTakesMoveEveryTrackByOneShift) {
    constexpr int64_t kTake = 2 * kSecond;
    constexpr int64_t kFrame = kSecond / 30;
    constexpr int64_t kBlock = 21'333;
    for (const int64_t soundOver : {-120'000, 0, 120'000}) {
        for (const int64_t later : {1000 * kSecond, -1000 * kSecond}) {
            for (const int64_t soundAhead : {300'000, -300'000}) {
                for (const bool decoded : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << "sound over " << soundOver << ", later " << later
                                                      << ", sound ahead " << soundAhead << ", decoded " << decoded);
                    // (when stored, track, packet) of both takes, in file order; the second take is
                    // stored after the first.
                    std::vector<std::tuple<int64_t, size_t, ClockPacket>> stored;
                    for (int take = 0; take < 2; ++take) {
                        const int64_t start = take == 0 ? 0 : later;
                        const auto add = [&](size_t track, int64_t at, int64_t length, bool key) {
                            ClockPacket packet;
                            packet.stamped = start + at;
                            packet.length = length;
                            packet.key = key;
                            if (decoded && track == 0)
                                packet.decoded = packet.stamped;
                            const int64_t storedAt = take * 10 * kTake + at - (track == 1 ? soundAhead : 0);
                            stored.emplace_back(storedAt, track, packet);
                        };
                        for (int64_t i = 0; i < kTake / kFrame; ++i)
                            add(0, i * kFrame, kFrame, i % 15 == 0);
                        for (int64_t at = 0; at < kTake + soundOver; at += kBlock)
                            add(1, at, std::min(kBlock, kTake + soundOver - at), false);
                    }
                    std::stable_sort(stored.begin(), stored.end(),
                                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
                    ClockPlacer placer({{0, true, 0, kFrame}, {1, false}});
                    std::optional<int64_t> secondTake[2];  // the position of each track's first packet
                    for (size_t i = 0; i < stored.size(); ++i) {
                        auto& [storedAt, track, packet] = stored[i];
                        packet.position = int64_t(i);
                        if (storedAt >= 10 * kTake - kSecond && !secondTake[track])
                            secondTake[track] = packet.position;
                        ASSERT_TRUE(placer.place(track, packet));
                    }
                    const FileClocks clocks = placer.finish();
                    const int64_t pictureEnd = kTake / kFrame * kFrame;
                    const int64_t firstEnd = std::max(pictureEnd, kTake + soundOver);  // of the first take
                    const int64_t shift = later - firstEnd;
                    ASSERT_EQ(clocks.tracks.size(), 2u);
                    for (const TrackClock& clock : clocks.tracks) {
                        const size_t track = size_t(clock.streamIndex);
                        SCOPED_TRACE(track == 0 ? "picture" : "sound");
                        EXPECT_EQ(clock.breaks,
                                  (std::vector<ClockBreak>{{secondTake[track].value_or(-1), shift, firstEnd}}));
                        EXPECT_EQ(clock.end,
                                  (MediaTime{firstEnd + (track == 0 ? pictureEnd : kTake + soundOver), 1'000'000}));
                        EXPECT_EQ(clock.steppedBack, later < 0);
                    }
                }
            }
        }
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
