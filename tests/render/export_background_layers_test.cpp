/*
 * Turns VideoBackground settings into background layers, particle emitters and blurred stills, and
 * checks them in two ways. Where the structure matters, the tests read the returned layer's
 * sublayers, gradients, animations or emitter cells directly; where the look matters, they paint
 * the layer through drawn() and compare pixels. The still tests go further and decode a standard
 * test clip wrapped in a one-track composition by compositionOf(). The wallpaper test replaces the
 * loader of the shared WallpaperCache, so it has to put the usual one back when it is done.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/export_background_layers.h"
#include "Glimra/render/layer_painter.h"
#include "Glimra/render/particle_simulation.h"
#include "Glimra/render/wallpaper_cache.h"
#include "tests/render/compositor_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::render {
namespace {

using model::VideoBackground;
using Style = VideoBackground::BackgroundStyle;
using testpixels::distance;

// Takes 0xRRGGBB and always returns an opaque colour, since bits above the red byte are masked
// off. For example 0x3B82F6 gives a red of 59 / 255, about 0.231.
graphics::Color hex(uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
}

// Compares channel by channel with a small tolerance, because most values of n / 255 have no exact
// float form.
void expectColor(const graphics::Color& actual, const graphics::Color& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6);
    EXPECT_NEAR(actual.g, expected.g, 1e-6);
    EXPECT_NEAR(actual.b, expected.b, 1e-6);
    EXPECT_NEAR(actual.a, expected.a, 1e-6);
}

// The background drawn alone at time t.
graphics::Frame drawn(const Layer& layer, int width, int height, double t = 0) {
    // The tree holds its own copy of the layer, so a caller can go on inspecting or drawing the
    // one it passed in. The time reaches the animations through the paint context.
    LayerTree tree{layer};
    PaintContext context;
    context.time = t;
    return paintLayerTree(tree, width, height, context);
}

// Start and end points are in unit coordinates with y growing downwards, so 90 degrees runs from
// the middle of the top edge to the middle of the bottom edge, whatever the frame's size. The mesh
// style has to give the same single two-colour gradient as the plain one.
TEST(ExportBackgroundLayersTest, TwoColourGradientsRunAlongTheirAngleFromTheTopLeft) {
    struct Case {
        double angle;
        graphics::PointF start, end;
    };
    for (const Case& c : {Case{0, {0, 0.5}, {1, 0.5}}, Case{90, {0.5, 0}, {0.5, 1}}, Case{180, {1, 0.5}, {0, 0.5}}}) {
        for (const Style style : {Style::gradient, Style::meshGradient}) {
            SCOPED_TRACE(c.angle);
            VideoBackground background;
            background.style = style;
            background.gradientAngle = c.angle;
            background.primaryColor = "#FF0000";
            // The secondary colour has no leading # and is in lower case, while the primary has
            // both the # and capitals: either spelling must be read.
            background.secondaryColor = "0000ff";
            const Layer layer = makeBackgroundLayer(background, 200, 100);
            EXPECT_EQ(layer.frame().width, 200);
            ASSERT_EQ(layer.sublayers.size(), 1u);
            const GradientContent* gradient = layer.sublayers[0].as<GradientContent>();
            ASSERT_NE(gradient, nullptr);
            // The points are compared with a tolerance because the sine of 180 degrees does not
            // come out as exactly zero in floating point.
            EXPECT_NEAR(gradient->startPoint.value.x, c.start.x, 1e-12);
            EXPECT_NEAR(gradient->startPoint.value.y, c.start.y, 1e-12);
            EXPECT_NEAR(gradient->endPoint.value.x, c.end.x, 1e-12);
            EXPECT_NEAR(gradient->endPoint.value.y, c.end.y, 1e-12);
            ASSERT_EQ(gradient->colors.value.size(), 2u);
            expectColor(gradient->colors.value[1], hex(0x0000FF));
        }
    }
    // Drawn: at 90 degrees the top row is the primary colour, the bottom row the secondary.
    VideoBackground background;
    background.style = Style::gradient;
    background.gradientAngle = 90;
    background.primaryColor = "#FF0000";
    background.secondaryColor = "#0000FF";
    const graphics::Frame frame = drawn(makeBackgroundLayer(background, 40, 100), 40, 100);
    EXPECT_LT(distance(frame.pixel(20, 0), testpixels::kRed), 8);
    EXPECT_LT(distance(frame.pixel(20, 99), testpixels::kBlue), 8);
}

// The colour list is turned by one place per key, and the axis moves in an animation of its own.
// Each direction and speed changes only some of these animations, so the parts below rebuild the
// layer after changing the settings.
TEST(ExportBackgroundLayersTest, AnimatedGradientsCycleTheirColoursOverThePeriod) {
    VideoBackground background;
    background.style = Style::animatedGradient;
    background.animatedGradientColors = {"#FF0000", "#00FF00", "#0000FF"};
    background.animatedGradientSpeed = VideoBackground::AnimatedGradientSpeed::medium;
    background.animatedGradientDirection = VideoBackground::AnimatedGradientDirection::circular;
    Layer layer = makeBackgroundLayer(background, 160, 90);
    ASSERT_EQ(layer.sublayers.size(), 1u);
    const GradientContent* gradient = layer.sublayers[0].as<GradientContent>();
    ASSERT_NE(gradient, nullptr);
    ASSERT_EQ(gradient->colors.animations.size(), 1u);
    const auto& cycle = gradient->colors.animations[0];
    EXPECT_EQ(cycle.key, "animatedColors");
    EXPECT_EQ(cycle.duration, 8.0);
    EXPECT_TRUE(cycle.repeatsForever);
    const graphics::Color r = hex(0xFF0000), g = hex(0x00FF00), b = hex(0x0000FF);
    // Three colours need four keys: the last repeats the first, so the cycle starts again without
    // a jump.
    const std::vector<std::vector<graphics::Color>> expected{{r, g, b}, {g, b, r}, {b, r, g}, {r, g, b}};
    ASSERT_EQ(cycle.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        for (size_t k = 0; k < 3; ++k)
            expectColor(cycle.values[i][k], expected[i][k]);
    }
    // At 0, 4 and 8 s: the list as given, halfway between the second and third turn, as given again.
    expectColor(gradient->colors.at(0)[0], r);
    // With four keys there are three spans, so 4 s of 8 s is position 4 / 8 x 3 = 1.5, midway
    // between {g, b, r} and {b, r, g}. The first entry is therefore half green and half blue.
    const graphics::Color halfway = gradient->colors.at(4)[0];
    EXPECT_NEAR(halfway.g, 0.5, 1e-6);
    EXPECT_NEAR(halfway.b, 0.5, 1e-6);
    expectColor(gradient->colors.at(8)[0], r);
    ASSERT_EQ(gradient->startPoint.animations.size(), 1u);
    // One turn of the axis takes 16 s, twice the colour period, which is why 4 s is a quarter turn
    // below.
    EXPECT_EQ(gradient->startPoint.animations[0].duration, 16.0);
    EXPECT_EQ(gradient->endPoint.animations[0].key, "endPointAnim");
    EXPECT_NEAR(gradient->startPoint.at(4).x, 1.0, 1e-12) << "a quarter turn of the axis";

    background.animatedGradientDirection = VideoBackground::AnimatedGradientDirection::linear;
    background.animatedGradientSpeed = VideoBackground::AnimatedGradientSpeed::slow;
    layer = makeBackgroundLayer(background, 160, 90);
    EXPECT_EQ(layer.sublayers[0].as<GradientContent>()->startPoint.animations[0].values.size(), 3u);
    EXPECT_EQ(layer.sublayers[0].as<GradientContent>()->endPoint.animations[0].duration, 24.0);

    background.animatedGradientDirection = VideoBackground::AnimatedGradientDirection::radial;
    background.animatedGradientColors = {"#FF0000"};
    layer = makeBackgroundLayer(background, 160, 90);
    // Assigning a new layer replaces the sublayers the old pointer led into, so the gradient has
    // to be looked up again before it is used.
    gradient = layer.sublayers[0].as<GradientContent>();
    EXPECT_EQ(gradient->type, GradientContent::Type::radial);
    EXPECT_FALSE(gradient->startPoint.isAnimated());
    EXPECT_EQ(gradient->endPoint.value.x, 1.0);
    ASSERT_EQ(gradient->colors.animations[0].values.size(), 2u) << "one colour: two identical lists";
    // With both lists the same, blending between them changes nothing, so the picture is plain red
    // even at 3 s, in the middle of the cycle.
    EXPECT_EQ(drawn(layer, 16, 9, 3).pixel(8, 4), testpixels::kRed);

    background.animatedGradientColors.clear();
    // An empty colour list must still give an opaque black frame rather than a transparent one.
    EXPECT_EQ(drawn(makeBackgroundLayer(background, 16, 9), 16, 9).pixel(8, 4), testpixels::kBlack);
}

// The expected values are packed as 0xAARRGGBB, so comparing them exactly also proves that each
// style leaves an opaque pixel. The frosted case uses a fully opaque white tint, which hides
// whatever lies under it.
TEST(ExportBackgroundLayersTest, PlainStylesFillTheFrame) {
    struct Case {
        Style style;
        uint32_t centre;
    };
    VideoBackground background;
    background.primaryColor = "#3B82F6";
    background.frostedTintColor = "#FFFFFF";
    background.frostedTintOpacity = 1.0;
    for (const Case& c : {Case{Style::none, testpixels::kBlack}, Case{Style::solid, 0xFF3B82F6u},
                          Case{Style::frostedGlass, testpixels::kWhite}}) {
        background.style = c.style;
        EXPECT_EQ(drawn(makeBackgroundLayer(background, 20, 10), 20, 10).pixel(10, 5), c.centre);
    }
    background.frostedTintOpacity = 0;
    EXPECT_EQ(drawn(makeBackgroundLayer(background, 20, 10), 20, 10).pixel(10, 5), testpixels::kBlack)
        << "a transparent tint over black";
}

TEST(ExportBackgroundLayersTest, AWallpaperWithoutItsPictureShowsTheDotGrid) {
    // Only one path yields a picture, a 4 x 2 green one; every other path yields an empty frame,
    // which is how the cache's loader reports a missing picture here.
    WallpaperCache::shared().setLoader([](const std::string& path) {
        return path == "Backgrounds/sky.png" ? testpixels::solid(4, 2, testpixels::kGreen) : graphics::Frame{};
    });
    VideoBackground background;
    background.style = Style::wallpaper;
    background.primaryColor = "#000000";
    background.customImageRelativePath = "Backgrounds/missing.png";
    const Layer layer = makeBackgroundLayer(background, 100, 70);
    ASSERT_EQ(layer.sublayers.size(), 1u);
    const ShapeContent* dots = layer.sublayers[0].as<ShapeContent>();
    ASSERT_NE(dots, nullptr);
    std::vector<std::pair<double, double>> centres;
    for (const graphics::RectF& r : dots->ellipses)
        centres.emplace_back(r.x + r.width / 2, r.y + r.height / 2);
    // Dots are centred at multiples of 30 from 30 on, and the list goes down each column before
    // moving right. A frame of 100 x 70 thus has room for x = 30, 60, 90 and y = 30, 60, which
    // makes six dots.
    EXPECT_EQ(centres,
              (std::vector<std::pair<double, double>>{{30, 30}, {30, 60}, {60, 30}, {60, 60}, {90, 30}, {90, 60}}));
    EXPECT_NEAR(dots->fillColor->a, 0.1, 1e-6);
    // The far edges do not count: in a 30 x 30 frame the first centre would lie exactly on the
    // edge, so no dot is made, but the shape layer is still there.
    EXPECT_TRUE(makeBackgroundLayer(background, 30, 30).sublayers[0].as<ShapeContent>()->ellipses.empty());

    // The picture, when there is one, covers the frame evenly.
    background.customImageRelativePath = "Backgrounds/sky.png";
    const Layer picture = makeBackgroundLayer(background, 100, 70);
    // The picture is held by the background layer itself, so there is no sublayer to look for.
    EXPECT_TRUE(picture.sublayers.empty());
    EXPECT_EQ(picture.contentsGravity, ContentsGravity::resizeAspectFill);
    // Filling scales the 4 x 2 picture by the larger ratio, 70 / 2 = 35, to 140 x 70 and cuts the
    // sides. Fitting it would give 100 x 50 and leave this bottom corner uncovered.
    EXPECT_EQ(drawn(picture, 100, 70).pixel(0, 69), testpixels::kGreen);
    // The cache is shared by the whole process, so the project loader has to be set again or later
    // tests would be served by the stub above.
    WallpaperCache::shared().setLoader(WallpaperCache::projectStoreLoader());
}

// An emitter layer exists only when the overlay is switched on; with the default settings the
// result is empty. The style, density, tint and opacity then show up in the fields of a single
// cell.
TEST(ExportBackgroundLayersTest, ParticleLayersFollowTheStyleAndDensity) {
    VideoBackground background;
    EXPECT_FALSE(makeParticleEmitterLayer(background, 1920, 1080));
    background.particleOverlayEnabled = true;
    background.particleStyle = VideoBackground::ParticleOverlayStyle::sparkle;
    background.particleDensity = VideoBackground::ParticleDensity::dense;
    background.particleTintColor = "#FF0000";
    background.particleOpacity = 0.5;
    const std::optional<Layer> layer = makeParticleEmitterLayer(background, 1920, 1080);
    ASSERT_TRUE(layer);
    const EmitterContent* emitter = layer->as<EmitterContent>();
    ASSERT_NE(emitter, nullptr);
    EXPECT_TRUE(emitter->additive);
    // The emitter sits at the middle of the frame, 1920 / 2 = 960.
    EXPECT_EQ(emitter->emitterPosition.x, 960);
    ASSERT_EQ(emitter->cells.size(), 1u);
    const EmitterCell& cell = emitter->cells[0];
    EXPECT_EQ(cell.birthRate, 15.0f);
    EXPECT_EQ(cell.lifetime, 3.0f);
    EXPECT_EQ(cell.alphaSpeed, -0.3f);
    EXPECT_NEAR(cell.emissionRange, 2 * M_PI, 1e-12);
    // The overlay's opacity goes into the alpha of the cell's colour. Starting at 0.5 and losing
    // 0.3 a second, a particle has faded out after about 1.7 s, well before its lifetime of 3 s is
    // over.
    EXPECT_NEAR(cell.color.a, 0.5, 1e-6);
    EXPECT_EQ(cell.contents.width(), 16);
    // Fifteen a second, each living three seconds: 45 alive at 10 s (those faded out left aside).
    EmitterContent everlasting = *emitter;
    everlasting.cells[0].alphaSpeed = 0;
    // Births fall at k / 15 seconds. The particle born at exactly 7.0 (k = 105) has used up its 3
    // s and no longer counts, while the one born at 10.0 (k = 150) does, so k = 106 to 150 leaves
    // 45.
    EXPECT_EQ(simulateParticles(everlasting, 10.0).size(), 45u) << "born after 7.0, up to 10.0";
    // The first particle is born at time 0 itself, not one interval later.
    EXPECT_EQ(simulateParticles(everlasting, 0.0).size(), 1u);
}

// The pictures are drawn in white so that alpha alone describes their shape. Each is probed at its
// centre and at points where the shape must have faded or ended.
TEST(ExportBackgroundLayersTest, ParticlePicturesAreASoftDiscASolidDiscAndAStar) {
    const graphics::Color white{1, 1, 1, 1};
    const graphics::Frame bokeh = makeBokehParticleImage(white, 64);
    ASSERT_EQ(bokeh.width(), 64);
    EXPECT_NEAR(testpixels::alphaOf(bokeh.pixel(32, 32)), 204, 8) << "0.8 at the centre";
    EXPECT_EQ(testpixels::alphaOf(bokeh.pixel(0, 0)), 0);
    // This point is on the vertical axis, one row in from the top edge, so the soft disc has to
    // have almost faded out by its rim and not only in the corners.
    EXPECT_LT(testpixels::alphaOf(bokeh.pixel(32, 1)), 12);
    const graphics::Frame dust = makeDustParticleImage(white, 6);
    EXPECT_EQ(dust.pixel(3, 3), testpixels::kWhite);
    EXPECT_LT(testpixels::alphaOf(dust.pixel(0, 0)), 64) << "the corner lies outside the disc";
    const graphics::Frame star = makeStarParticleImage(white, 16);
    EXPECT_GT(testpixels::alphaOf(star.pixel(8, 0)), 0) << "a tip reaches the middle of the edge";
    EXPECT_GT(testpixels::alphaOf(star.pixel(0, 8)), 0);
    EXPECT_GT(testpixels::alphaOf(star.pixel(8, 4)), 200) << "the waist narrows towards the tips";
    EXPECT_EQ(star.pixel(8, 8), testpixels::kWhite);
    EXPECT_EQ(testpixels::alphaOf(star.pixel(3, 3)), 0) << "between the tips";
    // A size of zero must give an empty frame instead of failing.
    EXPECT_FALSE(makeStarParticleImage(white, 0));
}

// Puts the first given seconds of the clip on a single video track starting at zero, and sets the
// track's natural size to 160 x 120 by hand. The checks inside are EXPECT rather than ASSERT
// because GoogleTest's fatal assertions can only be used in functions returning void.
std::shared_ptr<composition::Composition> compositionOf(const std::string& path, double seconds) {
    auto built = std::make_shared<composition::Composition>();
    const auto track = built->addTrack(composition::MediaType::Video);
    EXPECT_TRUE(built->insertTimeRange(*track, path, -1, {MediaTime::zero(), MediaTime::fromSeconds(seconds)},
                                       MediaTime::zero()));
    built->track(*track)->naturalSize = {160, 120};
    return built;
}

// The first part uses a weak blur of 1 so that the bars stay recognisable and the crop can be
// checked; the second uses 6 to check the blur itself and its treatment of the edges.
TEST(ExportBackgroundLayersTest, TheStillCoversTheOutputCentredWithItsEdgesKept) {
    const auto path = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
    // A landscape picture (decoded at 60 x 45) in a portrait output: scaled until it is as high as
    // the output, and its centre columns are kept, so bars 2 to 5 show and the outer ones are cut
    // equally on both sides.
    const auto portrait = makeBlurredFrameImage(compositionOf(path, 1), MediaTime::fromSeconds(0.5), 1, 60, 80);
    ASSERT_TRUE(portrait) << portrait.error().message;
    ASSERT_EQ(portrait->width(), 60);
    ASSERT_EQ(portrait->height(), 80);
    // Scaling 60 x 45 to a height of 80 makes it about 107 wide, so some 23 columns go on each
    // side. Columns 10 and 49 are mirror images in the 60 wide output, landing about 34 and 73
    // columns into the scaled picture; an uneven crop would shift both the same way.
    EXPECT_LT(distance(portrait->pixel(10, 30), glimra::testing::barColour(2)), 40)
        << std::hex << portrait->pixel(10, 30);
    EXPECT_LT(distance(portrait->pixel(49, 30), glimra::testing::barColour(5)), 40)
        << std::hex << portrait->pixel(49, 30);
    // Every row is kept: the strip under the bars stays at the bottom.
    EXPECT_GT(distance(portrait->pixel(30, 79), portrait->pixel(30, 10)), 40);

    // A heavy blur mixes neighbouring bars, and the edge pixels extend outwards: the rim stays as
    // opaque and as bright as the picture.
    const auto blurred = makeBlurredFrameImage(compositionOf(path, 1), MediaTime::fromSeconds(0.5), 6, 160, 120);
    ASSERT_TRUE(blurred);
    // The midpoint between the centres of the first two bars is where they meet, so after the blur
    // the pixel there must match neither of them.
    const int boundary = (glimra::testing::barCentreX(0, 160) + glimra::testing::barCentreX(1, 160)) / 2;
    EXPECT_GT(distance(blurred->pixel(boundary, 40), glimra::testing::barColour(0)), 20);
    EXPECT_GT(distance(blurred->pixel(boundary, 40), glimra::testing::barColour(1)), 20);
    // If the blur mixed in transparent pixels from outside the picture, the corner would lose
    // alpha and the background would show a faded border.
    EXPECT_EQ(testpixels::alphaOf(blurred->pixel(0, 0)), 255);
    EXPECT_LT(distance(blurred->pixel(0, 0), glimra::testing::barColour(0)), 40) << std::hex << blurred->pixel(0, 0);
}

TEST(ExportBackgroundLayersTest, FailuresKeepTheGeneratorsErrorOrSayNoFrameWasRendered) {
    const auto path = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
    // A width of zero gives no picture to return, and the function then reports its own error
    // category with code -1.
    const auto noSize = makeBlurredFrameImage(compositionOf(path, 1), MediaTime::fromSeconds(0.5), 30, 0, 100);
    ASSERT_FALSE(noSize);
    EXPECT_EQ(noSize.error().code.category().name(), std::string("VideoBackgroundRenderer"));
    EXPECT_EQ(noSize.error().code.value(), -1);
    EXPECT_EQ(noSize.error().message, "Failed to render blurred frame");

    // The file does not exist, yet compositionOf() expects the insertion to succeed, so the
    // failure arises only when the frame is asked for.
    const auto missing = glimra::testing::makeTempFolder("blur") / "missing.mov";
    const auto unreadable =
        makeBlurredFrameImage(compositionOf(missing.string(), 1), MediaTime::fromSeconds(0.5), 30, 100, 100);
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().code.category().name(), std::string("VideoBackgroundRenderer"))
        << "the generator's own error is passed on";
}

}  // namespace
}  // namespace glimra::render
