#include <filesystem>
#include <memory>

#include <cairo.h>
#include <gtest/gtest.h>

#include "Glimra/model/project_folders.h"
#include "Glimra/render/background_cache.h"
#include "Glimra/render/background_painter.h"
#include "Glimra/render/wallpaper_cache.h"
#include "platform/foundation/file_system.h"
#include "platform/graphics/cairo_frame.h"
#include "platform/graphics/png.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using namespace testpixels;
using Background = model::VideoBackground;
using Style = Background::BackgroundStyle;

// A cleared frame with the background painted over it at time t.
graphics::Frame paint(const Background& background, int width, int height, double t = 0,
                      const graphics::Frame& frosted = {}) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(frame);
    cairo_t* context = cairo_create(surface.get());
    drawBackground(context, frame, background, width, height, MediaTime::fromSeconds(t), frosted);
    cairo_destroy(context);
    cairo_surface_flush(surface.get());
    return frame;
}

Background styled(Style style, const char* primary = "#FF0000", const char* secondary = "#0000FF") {
    Background background;
    background.style = style;
    background.primaryColor = primary;
    background.secondaryColor = secondary;
    return background;
}

TEST(BackgroundPainterTest, SolidColoursAndNone) {
    EXPECT_EQ(paint(styled(Style::none), 8, 8).pixel(3, 3), 0u);
    EXPECT_EQ(paint(styled(Style::solid, "#FF8000"), 8, 8).pixel(3, 3), 0xFFFF8000u);
    EXPECT_EQ(paint(styled(Style::solid, "FFF"), 8, 8).pixel(3, 3), kWhite);  // not six characters
    Background frosted = styled(Style::frostedGlass);
    frosted.frostedTintColor = "#102030";
    EXPECT_EQ(paint(frosted, 8, 8).pixel(7, 7), 0xFF102030u);
    // With a prepared picture it is stretched over the frame.
    graphics::Frame picture = solid(2, 1, kGreen);
    picture.row(0)[1] = kBlue;
    const graphics::Frame stretched = paint(frosted, 40, 20, 0, picture);
    EXPECT_EQ(stretched.pixel(2, 19), kGreen);
    EXPECT_EQ(stretched.pixel(37, 0), kBlue);
}

TEST(BackgroundPainterTest, GradientAnglesRunAsTheAngleSays) {
    const struct Case {
        double angle;
        int startX, startY, endX, endY;  // pixels at the primary and the secondary end
    } cases[] = {
        {0, 0, 50, 99, 50},    // left to right
        {90, 50, 0, 50, 99},   // top to bottom
        {135, 99, 0, 0, 99},   // top-right towards bottom-left
        {180, 99, 50, 0, 50},  // right to left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        for (const Style style : {Style::gradient, Style::meshGradient}) {
            Background background = styled(style);
            background.gradientAngle = c.angle;
            const graphics::Frame frame = paint(background, 100, 100);
            EXPECT_LE(distance(frame.pixel(c.startX, c.startY), kRed), 8);
            EXPECT_LE(distance(frame.pixel(c.endX, c.endY), kBlue), 8);
        }
    }
    // Encoded values mix: halfway is half of each code, not half of each light.
    Background background = styled(Style::gradient);
    background.gradientAngle = 0;
    EXPECT_LE(distance(paint(background, 101, 4).pixel(50, 2), 0xFF800080u), 3);
}

