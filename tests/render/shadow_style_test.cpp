// The shadows and lengths every renderer of the project's pictures takes: the same share of the
// canvas at every size, the background's shadow under an inset video, the panel shadow elsewhere.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/render/shadow_style.h"

namespace glimra::render {
namespace {

using Mode = model::VideoLayout::LayoutMode;
using Style = model::VideoBackground::BackgroundStyle;

// Each row gives a canvas and the scale expected of it, and the panel shadow is then checked as
// that scale times its 1080p values: blur 30, drop 8. Opacity is a strength and not a length, so
// it stays 0.5 at every size.
TEST(ShadowStyleTest, LengthsAreSharesOfTheShorterSideOfA1080pCanvas) {
    struct Case {
        model::Size canvas;
        double scale;
    };
    // The scale is the shorter side over 1080, so portrait 1080 x 1920 gives 1 just as landscape
    // does, and 320 x 180 gives 180 / 1080 = 1/6, a blur of 5. A canvas with a zero, NaN or
    // negative side falls back to 1.
    const Case cases[] = {
        {{1920, 1080}, 1},     {{1280, 720}, 720.0 / 1080},
        {{3840, 2160}, 2},     {{1080, 1920}, 1},
        {{320, 180}, 1 / 6.0}, {{0, 1080}, 1},
        {{NAN, 720}, 1},       {{-5, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.canvas.width) + " x " + std::to_string(c.canvas.height));
        EXPECT_DOUBLE_EQ(canvasLengthScale(c.canvas), c.scale);
        const ShadowStyle panel = panelShadowStyle(c.canvas);
        EXPECT_DOUBLE_EQ(panel.blur, 30 * c.scale);
        EXPECT_DOUBLE_EQ(panel.drop, 8 * c.scale);
        EXPECT_DOUBLE_EQ(panel.opacity, 0.5);
    }
}

TEST(ShadowStyleTest, AnInsetVideoCastsTheBackgroundsShadowAndPanelsThePanelShadow) {
    model::VideoBackground gradient;
    gradient.style = Style::gradient;
    gradient.shadowEnabled = true;
    gradient.shadowRadius = 40;
    gradient.shadowOpacity = 0.7;
    model::VideoBackground noShadow = gradient;
    noShadow.shadowEnabled = false;
    const model::VideoBackground none;  // no style: no shadow whatever the toggle says
    model::VideoLayout shadows, flat;
    shadows.panelShadow = true;
    flat.panelShadow = false;
    const model::Size canvas{1280, 720};
    const double scale = 720.0 / 1080;
    // The fields run blur, opacity, drop. At 720p the scale is 2/3, so a radius of 40 becomes a
    // blur of about 26.7 and the drop of 8 about 5.3, while the opacity is taken as it is.
    const ShadowStyle inset{40 * scale, 0.7, 8 * scale};
    const ShadowStyle panel = panelShadowStyle(canvas);

    // Layout and background are held by reference, so the objects above must outlive the table,
    // and a change to one of them would show in every row that names it. This is why gradient is
    // altered only after the loop.
    struct Case {
        const char* name;
        model::LayoutState state;
        const model::VideoLayout& layout;
        const model::VideoBackground& background;
        std::optional<ShadowStyle> expected;
    };
    const model::LayoutState fullscreen{Mode::fullscreen, 0.6, model::VideoLayout::StackOrder::cameraOnTop, false};
    model::LayoutState pip = fullscreen;
    pip.showPiP = true;
    const model::LayoutState split{Mode::sideBySide, 0.6, model::VideoLayout::StackOrder::cameraOnTop, false};
    const model::LayoutState stacked{Mode::vertical, 0.6, model::VideoLayout::StackOrder::screenOnTop, false};
    const Case cases[] = {
        {"fullscreen on a background", fullscreen, shadows, gradient, inset},
        {"fullscreen on a background, panels flat", fullscreen, flat, gradient, inset},
        {"fullscreen, the background's shadow off", fullscreen, shadows, noShadow, std::nullopt},
        {"fullscreen without a background", fullscreen, shadows, none, std::nullopt},
        {"picture in picture without a background", pip, shadows, none, panel},
        {"picture in picture on a background", pip, shadows, gradient, inset},
        {"side by side on a background", split, shadows, gradient, panel},
        {"stacked, panels flat", stacked, flat, gradient, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layoutShadowStyle(c.state, c.layout, c.background, canvas), c.expected);
    }
    EXPECT_EQ(backgroundShadowStyle(none, canvas), std::nullopt);
    // Values out of range are clamped: opacity 3 comes out as 1 and radius -2 as a blur of 0. The
    // drop does not depend on the radius and stays 8 at scale 1.
    gradient.shadowOpacity = 3;
    gradient.shadowRadius = -2;
    EXPECT_EQ(backgroundShadowStyle(gradient, {1920, 1080}), (ShadowStyle{0, 1, 8}));
}

}  // namespace
}  // namespace glimra::render
