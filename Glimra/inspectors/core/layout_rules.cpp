/*
 * Answers the layout inspector's questions from the editor's project and applies its edits. One
 * condition steers much of it: while the project has layout transitions, the displayed stack
 * values come from the layout at the playhead and stack edits go through the editor's playhead
 * calls; without them both use the project's own layout. Choosing a canvas or arrangement, or
 * writing a stack field directly, changes the project first, then lets syncTransitionStartLayout
 * bring the stored start layout into line, and requests the rebuild last.
 */
#include "Glimra/inspectors/core/layout_rules.h"

#include <algorithm>
#include <cmath>

#include "Glimra/inspectors/core/panel_edits.h"
#include "Glimra/inspectors/core/transition_targets.h"
#include "Glimra/inspectors/core/value_texts.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::inspectors {
namespace {

using model::Arrangement;
using model::CanvasOrientation;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// Each side of a split keeps at least a fifth: 0.95 becomes 0.8, 0.05 becomes 0.2, and 0.55 passes
// unchanged.
double clampRatio(double ratio) {
    return std::max(std::min(ratio, 0.8), 0.2);
}

bool hasTransitions(editor::TimelineEditor& editor) {
    return !editor.currentProject().layoutTransitions.empty();
}

// The arrangements a canvas offers by itself, without the playhead layout's.
std::vector<Arrangement> canvasArrangements(int videoTracks, CanvasOrientation orientation) {
    // A split needs two video tracks, so with fewer only full screen is offered, whatever the
    // orientation.
    if (videoTracks < 2)
        return {Arrangement::fullscreen};
    return {Arrangement::fullscreen,
            orientation == CanvasOrientation::vertical ? Arrangement::stacked : Arrangement::sideBySide};
}

// The aspect ratio of a measured source, when it is usable.
std::optional<double> sourceAspect(editor::TimelineEditor& editor, model::TrackType type) {
    const auto found = editor.sourceInfos().find(type);
    if (found == editor.sourceInfos().end())
        return std::nullopt;
    const double aspect = found->second.aspectRatio;
    // A zero, negative or non-finite aspect would spoil the division in autoFitFraction, so it is
    // reported as absent and the fallback there applies.
    if (!std::isfinite(aspect) || aspect <= 0)
        return std::nullopt;
    return aspect;
}

// The direct-write path of the stack ratio and order: the project's layout, the start layout kept
// valid, and a visual rebuild.
void writeLayoutField(editor::TimelineEditor& editor, const std::function<void(model::VideoLayout&)>& change) {
    // The project must be written before the sync, which reads the stored ratio and order. When
    // the change alters nothing there is no undo step, but the sync and the rebuild request still
    // follow.
    editProjectAsUser(editor, [&](model::TimelineProject& project) { change(project.layout); });
    syncTransitionStartLayout(editor);
    requestVisualRebuild(editor);
}

}  // namespace

int videoTrackCount(const model::TimelineProject& project) {
    return int(std::count_if(project.tracks.begin(), project.tracks.end(),
                             [](const model::TimelineTrack& track) { return track.type != model::TrackType::audio; }));
}

std::optional<model::LayoutState> playheadLayout(editor::TimelineEditor& editor) {
    if (!hasTransitions(editor))
        return std::nullopt;
    return editor.layoutState(editor.playback().currentTime().value());
}

Arrangement arrangementFor(Mode mode) {
    switch (mode) {
        case Mode::fullscreen:
            return Arrangement::fullscreen;
        case Mode::sideBySide:
            return Arrangement::sideBySide;
        case Mode::vertical:
            return Arrangement::stacked;
    }
    // Covers a mode value outside the three listed.
    return Arrangement::fullscreen;
}

Arrangement effectiveArrangement(editor::TimelineEditor& editor) {
    if (const auto layout = playheadLayout(editor))
        return arrangementFor(layout->mode);
    return editor.currentProject().layout.arrangement;
}