TEST(BackgroundPainterTest, AnimatedGradientBlendsAndTurns) {
    Background background = styled(Style::animatedGradient);
    background.animatedGradientSpeed = Background::AnimatedGradientSpeed::medium;  // 8 s
    for (const auto& colours : {std::vector<std::string>{}, std::vector<std::string>{"#FF0000"}}) {
        background.animatedGradientColors = colours;
        EXPECT_EQ(paint(background, 8, 8, 1).pixel(4, 4), 0u);
    }
    // Two colours halfway through a step (t = 2 s of 4 s steps): one even mix everywhere.
    background.animatedGradientColors = {"#FF0000", "#0000FF"};
    for (const auto direction :
         {Background::AnimatedGradientDirection::circular, Background::AnimatedGradientDirection::linear,
          Background::AnimatedGradientDirection::radial}) {
        background.animatedGradientDirection = direction;
        const graphics::Frame frame = paint(background, 40, 30, 2);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 29}, std::pair{20, 15}})
            EXPECT_LE(distance(frame.pixel(x, y), 0xFF800080u), 2);
    }
    // After one period the colours are back and the circular axis has turned half way round.
    background.animatedGradientColors = {"#FF0000", "#00FF00", "#0000FF"};
    background.animatedGradientDirection = Background::AnimatedGradientDirection::circular;
    const graphics::Frame start = paint(background, 60, 40, 0), later = paint(background, 60, 40, 8);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{59, 20}, std::pair{10, 35}})
        EXPECT_LE(distance(start.pixel(x, y), later.pixel(59 - x, 39 - y)), 2);
    EXPECT_GT(distance(start.pixel(0, 20), start.pixel(59, 20)), 100);
    // Not a finite time: nothing.
    background.animatedGradientColors = {"#FF0000", "#0000FF"};
    graphics::Frame frame = graphics::Frame::allocate(4, 4);
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(frame);
    cairo_t* context = cairo_create(surface.get());
    drawBackground(context, frame, background, 4, 4, MediaTime::invalid(), {});
    cairo_destroy(context);
    EXPECT_EQ(frame.pixel(1, 1), 0u);
}

class WallpaperTest : public ::testing::Test {
protected:
    void TearDown() override { WallpaperCache::shared().setLoader(WallpaperCache::projectStoreLoader()); }
};

TEST_F(WallpaperTest, TheSharedCacheReadsStoredPicturesFromTheProjectsFolder) {
    const model::ProjectFolders folders = model::ProjectFolders::fromEnvironment();
    const std::filesystem::path file = folders.projectsFolder() / "Backgrounds" / "P1" / "green.png";
    std::filesystem::create_directories(file.parent_path());
    const Result<std::string> png = graphics::encodePng(solid(2, 2, kGreen));
    ASSERT_TRUE(png);
    ASSERT_TRUE(writeFileAtomically(file, *png));
    const graphics::Frame picture = WallpaperCache::shared().picture("Backgrounds/P1/green.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.pixel(1, 1), kGreen);
    // A path that leaves the projects folder is never read.
    EXPECT_FALSE(WallpaperCache::shared().picture("../outside.png"));
}

TEST_F(WallpaperTest, WithoutPictureADotGridCountedFromTheBottomLeft) {
    Background background = styled(Style::wallpaper, "#202020");
    background.customImageRelativePath = "Backgrounds/missing.png";
    const graphics::Frame narrow = paint(background, 30, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(narrow.pixel(x, y), 0xFF202020u) << x << "," << y;
    // One dot, centred 30 px from the left and from the bottom edge: at the top on a 31 x 31 frame.
    const graphics::Frame one = paint(background, 31, 31);
    int lit = 0;
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 31; ++x)
            lit += one.pixel(x, y) != 0xFF202020u;
    EXPECT_GT(redOf(one.pixel(29, 0)), 0x20);
    EXPECT_GT(redOf(one.pixel(30, 1)), 0x20);
    EXPECT_EQ(one.pixel(29, 29), 0xFF202020u);
    EXPECT_LE(lit, 9);
}

TEST_F(WallpaperTest, StoredPictureCoversTheFrameAndIsDecodedOnce) {
    std::vector<std::string> asked;
    WallpaperCache::shared().setLoader([&](const std::string& path) {
        asked.push_back(path);
        if (path == "dot.png")
            return solid(1, 1, kGreen);
        graphics::Frame halves = solid(2, 1, kRed);
        halves.row(0)[1] = kBlue;
        return halves;
    });
    Background background = styled(Style::wallpaper, "#202020");
    background.customImageRelativePath = "dot.png";
    const graphics::Frame dot = paint(background, 40, 20);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 19}, std::pair{20, 10}})
        EXPECT_EQ(dot.pixel(x, y), kGreen);
    // A 2 x 1 picture on a square frame: scaled to 80 x 40 and centred, so each half fills one side.
    background.customImageRelativePath = "halves.png";
    for (int i = 0; i < 3; ++i) {
        const graphics::Frame halves = paint(background, 40, 40);
        // Bilinear across the two source pixels: within a few codes of each at the edges.
        EXPECT_LE(distance(halves.pixel(0, 0), kRed), 8);
        EXPECT_LE(distance(halves.pixel(39, 39), kBlue), 8);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"dot.png", "halves.png"}));
}

