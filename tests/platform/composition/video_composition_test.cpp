/*
 * Checks the model behind video composition without rendering a frame: keyed layer values, the
 * mapping of a time to its instruction and to the frame grid, the rules of validate(), and the
 * default composition made from a composition's tracks. Times are built in seconds through two
 * small helpers, except where exact fractions matter. The validity test is table driven: a fresh
 * well-formed composition is built for each row, the row's change is applied, and both the verdict
 * and the wording of the reason are compared.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/composition/video_composition.h"

namespace glimra::composition {
namespace {

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}
// The second argument is a duration, not an end time: span(2, 2) runs from 2 s to 4 s.
MediaTimeRange span(double start, double duration) {
    return {sec(start), sec(duration)};
}

TEST(LayerInstructionTest, RampsInterpolateAndHoldTheirEndValue) {
    LayerInstruction layer(1);
    const media::AffineTransform from{1, 0, 0, 1, 0, 0};
    const media::AffineTransform to{0.5, 0.2, -0.2, 0.5, 100, 40};
    layer.setTransformRamp(from, to, span(2, 2));
    // Opacity has its own keys, apart from the transform's: this ramp runs from 1 s to 2 s, while
    // the transform moves from 2 s to 4 s.
    layer.setOpacityRamp(0.0f, 1.0f, span(1, 1));
    layer.setOpacity(0.25f, sec(5));

    // Before any key: identity and fully opaque.
    EXPECT_TRUE(layer.transformAt(sec(0)).isIdentity());
    // Ahead of its first key the layer does not take the ramp's start value of 0; opacity jumps
    // from 1 to 0 when the ramp begins at 1 s.
    EXPECT_FLOAT_EQ(layer.opacityAt(sec(0.5)), 1.0f);

    const media::AffineTransform mid = layer.transformAt(sec(3));
    // 3 s is halfway through the ramp and each matrix element is mixed separately: a = 1 + 0.5 *
    // (0.5 - 1) = 0.75, tx = 0.5 * 100 = 50.
    EXPECT_DOUBLE_EQ(mid.a, 0.75);
    EXPECT_DOUBLE_EQ(mid.b, 0.1);
    EXPECT_DOUBLE_EQ(mid.c, -0.1);
    EXPECT_DOUBLE_EQ(mid.d, 0.75);
    EXPECT_DOUBLE_EQ(mid.tx, 50);
    EXPECT_DOUBLE_EQ(mid.ty, 20);
    EXPECT_EQ(layer.transformAt(sec(4)), to);   // the end value...
    EXPECT_EQ(layer.transformAt(sec(60)), to);  // ...is held

    EXPECT_FLOAT_EQ(layer.opacityAt(sec(1)), 0.0f);
    EXPECT_FLOAT_EQ(layer.opacityAt(sec(1.5)), 0.5f);
    EXPECT_FLOAT_EQ(layer.opacityAt(sec(3)), 1.0f);
    EXPECT_FLOAT_EQ(layer.opacityAt(sec(5)), 0.25f);  // a later key takes over at its start
}

TEST(VideoCompositionTest, InstructionLookupAndFrameGrid) {
    VideoComposition video;
    video.frameDuration = {1, 30};
    video.instructions = {{span(0, 1)}, {span(1, 2)}, {span(3, 1)}};
    // The lookup returns a pointer to the element inside the instructions container, so changing
    // that container can leave the pointer dangling.
    EXPECT_EQ(video.instructionAt(sec(0)), &video.instructions[0]);
    EXPECT_EQ(video.instructionAt(sec(2.99)), &video.instructions[1]);
    // Ranges include their start and exclude their end: 3 s ends the second instruction and
    // belongs to the third, and 4 s, the end of the last, has none.
    EXPECT_EQ(video.instructionAt(sec(3)), &video.instructions[2]);
    EXPECT_EQ(video.instructionAt(sec(4)), nullptr);
    EXPECT_EQ(video.instructionAt(sec(-1)), nullptr);

    EXPECT_EQ(video.frameTimeAt(MediaTime{61, 1800}), (MediaTime{1, 30}));  // 1.0167 frames -> frame 1
    EXPECT_EQ(video.frameTimeAt(MediaTime{60, 1800}), (MediaTime{1, 30}));
    // 59/1800 s is 0.983 of a frame and still gives frame 0, so times round down rather than to
    // the nearest frame.
    EXPECT_EQ(video.frameTimeAt(MediaTime{59, 1800}), (MediaTime{0, 30}));
}

struct ValidityCase {
    const char* name;
    // A std::function rather than a plain function pointer, because the audio track row captures a
    // local track id.
    std::function<void(VideoComposition&)> change;
    bool valid;
    const char* reasonFragment;
};

TEST(VideoCompositionTest, ValidityRules) {
    Composition composition;
    const TrackId video1 = *composition.addTrack(MediaType::Video);
    const TrackId video2 = *composition.addTrack(MediaType::Video);
    const TrackId audio = *composition.addTrack(MediaType::Audio);
    // This track sets the needed length of 4 s; the other ends at 2 s, where the base's second
    // instruction drops it.
    ASSERT_TRUE(composition.insertTimeRange(video1, "a.mov", 0, span(0, 4), sec(0)).ok());
    ASSERT_TRUE(composition.insertTimeRange(video2, "b.mov", 0, span(0, 2), sec(0)).ok());

    // Returned by value, so one row's change cannot carry over into the next.
    auto base = [&] {
        VideoComposition v;
        v.renderSize = {160, 120};
        v.frameDuration = {1, 30};
        VideoInstruction first{span(0, 2)};
        // Layers are listed from top to bottom, so video2 lies over video1.
        first.layers = {LayerInstruction(video2), LayerInstruction(video1)};
        VideoInstruction second{span(2, 2)};
        second.layers = {LayerInstruction(video1)};
        v.instructions = {first, second};
        return v;
    };

    // Timing rows keep the rest intact so that one rule is at stake: the gap row starts at 2.5 s
    // and the overlap row at 1.5 s, yet both still end at 4 s. Swapped instructions are reported
    // as an overlap, since the second one then starts at 0 s, before the first ends.
    const ValidityCase cases[] = {
        {"well formed", [](VideoComposition&) {}, true, ""},
        {"zero width", [](VideoComposition& v) { v.renderSize.width = 0; }, false, "render size"},
        {"invalid frame duration", [](VideoComposition& v) { v.frameDuration = MediaTime::invalid(); }, false,
         "frame duration"},
        {"negative frame duration",
         [](VideoComposition& v) {
             v.frameDuration = {-1, 30};
         },
         false, "frame duration"},
        {"no instructions", [](VideoComposition& v) { v.instructions.clear(); }, false, "no instructions"},
        {"invalid range", [](VideoComposition& v) { v.instructions[1].timeRange.start = MediaTime::invalid(); }, false,
         "invalid time range"},
        {"empty range", [](VideoComposition& v) { v.instructions[1].timeRange = span(2, 0); }, false, "no duration"},
        {"overlap", [](VideoComposition& v) { v.instructions[1].timeRange = span(1.5, 2.5); }, false, "overlaps"},
        {"gap", [](VideoComposition& v) { v.instructions[1].timeRange = span(2.5, 1.5); }, false, "gap"},
        {"unsorted", [](VideoComposition& v) { std::swap(v.instructions[0], v.instructions[1]); }, false, "overlaps"},
        {"short of the end", [](VideoComposition& v) { v.instructions[1].timeRange = span(2, 1.9); }, false,
         "is needed"},
        {"late start", [](VideoComposition& v) { v.instructions.erase(v.instructions.begin()); }, false, "is needed"},
        {"beyond the end is fine", [](VideoComposition& v) { v.instructions[1].timeRange = span(2, 10); }, true, ""},
        {"missing track", [](VideoComposition& v) { v.instructions[0].layers.emplace_back(42); }, false,
         "does not exist"},
        {"audio track", [&](VideoComposition& v) { v.instructions[1].layers.emplace_back(audio); }, false,
         "not a video track"},
        {"custom compositor's missing track", [](VideoComposition& v) { v.instructions[0].requiredTrackIds = {42}; },
         false, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoComposition v = base();
        c.change(v);
        const ValidationResult result = validate(v, composition);
        EXPECT_EQ(result.valid, c.valid) << result.reason;
        // Matching part of the reason proves that the intended rule rejected the composition, not
        // some other one.
        EXPECT_NE(result.reason.find(c.reasonFragment), std::string::npos) << result.reason;
    }
}

TEST(VideoCompositionTest, DefaultCompositionShowsTracksUpright) {
    Composition composition;
    const TrackId id = *composition.addTrack(MediaType::Video);
    CompositionTrack& track = *composition.track(id);
    track.naturalSize = {160, 90};
    track.preferredTransform = {0, 1, -1, 0, 90, 0};  // shot upright on a phone
    ASSERT_TRUE(composition.insertTimeRange(id, "a.mov", 0, span(0, 3), sec(0)).ok());

    const VideoComposition video = makeDefaultVideoComposition(composition);
    EXPECT_EQ(video.renderSize, (media::PixelSize{90, 160}));
    EXPECT_TRUE(validate(video, composition).valid);
    EXPECT_EQ(video.instructions[0].layers[0].transformAt(sec(1)), track.preferredTransform);
}

}  // namespace
}  // namespace glimra::composition
