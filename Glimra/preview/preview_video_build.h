#pragma once

// What every builder of a preview video composition takes and gives. A builder is a pure function
// of the preview composition's video tracks, a snapshot of the project, the playhead time, the
// editor's queries and the verbose switch; it returns the video composition together with what it
// asks of the editor (the panels the preview overlay draws, the sizes of a multi-segment build).
// The live preview applies those effects only for a result it installs, so a superseded or refused
// build leaves the overlay as it was.
//
// Thread: main (the builders read the editor's queries); the results are plain values.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/panel_layout.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/video_layout.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/filter_render_quality.h"
#include "Glimra/render/video_compositor.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::preview {

// The editor's answers the builders rely on, each for the project the editor holds.
class PreviewEditorQueries {
public:
    virtual ~PreviewEditorQueries() = default;
    // The layout state in force at a time (a transition counts once it has ended).
    virtual model::LayoutState effectiveLayoutState(double time) const = 0;
    // The camera's share of the side-by-side width at a time, 0.1 ... 1.0.
    virtual double sideBySideRatio(double time) const = 0;
    // The project's effect segments plus the automatic zoom segment when it is on.
    virtual std::vector<model::EffectSegment> effectiveEffectSegments() const = 0;
    // The landscape preview canvas, whole pixels.
    virtual model::Size previewBaseRenderSize() const = 0;
    // The preview canvas in the project's own canvas orientation.
    virtual model::Size previewRenderSize() const = 0;
};

// Makes the per-frame handler that applies a film look (none: no look) at an intensity and the
// effect segments active at each frame's time, for the given quality. The handler runs on the
// rendering threads, several frames at once.
using FilterHandlerFactory = std::function<composition::FrameFilterHandler(
    const std::optional<render::CinematicFilter>& filter, float intensity, std::vector<model::EffectSegment> effects,
    render::FilterRenderQuality quality)>;

struct PreviewBuildInput {
    const composition::Composition& composition;
    const model::TimelineProject& project;
    double playheadTime = 0;
    const PreviewEditorQueries& queries;
    bool verbose = false;
    // Plays the compositor forms; null: each such build makes its own.
    std::shared_ptr<render::GlimraVideoCompositor> compositor;
    // Wraps single-source layouts when a film look or effect segments are set; empty: no wrap.
    FilterHandlerFactory filterHandlerFactory;
};

// What a build asks of the editor's published panel layout.
struct PanelLayoutChange {
    enum class Kind { keep, clear, set };
    Kind kind = Kind::keep;
    model::PanelLayout layout;  // with `set`

    static PanelLayoutChange keep() { return {}; }
    static PanelLayoutChange clear() { return {Kind::clear, {}}; }
    static PanelLayoutChange set(model::PanelLayout layout) { return {Kind::set, std::move(layout)}; }
    bool operator==(const PanelLayoutChange&) const = default;
};

// The canvas and the two source sizes of a multi-segment build, which the overlay's panel layout
// is computed from between builds.
struct PreviewSourceSizes {
    model::Size renderSize;
    model::Size cameraSize;
    model::Size screenSize;
    bool operator==(const PreviewSourceSizes&) const = default;
};

struct PreviewVideoBuild {
    composition::VideoComposition videoComposition;
    PanelLayoutChange panelLayout;
    std::optional<PreviewSourceSizes> previewSizes;  // recorded by multi-segment builds only
    // The compositor forms' instructions as the compositor plays them; empty for plain forms.
    std::vector<render::GlimraMultiTrackInstruction> multiTrackInstructions;
    // The frames are the whole canvas as the movie shows it: the background, the video inset on it,
    // the panels with their corners and shadows, the whole-frame effects over all of it. Otherwise
    // they are the video alone, which the preview area puts on its background itself.
    bool drawsCanvas = false;
};

// ---- Shared by the builders.

inline constexpr int32_t kPreviewTimescale = 600;
// 1/30 s.
MediaTime previewFrameDuration();
// [0, the project's duration) at timescale 600.
MediaTimeRange wholeProjectRange(const model::TimelineProject& project);
// The canvas every preview build draws on: the project's canvas at the preview's size, 1920 x 1080
// when the editor names none with an area. The export draws the same canvas at its own size.
model::Size previewCanvas(const PreviewBuildInput& input);
// The composition's video tracks in order.
std::vector<const composition::CompositionTrack*> videoTracks(const composition::Composition& composition);
// Sets the build's video composition to the compositor form playing the instructions on a canvas,
// with the input's compositor (a new one when it has none); its frames draw the whole canvas.
void setCompositorForm(PreviewVideoBuild& build, const PreviewBuildInput& input,
                       std::vector<render::GlimraMultiTrackInstruction> instructions, model::Size canvas);
// A size in whole pixels (rounded to nearest; negative or non-finite sides give 0).
media::PixelSize pixelSize(model::Size size);
// The ratio limited to low ... high; a value that is not a number gives low.
double clampedRatio(double value, double low, double high);

// The shortest decimal form that reads back to the same number, with at least one fractional
// digit: 28.8, 0.0, 1280.0.
std::string formatNumber(double value);
// "(x, y, width, height)" and "(width, height)".
std::string formatRect(const model::Rect& rect);
std::string formatSize(model::Size size);
// "%.2f".
std::string formatSeconds(double seconds);
// A diagnostic line on standard output.
void printLine(std::string_view line);

}  // namespace glimra::preview