TEST_F(WallpaperTest, CacheKeepsTheLastFourPaths) {
    int loads = 0;
    WallpaperCache cache;
    cache.setLoader([&](const std::string&) {
        ++loads;
        return solid(1, 1, kRed);
    });
    for (const char* path : {"a", "b", "c", "d", "a", "e", "a", "b"})
        EXPECT_TRUE(cache.picture(std::string(path)));
    EXPECT_EQ(loads, 6);  // a b c d, then e pushes out b, which loads again
    EXPECT_FALSE(cache.picture(std::nullopt));
}

// Fills a frame full of red through the cache, as the renderer hands it a recycled buffer.
graphics::Frame painted(BackgroundCache& cache, const std::optional<Background>& background, int width, int height,
                        double t = 0, const graphics::Frame& frosted = {}) {
    graphics::Frame frame = solid(width, height, kRed);
    EXPECT_TRUE(cache.paint(frame, background, MediaTime::fromSeconds(t), frosted));
    return frame;
}

TEST_F(WallpaperTest, StillBackgroundsArePaintedOnceAndCopiedWhole) {
    WallpaperCache::shared().setLoader([](const std::string&) { return graphics::Frame{}; });
    Background dots = styled(Style::wallpaper, "#202020");
    dots.customImageRelativePath = "none.png";
    Background tint = styled(Style::frostedGlass);
    tint.frostedTintColor = "#102030";
    for (const Background& background :
         {styled(Style::solid), styled(Style::gradient), styled(Style::meshGradient), dots, tint}) {
        SCOPED_TRACE(std::string(enumToString(background.style)));
        BackgroundCache cache;
        const graphics::Frame fresh = paint(background, 64, 36);
        EXPECT_TRUE(samePixels(painted(cache, background, 64, 36), fresh));
        EXPECT_TRUE(samePixels(painted(cache, background, 64, 36, 5), fresh));
        EXPECT_EQ(cache.paintCount(), 1);
        // Another size or other settings are painted afresh.
        (void)painted(cache, background, 36, 64);
        Background turned = background;
        turned.gradientAngle += 90;
        EXPECT_TRUE(samePixels(painted(cache, turned, 64, 36), paint(turned, 64, 36)));
        EXPECT_EQ(cache.paintCount(), 3);
    }
}

TEST_F(WallpaperTest, MovingAndMissingBackgroundsAreNotKept) {
    BackgroundCache cache;
    Background animated = styled(Style::animatedGradient);
    const graphics::Frame early = painted(cache, animated, 48, 27, 0.5);
    const graphics::Frame late = painted(cache, animated, 48, 27, 3);
    EXPECT_TRUE(samePixels(early, paint(animated, 48, 27, 0.5)));
    EXPECT_TRUE(samePixels(late, paint(animated, 48, 27, 3)));
    EXPECT_FALSE(samePixels(early, late));
    // Without a background, or with style none, every pixel of the old buffer is cleared.
    for (const std::optional<Background>& none : {std::optional<Background>{}, std::optional(styled(Style::none))})
        EXPECT_TRUE(samePixels(painted(cache, none, 48, 27), graphics::Frame::allocate(48, 27)));
    EXPECT_EQ(cache.paintCount(), 0);
}

TEST_F(WallpaperTest, AnotherPictureUnderTheSameSettingsIsPaintedAgain) {
    BackgroundCache cache;
    Background wallpaper = styled(Style::wallpaper);
    wallpaper.customImageRelativePath = "picture.png";
    // A new loader forgets the decoded pictures: the same path now gives another picture.
    for (const uint32_t colour : {kGreen, kBlue}) {
        WallpaperCache::shared().setLoader([colour](const std::string&) { return solid(4, 4, colour); });
        EXPECT_EQ(painted(cache, wallpaper, 16, 9).pixel(8, 4), colour);
    }
    Background frosted = styled(Style::frostedGlass);
    for (const uint32_t colour : {kGreen, kBlue, kGreen})
        EXPECT_EQ(painted(cache, frosted, 16, 9, 0, solid(4, 4, colour)).pixel(8, 4), colour);
    EXPECT_EQ(cache.paintCount(), 5);
}

}  // namespace
}  // namespace glimra::render
