/*
 * Builds the button lists of the two bars from plain state and works out where a seek button sends
 * the playhead. The lists are made afresh on each call and nothing is kept between calls, so a
 * caller asks again whenever the state changes. Icons and labels are string literals, so the views
 * in the returned items stay valid after the list is gone.
 */
#include "Glimra/editor_window/core/editor_bar_items.h"

namespace glimra::editor_window {

std::vector<TransportItem> transportItems(bool isPlaying) {
    return {
        {"backward.end.fill", false, false, TransportAction::seekToStart},
        {"backward.frame.fill", false, false, TransportAction::frameBackward},
        {isPlaying ? "pause.fill" : "play.fill", true, true, TransportAction::togglePlayback},
        {"forward.frame.fill", false, false, TransportAction::frameForward},
        {"forward.end.fill", false, false, TransportAction::seekToEnd},
    };
}

std::optional<double> transportSeekTarget(TransportAction action, double currentTime, double projectDuration) {
    switch (action) {
        case TransportAction::seekToStart:
            return 0.0;
        case TransportAction::frameBackward:
            // May go below zero: from 0.01 s this gives about -0.023, which is left to the seek to
            // hold.
            return currentTime - kTransportFrameStep;
        case TransportAction::frameForward:
            return currentTime + kTransportFrameStep;
        case TransportAction::seekToEnd:
            return projectDuration;
        // Leaves the switch for the empty result, which a caller can tell apart from a real target
        // of 0.
        case TransportAction::togglePlayback:
            break;
    }
    return std::nullopt;
}

std::vector<ClipContextItem> clipContextItems(const ClipContextState& s) {
    // The same four selections that deleteSelection can act on, so Delete is dimmed exactly when
    // none of them is set.
    const bool anySelection =
        s.clipSelected || s.pipSegmentSelected || s.effectSegmentSelected || s.layoutTransitionSelected;
    // With no open panel the optional is empty and compares unequal to each type, so no panel
    // button is active.
    const auto panel = [&](InlinePanelType type) { return s.activePanel == type; };
    std::vector<ClipContextItem> items = {
        {"scissors", "Split", false, false, ClipContextAction::split},
        {"doc.on.doc", "Copy", false, !s.clipSelected, ClipContextAction::copy},
        {"doc.on.clipboard", "Paste", false, !s.clipboardFilled, ClipContextAction::paste},
        {"plus.square.on.square", "Duplicate", false, !s.clipSelected && !s.effectSegmentSelected,
         ClipContextAction::duplicate},
        {"arrow.triangle.swap", "Replace", false, !s.clipSelected, ClipContextAction::replace},
        {"trash", "Delete", false, !anySelection, ClipContextAction::deleteSelection},
    };
    // Exactly one of the two is added, which keeps the total at 6 + 1 + 7 = 14 and the later
    // buttons in place. The linked state is tested first, so Unlink is not dimmed whatever
    // clipSelected says.
    if (s.selectedClipLinked)
        items.push_back({"link.circle.fill", "Unlink", true, false, ClipContextAction::unlink});
    else
        items.push_back({"link", "Link", false, !s.clipSelected, ClipContextAction::link});
    const ClipContextItem rest[] = {
        {"camera.filters", "Filters", panel(InlinePanelType::filters), false, ClipContextAction::filters},
        {"wand.and.stars", "Effects", panel(InlinePanelType::effects), false, ClipContextAction::effects},
        {"speaker.wave.2", "Audio", panel(InlinePanelType::audio), false, ClipContextAction::audio},
        {"pip.enter", "PiP", false, false, ClipContextAction::pip},
        {"rectangle.2.swap", "Transition", panel(InlinePanelType::transitions), !s.canAddPiP,
         ClipContextAction::transition},
        {"arrow.uturn.backward", "Undo", false, !s.canUndo, ClipContextAction::undo},
        {"arrow.uturn.forward", "Redo", false, !s.canRedo, ClipContextAction::redo},
    };
    items.insert(items.end(), std::begin(rest), std::end(rest));
    return items;
}

}  // namespace glimra::editor_window