std::vector<Arrangement> availableArrangements(editor::TimelineEditor& editor) {
    const model::TimelineProject& project = editor.currentProject();
    std::vector<Arrangement> arrangements = canvasArrangements(videoTrackCount(project), project.layout.canvasFormat);
    if (const auto layout = playheadLayout(editor)) {
        const Arrangement shown = arrangementFor(layout->mode);
        // The layout at the playhead can have a mode the canvas does not offer, such as side by
        // side on a vertical canvas. Appending it keeps the arrangement in force among the
        // choices.
        if (std::find(arrangements.begin(), arrangements.end(), shown) == arrangements.end())
            arrangements.push_back(shown);
    }
    return arrangements;
}

model::LayoutState inspectorBaseLayoutState(const model::VideoLayout& layout) {
    model::LayoutState state;
    state.mode = model::layoutMode(layout.arrangement);
    state.stackRatio = clampRatio(layout.stackRatio);
    // Full screen replaces the stored order with a fixed one, so layouts that differ only in an
    // order that has no effect there give equal states. syncTransitionStartLayout compares whole
    // states and would otherwise tell them apart.
    state.stackOrder = layout.arrangement == Arrangement::fullscreen ? Order::cameraOnTop : layout.stackOrder;
    state.showPiP = false;
    return state;
}

double displayedStackRatio(editor::TimelineEditor& editor) {
    if (const auto layout = playheadLayout(editor))
        return layout->stackRatio;
    return editor.currentProject().layout.stackRatio;
}

Order displayedStackOrder(editor::TimelineEditor& editor) {
    if (const auto layout = playheadLayout(editor))
        return layout->stackOrder;
    return editor.currentProject().layout.stackOrder;
}

model::LayoutState displayedStartLayout(editor::TimelineEditor& editor) {
    const model::TimelineProject& project = editor.currentProject();
    // Without a stored start layout, the project's own layout stands in. Nothing is written here,
    // and unlike syncTransitionStartLayout the value is not checked against the canvas's options.
    return project.transitionStartLayout.value_or(inspectorBaseLayoutState(project.layout)).matchingPreset();
}

std::string ratioPercentText(double ratio) {
    return percentValueText(ratio);
}

std::string cornerRadiusText(double radius) {
    return wholeValueText(radius);
}

std::string keyframeCountText(size_t count) {
    return std::to_string(count) + " pts";
}

std::string playheadLayoutFollowText(const model::LayoutState& layout) {
    std::string text = "Arrangement follows playhead layout: ";
    text += layout.displayName();
    text += " (";
    text += enumToString(arrangementFor(layout.mode));
    text += ").";
    return text;
}

std::string_view arrangementHelpText(Arrangement arrangement, bool locked) {
    if (locked)
        return "Remove layout transitions to change arrangement";
    switch (arrangement) {
        case Arrangement::fullscreen:
            return "Single video fills the canvas";
        case Arrangement::sideBySide:
            return "Two videos side by side";
        case Arrangement::stacked:
            return "Two videos stacked vertically";
    }
    return {};
}

double autoFitFraction(editor::TimelineEditor& editor) {
    // The screen falls back to the secondary track before the fixed ratio. Two 16:9 sources give
    // the camera 0.5; an unmeasured camera with a 16:9 screen gets 1 / (1 + 1.778), about 0.36.
    // Both terms are positive, so the divisor is not zero.
    const double camera = sourceAspect(editor, model::TrackType::primary).value_or(1.0);
    const double screen = sourceAspect(editor, model::TrackType::screen)
                              .value_or(sourceAspect(editor, model::TrackType::secondary).value_or(16.0 / 9.0));
    return camera / (camera + screen);
}

void refreshRenderSize(editor::TimelineEditor& editor) {
    editor.actualRenderSize().set(editor.previewRenderSize());
}

