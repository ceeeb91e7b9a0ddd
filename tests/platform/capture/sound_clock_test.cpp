#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/sound_clock.h"

namespace glimra::capture {
namespace {

constexpr int kRate = 48000;
constexpr int kPiece = 960;           // 20 ms
constexpr int64_t kPieceUs = 20'000;  // its length in microseconds

struct Read {
    int64_t at = 0;
    int frames = kPiece;
};

std::vector<int64_t> place(SoundClock& clock, const std::vector<Read>& reads) {
    std::vector<int64_t> times;
    for (const Read& read : reads)
        times.push_back(clock.place(read.at, read.frames));
    return times;
}

// Pieces read as the server hands them over, 20 ms apart from a first one that comes late.
std::vector<Read> steadyReads(int64_t from, int count) {
    std::vector<Read> reads;
    for (int i = 0; i < count; ++i)
        reads.push_back({from + i * kPieceUs});
    return reads;
}

TEST(SoundClockTest, PiecesFollowOnFromTheLatestMomentTheFirstCanHaveBeenTaken) {
    struct Case {
        const char* name;
        std::vector<Read> reads;
        std::vector<int64_t> expected;
    };
    std::vector<Read> heldFirst = steadyReads(2'000'000, 4);
    heldFirst[0].at += 15'000;  // its reader was scheduled late
    const Case cases[] = {
        {"a first piece that comes two seconds in",
         steadyReads(2'000'000, 4),
         {1'980'000, 2'000'000, 2'020'000, 2'040'000}},
        // The next piece, read on time, shows the first was 15 ms older: the clock steps back.
        {"a first piece read late", heldFirst, {1'995'000, 2'000'000, 2'020'000, 2'040'000}},
        // A reader held up for 300 ms takes the pieces waiting for it at once: they keep their times.
        {"a reader held up",
         {{100'000}, {120'000}, {440'000}, {440'010}, {440'020}, {440'030}, {440'040}},
         {80'000, 100'000, 120'000, 140'000, 160'000, 180'000, 200'000}},
        {"pieces of other lengths",
         {{100'000, 480}, {110'000, 480}, {130'000, 960}, {170'000, 1920}},
         {90'000, 100'000, 110'000, 130'000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SoundClock clock(kRate);
        EXPECT_EQ(place(clock, test.reads), test.expected);
    }
}

TEST(SoundClockTest, SoundLeftOutStartsTheClockAgainAndASlowerDeviceIsFollowed) {
    {
        SCOPED_TRACE("sound left out for two seconds");
        SoundClock clock(kRate);
        const std::vector<int64_t> times = place(clock, {{100'000}, {120'000}, {2'140'000}, {2'160'000}, {2'180'000}});
        EXPECT_EQ(times, (std::vector<int64_t>{80'000, 100'000, 2'120'000, 2'140'000, 2'160'000}));
    }
    {
        // A device whose clock runs 0.1 % slower than this machine's: each piece comes 20.02 ms after
        // the one before. Over a minute the clock follows it: it lags at most by what the device
        // drifts over two of the spans it watches reads for (10 ms).
        SCOPED_TRACE("a slower device");
        SoundClock clock(kRate);
        int64_t previous = 0;
        int64_t readAt = 0;
        int64_t time = 0;
        for (int i = 0; i < 3000; ++i) {
            readAt = 1'000'000 + i * 20'020;
            time = clock.place(readAt, kPiece);
            ASSERT_GT(time, previous) << i;
            previous = time;
        }
        const int64_t behind = readAt - kPieceUs - time;
        EXPECT_GE(behind, 0);
        EXPECT_LE(behind, 2 * SoundClock::kFollowMicroseconds / 1000 + kPieceUs / 1000 + 1);
    }
}

}  // namespace
}  // namespace glimra::capture
