/*
 * Builds the layouts a canvas can switch to and keeps the transition panel's target choosable. The
 * functions that need the playhead's layout read it afresh from the editor, reduce it to a preset
 * and compare it by equality with the canvas's options. Nothing is cached here, so a result holds
 * only until the playhead, the project or the canvas format changes.
 */
#include "Glimra/inspectors/core/transition_targets.h"

#include <algorithm>

namespace glimra::inspectors {
namespace {

using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

model::LayoutState state(Mode mode, Order order, bool pip) {
    return model::LayoutState{mode, 0.6, order, pip};
}

}  // namespace

std::vector<model::LayoutState> canvasOptions(model::CanvasOrientation orientation) {
    return {
        state(Mode::fullscreen, Order::screenOnTop, false),
        state(Mode::fullscreen, Order::cameraOnTop, false),
        state(Mode::fullscreen, Order::screenOnTop, true),
        state(Mode::fullscreen, Order::cameraOnTop, true),
        orientation == model::CanvasOrientation::horizontal ? state(Mode::sideBySide, Order::screenOnTop, true)
                                                            : state(Mode::vertical, Order::screenOnTop, true),
    };
}

model::LayoutState initialTransitionTarget() {
    return state(Mode::fullscreen, Order::cameraOnTop, false);
}

model::LayoutState currentTransitionLayout(editor::TimelineEditor& editor) {
    return editor.targetLayoutState(editor.playback().currentTime().value()).matchingPreset();
}

std::vector<model::LayoutState> targetLayoutOptions(editor::TimelineEditor& editor) {
    const model::LayoutState current = currentTransitionLayout(editor);
    std::vector<model::LayoutState> options = canvasOptions(editor.currentProject().layout.canvasFormat);
    // Four options remain, or all five when none equals the current layout.
    std::erase(options, current);
    return options;
}

model::LayoutState syncTargetLayout(editor::TimelineEditor& editor, const model::LayoutState& selected) {
    const model::LayoutState current = currentTransitionLayout(editor);
    const std::vector<model::LayoutState> options = canvasOptions(editor.currentProject().layout.canvasFormat);
    if (selected != current && std::find(options.begin(), options.end(), selected) != options.end())
        return selected;
    // Reached when the selection is the current layout or is missing from this canvas, such as
    // side by side on a vertical one. If the first option is current the loop returns the second,
    // otherwise the first.
    for (const model::LayoutState& option : options) {
        if (option != current)
            return option;
    }
    return selected;  // unreachable: the five options differ from each other
}

model::LayoutState addTransitionAtPlayhead(editor::TimelineEditor& editor, const model::LayoutState& target,
                                           model::LayoutTransitionStyle style) {
    editor.addLayoutTransition(target, editor.playback().currentTime().value(), style);
    // The sync must follow the add, because it reads the layout in force again: if the target now
    // holds at the playhead, another option is returned.
    return syncTargetLayout(editor, target);
}

}  // namespace glimra::inspectors
