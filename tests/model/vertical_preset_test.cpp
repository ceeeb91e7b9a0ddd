/*
 * Applies four vertical presets to a prepared project and compares the outcome with a complete
 * expected project. The expected layout and background are copies of the starting ones with just
 * the preset's fields changed, so a stray write to another field breaks the comparison. Further
 * tests pin the preset names and the zoom numbers, and show what is left over when presets follow
 * one another on the same project.
 */
#include <gtest/gtest.h>

#include "Glimra/model/vertical_preset.h"
#include "tests/model/project_fixture.h"

namespace glimra::model {
namespace {

using Style = VideoBackground::BackgroundStyle;
using StackOrder = VideoLayout::StackOrder;
using ZoomPreset = AutoZoomConfig::AutoZoomPreset;

// The order matters, because the name test compares the resulting list position by position.
constexpr VerticalPreset kAll[] = {VerticalPreset::tiktokPro, VerticalPreset::youtubeShort, VerticalPreset::productDemo,
                                   VerticalPreset::talkingHead};

// A project whose layout and background hold values no preset writes, so that a field a preset
// leaves alone shows.
TimelineProject startingProject() {
    TimelineProject project = testing::projectWithEveryRecordKind();
    project.layout.canvasFormat = CanvasOrientation::horizontal;
    project.layout.arrangement = Arrangement::sideBySide;
    // Differs from the ratios the presets write (0.55, 0.6 and 0.3), so a kept ratio can be told
    // from a written one.
    project.layout.stackRatio = 0.7;
    project.layout.stackOrder = StackOrder::cameraOnTop;
    project.layout.panelCornerRadius = 3;
    project.layout.sideBySideRatio = 0.25;
    project.layout.cropAlignment = VideoLayout::CropAlignment::left;
    project.layout.panelShadow = false;
    project.background.style = Style::wallpaper;
    project.background.customImageRelativePath = "Backgrounds/X/a.png";
    project.background.customImageOriginalFilename = "a.png";
    project.background.particleStyle = VideoBackground::ParticleOverlayStyle::sparkle;
    project.background.particleDensity = VideoBackground::ParticleDensity::dense;
    project.background.particleOpacity = 0.9;
    project.background.particleOverlayEnabled = true;
    project.background.frostedTintColor = "#000000";
    project.background.frostedTintOpacity = 0.9;
    project.background.insetPercent = 0.2;
    // This switch is separate from the zoom settings: presets replace autoZoomConfig, and the
    // tests expect the switch to stay on.
    project.autoZoomEnabled = true;
    return project;
}

TEST(VerticalPresetTest, NamesInOrder) {
    std::vector<std::string_view> names;
    for (VerticalPreset preset : kAll)
        names.push_back(enumToString(preset));
    EXPECT_EQ(names, (std::vector<std::string_view>{"TikTok Pro", "YouTube Short", "Product Demo", "Talking Head"}));
    EXPECT_EQ(enumFromString<VerticalPreset>("Talking Head"), VerticalPreset::talkingHead);
    // The lookup goes by the display text, so the spelling of the enumerator finds nothing.
    EXPECT_FALSE(enumFromString<VerticalPreset>("talkingHead"));
}

// What each preset writes; everything it does not name stays as it was.
TEST(VerticalPresetTest, EachPresetWritesItsValuesAndNothingElse) {
    const TimelineProject before = startingProject();
    // The lambdas run at once while the table is built, and each copies the starting value before
    // it changes the fields its preset writes. A field that a lambda does not mention is thereby
    // expected to stay: sideBySideRatio, for one, remains 0.25 in all four cases.
    const struct Case {
        VerticalPreset preset;
        VideoLayout layout;
        VideoBackground background;
        ZoomPreset zoom;
    } cases[] = {
        {VerticalPreset::tiktokPro,
         [&] {
             VideoLayout l = before.layout;
             l.canvasFormat = CanvasOrientation::vertical;
             l.arrangement = Arrangement::stacked;
             l.stackRatio = 0.55;
             l.stackOrder = StackOrder::screenOnTop;
             l.panelCornerRadius = 16;
             return l;
         }(),
         [&] {
             VideoBackground b = before.background;
             b.style = Style::animatedGradient;
             b.animatedGradientColors = {"#7B2FF7", "#2196F3", "#FF1493"};
             b.insetPercent = 0.04;
             // Only the switch goes off. The particle style, density and opacity keep their
             // starting values of sparkle, dense and 0.9.
             b.particleOverlayEnabled = false;
             return b;
         }(),
         ZoomPreset::clickFocus},
        {VerticalPreset::youtubeShort,
         [&] {
             VideoLayout l = before.layout;
             l.canvasFormat = CanvasOrientation::vertical;
             l.arrangement = Arrangement::stacked;
             l.stackRatio = 0.6;
             l.stackOrder = StackOrder::screenOnTop;
             l.panelCornerRadius = 20;
             return l;
         }(),
         [&] {
             VideoBackground b = before.background;
             b.style = Style::frostedGlass;
             // No other case changes the frosted tint, which lets the test of successive presets
             // see it survive a later one.
             b.frostedTintColor = "#1A1A2E";
             b.frostedTintOpacity = 0.3;
             b.insetPercent = 0.05;
             b.particleOverlayEnabled = false;
             return b;
         }(),
         ZoomPreset::smoothFollow},
        {VerticalPreset::productDemo,
         [&] {
             VideoLayout l = before.layout;  // a horizontal canvas stays horizontal
             // The stack ratio, stack order and corner radius stay as well, at 0.7, camera on top
             // and 3.
             l.arrangement = Arrangement::fullscreen;
             return l;
         }(),
         [&] {
             VideoBackground b = before.background;
             // This case writes no insetPercent, so the starting 0.2 remains, unlike in the other
             // three.
             b.style = Style::none;
             b.particleOverlayEnabled = true;
             b.particleStyle = VideoBackground::ParticleOverlayStyle::bokeh;
             b.particleDensity = VideoBackground::ParticleDensity::sparse;
             b.particleOpacity = 0.2;
             return b;
         }(),
         ZoomPreset::cinematic},
        {VerticalPreset::talkingHead,
         [&] {
             VideoLayout l = before.layout;
             l.canvasFormat = CanvasOrientation::vertical;
             l.arrangement = Arrangement::stacked;
             l.stackRatio = 0.3;
             l.stackOrder = StackOrder::cameraOnTop;
             l.panelCornerRadius = 12;
             return l;
         }(),
         [&] {
             VideoBackground b = before.background;
             b.style = Style::gradient;
             b.primaryColor = "#1A1A2E";
             b.secondaryColor = "#16213E";
             b.insetPercent = 0.04;
             b.particleOverlayEnabled = true;
             b.particleStyle = VideoBackground::ParticleOverlayStyle::dust;
             b.particleDensity = VideoBackground::ParticleDensity::sparse;
             b.particleOpacity = 0.15;
             return b;
         }(),
         ZoomPreset::smoothFollow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumToString(c.preset));
        // A full copy brings the fields outside layout, background and zoom settings into the
        // comparison too.
        TimelineProject expected = before;
        expected.layout = c.layout;
        expected.background = c.background;
        // The zoom settings are replaced as a whole, so nothing of the project's earlier settings
        // may remain.
        expected.autoZoomConfig = AutoZoomConfig::forPreset(c.zoom);

        TimelineProject project = before;
        apply(c.preset, project);
        // Comparing the three parts first makes a failure point to the part that differs; the
        // whole-project check then covers the rest.
        EXPECT_EQ(project.layout, expected.layout);
        EXPECT_EQ(project.background, expected.background);
        EXPECT_EQ(project.autoZoomConfig, expected.autoZoomConfig);
        EXPECT_EQ(project, expected) << "no other field changes";
        // Runs on the project that already carries the preset. Fixed values pass this, whereas a
        // relative change, such as scaling a ratio, would show on the second run.
        apply(c.preset, project);
        EXPECT_EQ(project, expected) << "applying twice is applying once";
    }
}

// The zoom settings each preset takes, as the layout inspector documents them.
TEST(VerticalPresetTest, ZoomSettingsComeFromTheMatchingZoomPreset) {
    // One project passes through three presets, so each has to overwrite what the one before left
    // in the zoom settings. Smooth follow, for example, is off after the first and on after the
    // second.
    TimelineProject project = startingProject();
    apply(VerticalPreset::tiktokPro, project);
    EXPECT_EQ(project.autoZoomConfig.preset, ZoomPreset::clickFocus);
    // The table test above takes its expected zoom settings from forPreset and would not notice a
    // changed number there. The literals here do.
    EXPECT_EQ(project.autoZoomConfig.clickZoomScale, 1.6);
    EXPECT_FALSE(project.autoZoomConfig.enableSmoothFollow);
    apply(VerticalPreset::talkingHead, project);
    EXPECT_EQ(project.autoZoomConfig.preset, ZoomPreset::smoothFollow);
    EXPECT_EQ(project.autoZoomConfig.clickZoomScale, 1.4);
    EXPECT_TRUE(project.autoZoomConfig.enableSmoothFollow);
    apply(VerticalPreset::productDemo, project);
    EXPECT_EQ(project.autoZoomConfig.preset, ZoomPreset::cinematic);
    EXPECT_EQ(project.autoZoomConfig.holdDuration, 2.5);
    EXPECT_EQ(project.autoZoomConfig.smoothFollowZoomScale, 1.25);
    EXPECT_TRUE(project.autoZoomEnabled);
}

// A preset writes only its own fields, so one applied after another keeps what it does not name.
TEST(VerticalPresetTest, LaterPresetsKeepWhatTheyDoNotName) {
    TimelineProject project = startingProject();
    apply(VerticalPreset::youtubeShort, project);
    apply(VerticalPreset::talkingHead, project);
    EXPECT_EQ(project.background.style, Style::gradient);
    // The style is now gradient, yet the tint is still the one youtubeShort wrote, not the #000000
    // and 0.9 of the starting project.
    EXPECT_EQ(project.background.frostedTintColor, "#1A1A2E");
    EXPECT_EQ(project.background.frostedTintOpacity, 0.3);
    EXPECT_EQ(project.background.customImageRelativePath, "Backgrounds/X/a.png");

    // Of the layout, productDemo writes just the arrangement, so the vertical canvas and the ratio
    // 0.3 are left from talkingHead. Applied straight to the starting project, it would keep the
    // horizontal canvas and 0.7, so the outcome depends on what was applied before.
    apply(VerticalPreset::productDemo, project);
    EXPECT_EQ(project.layout.canvasFormat, CanvasOrientation::vertical);
    EXPECT_EQ(project.layout.stackRatio, 0.3);
    EXPECT_EQ(project.layout.arrangement, Arrangement::fullscreen);
}

}  // namespace
}  // namespace glimra::model
