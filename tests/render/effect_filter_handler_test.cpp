/*
 * Runs the handler that applies a project's look and its timed effect segments to a frame, and
 * compares the result with the same effects applied by hand. Small builders make the segments,
 * while blurred, filtered and zoomed produce the expected pictures by calling the graphics and
 * recipe functions directly. The handler gets a frame and a time, picks the segments active at
 * that time and works through them in stored order. Most comparisons allow a small difference per
 * channel, because the two routes may round differently.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/effect_filter_handler.h"
#include "Glimra/render/frame_effects.h"
#include "Glimra/render/recipe_renderer.h"
#include "platform/graphics/image_ops.h"
#include "tests/render/compositor_fixtures.h"
#include "tests/support/media_fixtures.h"

namespace glimra::render {
namespace {

using model::EffectSegment;
using model::EffectType;

// Used for the handler and for the expected pictures alike; with different qualities the two could
// use different colour cubes.
constexpr auto kQuality = FilterRenderQuality::finalExport;

// Has to give the same pixels on each call, since the handler's input and the expected picture are
// made separately.
graphics::Frame picture() {
    return glimra::testing::makeTestFrame(64, 48, 3);
}

// The segment is active from start up to, but not including, end.
EffectSegment blur(double start, double end, float intensity) {
    EffectSegment s;
    s.effectType = EffectType::blur;
    s.startTime = start;
    s.endTime = end;
    s.blurIntensity = intensity;
    return s;
}

EffectSegment look(double start, double end, const std::string& id, float intensity = 1) {
    EffectSegment s;
    s.effectType = EffectType::filter;
    s.startTime = start;
    s.endTime = end;
    s.filterId = id;
    s.filterIntensity = intensity;
    return s;
}

// The upper left quarter (y counted from the bottom) filling the frame from 0 to 2 s.
EffectSegment zoom() {
    EffectSegment s;
    s.effectType = EffectType::zoomPan;
    s.startTime = 0;
    s.endTime = 2;
    model::ZoomPanKeyframe keyframe;
    // Origin (0, 0.5) and size (0.5, 0.5), in fractions of the frame. With y counted upwards, 0.5
    // to 1 is the upper half.
    keyframe.rect = {{0, 0.5}, {0.5, 0.5}};
    s.zoomKeyframes = {keyframe};
    return s;
}

// The time 1.0 lies inside the segment and matches the time at which the order test runs the
// handler.
graphics::Frame zoomed(graphics::Frame frame) {
    return applyFrameEffect(zoom(), std::move(frame), 1.0, kQuality);
}

EffectSegment vignette() {
    EffectSegment s;
    s.effectType = EffectType::vignette;
    s.startTime = 0;
    s.endTime = 2;
    return s;
}

const CinematicFilter& someLook() {
    return CinematicFilter::catalog().at(3);
}

// A blur segment's strength is in pixels of a picture 1080 high on its shorter side.
graphics::Frame blurred(graphics::Frame frame, float strength) {
    // The 64 by 48 test picture has a shorter side of 48, so a strength of 60 becomes a sigma of
    // 60 * 48 / 1080, about 2.67.
    const float sigma = strength * float(std::min(frame.width(), frame.height())) / 1080.0f;
    graphics::gaussianBlur(frame, sigma, graphics::EdgeMode::kClamp);
    return frame;
}

// Sizes the recipe for the frame and then renders it into that same frame.
graphics::Frame filtered(graphics::Frame frame, const CinematicFilter& filter, float intensity = 1) {
    renderRecipe(filter.applyCinematicFilter(ImageRecipe::forFrame(frame), kQuality, intensity), frame);
    return frame;
}

// Unlike the exact check of the same name in testpixels, this one accepts a difference of up to
// tolerance in each channel, alpha included.
bool samePixels(const graphics::Frame& a, const graphics::Frame& b, int tolerance = 1) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (testpixels::distance(a.pixel(x, y), b.pixel(x, y)) > tolerance)
                return false;
        }
    }
    return a.width() == b.width() && a.height() == b.height();
}

graphics::Frame run(const composition::FrameFilterHandler& handler, double t) {
    return handler(picture(), testpixels::at(t));
}

TEST(EffectFilterHandlerTest, WithNothingActiveTheFrameComesBackUntouched) {
    // At 1 s the blur and the known look have not begun. The third segment is active, but its id
    // matches no look, so it must not cause any work either.
    const auto handler = makeEffectFilterHandler(
        std::nullopt, 1, {blur(2, 4, 20), look(2, 4, someLook().id), look(0, 9, "nope")}, kQuality);
    const graphics::Frame frame = picture();
    const graphics::Frame out = handler(frame, testpixels::at(1));
    EXPECT_EQ(out.pixels(), frame.pixels()) << "not even copied";
    // The start belongs to a segment and the end does not: at 4.0 both have stopped, at 2.0 both
    // are running.
    EXPECT_TRUE(samePixels(run(handler, 4.0), picture())) << "no longer active at its end";
    EXPECT_FALSE(samePixels(run(handler, 2.0), picture())) << "active at its start";
}

TEST(EffectFilterHandlerTest, BlurSigmaIsHeldToAHundredAndNothingBelowZero) {
    struct Case {
        float intensity;
        float sigma;  // 0: no blur
    };
    // The limit of 100 applies before scaling to the picture. 250 would scale to a sigma of about
    // 11.1, but is first cut to 100 and gives about 4.4. Zero, negative and NaN intensities leave
    // the picture as it was.
    for (const Case& c : {Case{250, 100}, Case{100, 100}, Case{3, 3}, Case{0, 0}, Case{-5, 0}, Case{NAN, 0}}) {
        SCOPED_TRACE(c.intensity);
        const auto handler = makeEffectFilterHandler(std::nullopt, 1, {blur(0, 1, c.intensity)}, kQuality);
        const graphics::Frame expected = c.sigma > 0 ? blurred(picture(), c.sigma) : picture();
        EXPECT_TRUE(samePixels(run(handler, 0.5), expected));
    }
}

TEST(EffectFilterHandlerTest, TheLookComesFirstThenTheSegmentsInStoredOrder) {
    const CinematicFilter& project = someLook();
    const CinematicFilter& other = CinematicFilter::catalog().at(7);
    // If this look did not visibly change the picture, the cases below could pass without it being
    // applied.
    ASSERT_FALSE(samePixels(filtered(picture(), project), picture()));
    struct Case {
        const char* name;
        std::optional<CinematicFilter> filter;
        std::vector<EffectSegment> segments;
        graphics::Frame expected;
    };
    // The expected pictures read from the inside out: the innermost call is the effect that runs
    // first. The segments in these cases are active at 1 s, when the handler is run, even the
    // second blur, which lasts only from 0.5 to 1.5.
    const std::vector<Case> cases{
        {"two blurs blur twice",
         std::nullopt,
         {blur(0, 2, 60), blur(0.5, 1.5, 60)},
         blurred(blurred(picture(), 60), 60)},
        {"blur, then a look",
         std::nullopt,
         {blur(0, 2, 60), look(0, 2, other.id, 0.7f)},
         filtered(blurred(picture(), 60), other, 0.7f)},
        {"a look, then blur",
         std::nullopt,
         {look(0, 2, other.id, 0.7f), blur(0, 2, 60)},
         blurred(filtered(picture(), other, 0.7f), 60)},
        {"the project's look before a blur", project, {blur(0, 2, 60)}, blurred(filtered(picture(), project), 60)},
        {"two looks in a row", project, {look(0, 2, other.id)}, filtered(filtered(picture(), project), other)},
        {"an unknown look does nothing", project, {look(0, 2, "no-such-look")}, filtered(picture(), project)},
        {"a zoom, then blur", std::nullopt, {zoom(), blur(0, 2, 60)}, blurred(zoomed(picture()), 60)},
        {"the project's look before a zoom", project, {zoom()}, zoomed(filtered(picture(), project))},
        {"a zoom, then a vignette as the compositor draws it",
         std::nullopt,
         {zoom(), vignette()},
         applyFrameEffect(vignette(), zoomed(picture()), 1.0, kQuality)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handler = makeEffectFilterHandler(c.filter, 1, c.segments, kQuality);
        // Looks next to each other run as one pass, which rounds once instead of twice.
        EXPECT_TRUE(samePixels(run(handler, 1.0), c.expected, 3));
    }
    // Cases 1 and 2 hold the same two effects in opposite order. If they looked alike, the table
    // would prove nothing about order. The indices are fixed, so a case inserted before them must
    // shift these numbers too.
    EXPECT_FALSE(samePixels(cases[1].expected, cases[2].expected)) << "the order shows";
    EXPECT_FALSE(samePixels(zoomed(picture()), picture())) << "the zoom shows";
}

}  // namespace
}  // namespace glimra::render
