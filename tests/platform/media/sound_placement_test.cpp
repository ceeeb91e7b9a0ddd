// Where pieces of sound go when their timestamps leave a gap or step back, in milliseconds of a
// file whose picture ends at 4 s (or that has none): each row places a run of pieces 20 ms long by
// their stamps and says where each one lands.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/sound_placement.h"

namespace glimra::media {
namespace {

constexpr int64_t kPiece = 20;

struct Case {
    const char* name;
    int64_t pictureEnd;  // -1: no picture
    std::vector<int64_t> stamps;
    std::vector<int64_t> placed;  // where each piece starts
};

TEST(SoundPlacementTest, AStepBackIsTheMirrorOfAJumpAhead) {
    const Case cases[] = {
        {"a gap under the picture is kept", 4000, {0, 20, 520, 540}, {0, 20, 520, 540}},
        {"a jump past the picture follows on", 4000, {0, 20, 9'000'000, 9'000'020}, {0, 20, 40, 60}},
        {"a minute's gap without picture is kept", -1, {0, 20, 50'000, 50'020}, {0, 20, 50'000, 50'020}},
        {"a longer one without picture follows on", -1, {0, 20, 70'000, 70'020}, {0, 20, 40, 60}},
        {"a jitter of a few ms follows on", 4000, {0, 25, 37, 60}, {0, 25, 37, 60}},
        // The repeated part is left out: the piece keeps its place, the caller skips what it repeats.
        {"a short step back overlaps", 4000, {0, 20, 40, 60, 40, 60}, {0, 20, 40, 60, 40, 60}},
        {"a step back of 1.5 s follows on", 4000, {1960, 1980, 480, 500, 520}, {1960, 1980, 2000, 2020, 2040}},
        {"a step back without picture follows on", -1, {1960, 1980, 480, 500}, {1960, 1980, 2000, 2020}},
        // One piece off the clock, and the next back on it: the clock before the break holds again,
        // after the stray piece.
        {"a stray piece far back", 4000, {1000, 1020, -9'000'000, 1040, 1060}, {1000, 1020, 1040, 1060, 1080}},
        {"a stray piece far ahead", 4000, {1000, 1020, 9'000'000, 1040, 1060}, {1000, 1020, 1040, 1060, 1080}},
        {"a stray piece 1.5 s back", 4000, {3000, 3020, 1540, 3040, 3060}, {3000, 3020, 3040, 3060, 3080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundPlacement placement(c.pictureEnd, 1000);
        std::vector<int64_t> placed;
        int64_t end = 0;
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            int64_t at = placement.placed(c.stamps[i]);
            // As the reader does: pieces further than the jitter from the end are placed by the rule.
            if (i > 0 && (at > end + kSoundJitterMilliseconds || at < end - kSoundJitterMilliseconds))
                at = placement.follow(at, end);
            placed.push_back(at);
            end = i > 0 ? std::max(end, at + kPiece) : at + kPiece;
        }
        EXPECT_EQ(placed, c.placed);
    }
}

}  // namespace
}  // namespace glimra::media
