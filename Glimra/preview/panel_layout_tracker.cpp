/*
 * Turns builds and player ticks into changes of the published panel layout. A tick moves the
 * playhead first, because applyPanelLayout reads the side-by-side share at the published time and
 * takes no time of its own. Both paths end in apply, and the sizes recorded from a build are what
 * later ticks lay their panels out on.
 */
#include "Glimra/preview/panel_layout_tracker.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/panel_rects.h"

namespace glimra::preview {

namespace {

using Mode = model::VideoLayout::LayoutMode;

constexpr double kPlayheadTolerance = 0.0005;

}  // namespace

PanelLayoutTracker::PanelLayoutTracker(Host host) : host_(std::move(host)) {}

void PanelLayoutTracker::applyBuildEffects(const PreviewVideoBuild& build) {
    // A build without sizes leaves the earlier ones in place, so ticks go on using the last
    // recorded canvas.
    if (build.previewSizes)
        previewSizes = *build.previewSizes;
    apply(build.panelLayout);
}

void PanelLayoutTracker::applyPanelLayout(const model::LayoutState& state) {
    const double share = host_.queries.sideBySideRatio(host_.currentTime.value());
    const model::TimelineProject& project = host_.project();
    apply(panelLayoutFor(state, previewSizes, share, project.layout, project.background));
}

void PanelLayoutTracker::handlePlaybackTick(double time) {
    if (!std::isfinite(time))
        return;
    if (std::fabs(host_.currentTime.value() - time) > kPlayheadTolerance)
        host_.currentTime.set(time);
    const model::TimelineProject& project = host_.project();
    const bool live = shareIsLive(project);
    // Without transitions or an animated share the panels cannot change with time, so the tick
    // ends here, having moved only the playhead.
    if (!live && project.layoutTransitions.empty())
        return;
    const bool inTransition = std::any_of(
        project.layoutTransitions.begin(), project.layoutTransitions.end(),
        [time](const model::LayoutTransitionSegment& t) { return t.time <= time && time < t.time + t.duration; });
    if (inTransition) {
        apply(PanelLayoutChange::clear());
        return;
    }
    model::LayoutState state;
    if (project.layoutTransitions.empty()) {
        state = {model::layoutMode(project.layout.arrangement), clampedRatio(project.layout.stackRatio, 0.2, 0.8),
                 project.layout.stackOrder, false};
    } else {
        state = host_.queries.effectiveLayoutState(time);
    }
    // An animated share moves the panels while the state stays equal, so the comparison may end
    // the tick only when the share is not live.
    if (!live && lastPreviewLayout == state)
        return;
    lastPreviewLayout = state;
    applyPanelLayout(state);
}

void PanelLayoutTracker::apply(const PanelLayoutChange& change) {
    switch (change.kind) {
        case PanelLayoutChange::Kind::keep:
            return;
        case PanelLayoutChange::Kind::clear:
            if (host_.panelLayout.value())
                host_.panelLayout.set(std::nullopt);
            return;
        case PanelLayoutChange::Kind::set:
            host_.panelLayout.set(change.layout);
            return;
    }
}

bool PanelLayoutTracker::shareIsLive(const model::TimelineProject& project) const {
    if (!project.sideBySideRatioAutomationEnabled || project.sideBySideRatioKeyframes.empty())
        return false;
    if (project.layout.arrangement == model::Arrangement::sideBySide)
        return true;
    // One transition from or to side by side makes the share live for the whole timeline, not just
    // near that transition.
    return std::any_of(project.layoutTransitions.begin(), project.layoutTransitions.end(),
                       [](const model::LayoutTransitionSegment& t) {
                           return t.fromLayout.mode == Mode::sideBySide || t.toLayout.mode == Mode::sideBySide;
                       });
}

}  // namespace glimra::preview