void canvasChosen(editor::TimelineEditor& editor, CanvasOrientation orientation) {
    editProjectAsUser(editor, [&](model::TimelineProject& project) {
        project.layout.canvasFormat = orientation;
        // The offer is worked out inside the change, from the new orientation, so canvas and
        // arrangement land in one undo step. Side by side on a canvas turned vertical falls back
        // to full screen; it does not become stacked.
        const std::vector<Arrangement> offered = canvasArrangements(videoTrackCount(project), orientation);
        if (std::find(offered.begin(), offered.end(), project.layout.arrangement) == offered.end())
            project.layout.arrangement = Arrangement::fullscreen;
    });
    // The sync picks its options by the stored canvas format, so it has to follow the edit.
    syncTransitionStartLayout(editor);
    refreshRenderSize(editor);
    requestVisualRebuild(editor);
}

void arrangementChosen(editor::TimelineEditor& editor, Arrangement arrangement) {
    if (hasTransitions(editor))
        return;
    // With no transition yet the start is the arrangement itself: a start layout kept from an earlier
    // arrangement or canvas would take over once a transition is added.
    editProjectAsUser(editor, [&](model::TimelineProject& project) {
        project.layout.arrangement = arrangement;
        project.transitionStartLayout.reset();
    });
    // With the start layout just reset, the sync derives it afresh from the new arrangement; below
    // two video tracks it stays empty.
    syncTransitionStartLayout(editor);
    refreshRenderSize(editor);
    requestVisualRebuild(editor);
}

void stackOrderChosen(editor::TimelineEditor& editor, Order order, Mode mode) {
    // The mode matters only to the playhead call; the direct write stores the order alone.
    if (hasTransitions(editor)) {
        editor.setStackOrderAtPlayhead(order, mode);
        return;
    }
    writeLayoutField(editor, [&](model::VideoLayout& layout) { layout.stackOrder = order; });
}

void stackRatioChanged(editor::TimelineEditor& editor, double ratio) {
    // Held before the branch, so both paths receive the same limited value: 0.9 arrives as 0.8 on
    // either.
    const double held = clampRatio(ratio);
    if (hasTransitions(editor)) {
        editor.setStackRatioAtPlayhead(held);
        return;
    }
    writeLayoutField(editor, [&](model::VideoLayout& layout) { layout.stackRatio = held; });
}

void stackedAutoFitPressed(editor::TimelineEditor& editor) {
    // Unequal sources can ask for more than a split allows: aspects of 4.5 and 0.5 give 0.9, which
    // is held to 0.8.
    const double held = clampRatio(autoFitFraction(editor));
    if (hasTransitions(editor)) {
        editor.applyAutoFitStackRatioAtPlayhead(held);
        return;
    }
    writeLayoutField(editor, [&](model::VideoLayout& layout) { layout.stackRatio = held; });
}

void sideBySideAutoFitPressed(editor::TimelineEditor& editor) {
    // This edit goes through the editor with or without layout transitions, unlike the stacked
    // fit, which writes the project directly when there are none.
    editor.setSideBySideRatioAtPlayhead(autoFitFraction(editor));
    syncTransitionStartLayout(editor);
}

void cameraRatioChanged(editor::TimelineEditor& editor, double ratio) {
    editor.setSideBySideRatioAtPlayhead(ratio);
    syncTransitionStartLayout(editor);
}

void animateCameraToggled(editor::TimelineEditor& editor, bool enabled) {
    editor.setSideBySideAutomation(enabled);
}

void addCameraPointPressed(editor::TimelineEditor& editor) {
    const double playhead = editor.playback().currentTime().value();
    // The new point takes the ratio the editor already gives for that time, so it is pinned at the
    // value in force.
    editor.setSideBySideKeyframe(playhead, editor.sideBySideRatio(playhead));
}

void cornerRadiusChanged(editor::TimelineEditor& editor, double radius) {
    // An unchanged radius stops here, which also spares the rebuild request; editProjectAsUser by
    // itself would spare only the undo step and the write.
    if (editor.currentProject().layout.panelCornerRadius == radius)
        return;
    editProjectAsUser(editor, [&](model::TimelineProject& project) { project.layout.panelCornerRadius = radius; });
    requestVisualRebuild(editor);
}

