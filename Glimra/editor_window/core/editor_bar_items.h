#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Glimra/editor_window/core/inline_panel_type.h"

// The buttons of the transport bar and of the clip context toolbar, as data: what each shows and
// which action it runs. The views draw them and hand the action back to the window.
//
// Thread: any (values).
namespace glimra::editor_window {

// ---- Transport bar.
enum class TransportAction { seekToStart, frameBackward, togglePlayback, frameForward, seekToEnd };

struct TransportItem {
    std::string_view icon;
    bool large;
    bool accent;
    TransportAction action;
};

inline constexpr double kTransportFrameStep = 1.0 / 30.0;

// The five buttons, left to right; the middle one shows pause while playing.
std::vector<TransportItem> transportItems(bool isPlaying);
// Where a seek button sends the playhead, unclamped (the seek holds it to the player's duration);
// nothing for the play button.
std::optional<double> transportSeekTarget(TransportAction action, double currentTime, double projectDuration);

// ---- Clip context toolbar.
enum class ClipContextAction {
    split,
    copy,
    paste,
    duplicate,
    replace,
    deleteSelection,
    unlink,
    link,
    filters,
    effects,
    audio,
    pip,
    transition,
    undo,
    redo,
};

// What the toolbar reads of the editor and the window. The selections only say whether an
// identifier is set; they are not looked up.
struct ClipContextState {
    bool clipSelected = false;
    bool pipSegmentSelected = false;
    bool effectSegmentSelected = false;
    bool layoutTransitionSelected = false;
    bool clipboardFilled = false;
    bool canUndo = false;
    bool canRedo = false;
    bool selectedClipLinked = false;
    bool canAddPiP = false;
    std::optional<InlinePanelType> activePanel;
};

struct ClipContextItem {
    std::string_view icon;
    std::string_view label;
    bool isActive;  // the accent look
    bool dimmed;    // drawn at opacity 0.4; still enabled
    ClipContextAction action;

    bool operator==(const ClipContextItem&) const = default;
};

// The fourteen buttons, left to right (Link or Unlink at place 7).
std::vector<ClipContextItem> clipContextItems(const ClipContextState& state);

}  // namespace glimra::editor_window
