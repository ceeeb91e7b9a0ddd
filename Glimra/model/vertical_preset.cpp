/*
 * Applies one of the fixed looks for vertical videos by writing straight into the project passed
 * in. Each case sets the layout, then the background, then replaces the automatic-zoom
 * configuration. Fields a case does not write keep what an earlier preset or the user left there,
 * so the outcome can depend on the project's previous state.
 */
#include "Glimra/model/vertical_preset.h"

namespace glimra::model {
namespace {

using Style = VideoBackground::BackgroundStyle;
using Preset = AutoZoomConfig::AutoZoomPreset;

// Sets the five layout fields that the stacked presets share, so that none of them can leave one
// over from an earlier layout.
void stack(VideoLayout& layout, double ratio, VideoLayout::StackOrder order, double cornerRadius) {
    layout.canvasFormat = CanvasOrientation::vertical;
    layout.arrangement = Arrangement::stacked;
    layout.stackRatio = ratio;
    layout.stackOrder = order;
    layout.panelCornerRadius = cornerRadius;
}

}  // namespace

void apply(VerticalPreset preset, TimelineProject& project) {
    VideoLayout& layout = project.layout;
    VideoBackground& background = project.background;
    // There is no default case: a preset added to the enum without a case here would leave the
    // project unchanged.
    switch (preset) {
        case VerticalPreset::tiktokPro:
            stack(layout, 0.55, VideoLayout::StackOrder::screenOnTop, 16);
            background.style = Style::animatedGradient;
            // Only the colors of the chosen style are written. This list stays stored when another
            // preset switches the style.
            background.animatedGradientColors = {"#7B2FF7", "#2196F3", "#FF1493"};
            background.insetPercent = 0.04;
            background.particleOverlayEnabled = false;
            // The whole configuration is replaced, so zoom values set by hand do not survive a
            // preset.
            project.autoZoomConfig = AutoZoomConfig::forPreset(Preset::clickFocus);
            break;
        case VerticalPreset::youtubeShort:
            stack(layout, 0.6, VideoLayout::StackOrder::screenOnTop, 20);
            background.style = Style::frostedGlass;
            background.frostedTintColor = "#1A1A2E";
            background.frostedTintOpacity = 0.3;
            background.insetPercent = 0.05;
            background.particleOverlayEnabled = false;
            project.autoZoomConfig = AutoZoomConfig::forPreset(Preset::smoothFollow);
            break;
        case VerticalPreset::productDemo:
            // Does not go through stack(), so canvas format, ratio, order and corner radius keep
            // their values, as does the background inset: after tiktokPro the ratio is still 0.55
            // and the inset 0.04.
            layout.arrangement = Arrangement::fullscreen;
            background.style = Style::none;
            background.particleOverlayEnabled = true;
            background.particleStyle = VideoBackground::ParticleOverlayStyle::bokeh;
            background.particleDensity = VideoBackground::ParticleDensity::sparse;
            background.particleOpacity = 0.2;
            project.autoZoomConfig = AutoZoomConfig::forPreset(Preset::cinematic);
            break;
        case VerticalPreset::talkingHead:
            // The one preset with the camera on top.
            stack(layout, 0.3, VideoLayout::StackOrder::cameraOnTop, 12);
            background.style = Style::gradient;
            background.primaryColor = "#1A1A2E";
            background.secondaryColor = "#16213E";
            background.insetPercent = 0.04;
            background.particleOverlayEnabled = true;
            background.particleStyle = VideoBackground::ParticleOverlayStyle::dust;
            background.particleDensity = VideoBackground::ParticleDensity::sparse;
            background.particleOpacity = 0.15;
            project.autoZoomConfig = AutoZoomConfig::forPreset(Preset::smoothFollow);
            break;
    }
}

}  // namespace glimra::model