void panelShadowToggled(editor::TimelineEditor& editor, bool enabled) {
    editProjectAsUser(editor, [&](model::TimelineProject& project) { project.layout.panelShadow = enabled; });
    requestVisualRebuild(editor);
}

void startLayoutChosen(editor::TimelineEditor& editor, model::LayoutState state) {
    // The state is a by-value parameter, so holding its ratio does not touch the caller's. A ratio
    // of 0.1 is stored as 0.2.
    state.stackRatio = std::min(std::max(state.stackRatio, 0.2), 0.8);
    editProjectAsUser(editor, [&](model::TimelineProject& project) { project.transitionStartLayout = state; });
    editor.scheduleRebuildLater(editor::PreviewRebuildReason::structural);
}

void syncTransitionStartLayout(editor::TimelineEditor& editor) {
    const model::TimelineProject& project = editor.currentProject();
    // The start layout is cleared only when there is one. It goes through writeProject, as does
    // the write at the end, so the correction adds no undo step to the edit that led here.
    if (videoTrackCount(project) < 2) {
        if (project.transitionStartLayout)
            writeProject(editor, [](model::TimelineProject& changed) { changed.transitionStartLayout.reset(); });
        return;
    }
    const std::vector<model::LayoutState> options = canvasOptions(project.layout.canvasFormat);
    const auto offered = [&](const model::LayoutState& state) {
        return std::find(options.begin(), options.end(), state) != options.end();
    };
    const model::LayoutState base = inspectorBaseLayoutState(project.layout);
    // The ratio is held before the comparison because offered compares whole states, the ratio
    // included.
    model::LayoutState chosen = project.transitionStartLayout.value_or(base).matchingPreset();
    chosen.stackRatio = clampRatio(chosen.stackRatio);
    if (!offered(chosen)) {
        // Keeps the mode when the canvas has an option of it, even at another ratio or order. Only
        // when there is none, as for side by side on a canvas without it, is the project's own
        // layout tried.
        const auto sameMode = std::find_if(options.begin(), options.end(), [&](const model::LayoutState& option) {
            return option.mode == chosen.mode;
        });
        chosen = sameMode != options.end() ? *sameMode : base.matchingPreset();
    }
    // The project's own layout may not be offered either, and then the first option settles it.
    // This needs canvasOptions to return at least one.
    if (!offered(chosen))
        chosen = options.front();
    // Comparing first keeps repeated calls from writing the same value again. A project without a
    // stored start layout differs from every chosen one, so it gets one here.
    if (project.transitionStartLayout != chosen)
        writeProject(editor, [&](model::TimelineProject& changed) { changed.transitionStartLayout = chosen; });
}

void quickPresetPressed(editor::TimelineEditor& editor, model::VerticalPreset preset) {
    // The preset receives the whole project, not just its layout, and runs on the copy made by
    // editProjectAsUser, so everything it changes is undone together.
    editProjectAsUser(editor, [&](model::TimelineProject& project) { model::apply(preset, project); });
    refreshRenderSize(editor);
    requestVisualRebuild(editor);
}

std::string_view verticalPresetSummary(model::VerticalPreset preset) {
    switch (preset) {
        case model::VerticalPreset::tiktokPro:
            return "Stacked 55/45, neon gradient, squeeze transitions";
        case model::VerticalPreset::youtubeShort:
            return "Stacked 60/40, frosted glass, slide transitions";
        case model::VerticalPreset::productDemo:
            return "Full-screen, auto-zoom, bokeh particles";
        case model::VerticalPreset::talkingHead:
            return "Camera 70/30, morph transitions, dust particles";
    }
    return {};
}

std::string_view verticalPresetIconName(model::VerticalPreset preset) {
    switch (preset) {
        case model::VerticalPreset::tiktokPro:
            return "sparkles.tv";
        case model::VerticalPreset::youtubeShort:
            return "play.rectangle";
        case model::VerticalPreset::productDemo:
            return "desktopcomputer";
        case model::VerticalPreset::talkingHead:
            return "person.crop.rectangle";
    }
    return {};
}

}  // namespace glimra::inspectors
