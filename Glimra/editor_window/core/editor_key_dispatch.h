#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The editor's key commands: which command a key press asks for, as a pure function of the press.
// The window turns its toolkit's key events into an EditorKeyPress and runs what comes back
// (editor_commands.h); a press that gives no command is passed on as if the editor had no handler.
//
// Thread: any (values).
namespace glimra::editor_window {

// The key as a key equivalent: a single character or one of the named keys.
enum class EditorKey {
    character,  // `character` holds it
    space,
    leftArrow,
    rightArrow,
    upArrow,
    downArrow,
    deleteBackward,  // Delete (Backspace)
    deleteForward,   // Forward Delete
    home,
    end,
    other,
};

// Modifier flags, as a bit set. Command is the key held for shortcuts (Ctrl here), control the
// other one (Meta), option Alt.
enum KeyModifier : uint32_t {
    kModifierCommand = 1u << 0,
    kModifierShift = 1u << 1,
    kModifierOption = 1u << 2,
    kModifierControl = 1u << 3,
    kModifierCapsLock = 1u << 4,
    kModifierFunction = 1u << 5,
    kModifierNumericPad = 1u << 6,
};

struct EditorKeyPress {
    EditorKey key = EditorKey::other;
    char32_t character = 0;  // with EditorKey::character: the key, upper case while shift is held
    uint32_t modifiers = 0;
    std::u32string characters;  // the text the press produced

    bool operator==(const EditorKeyPress&) const = default;
};

enum class EditorCommand {
    copy,
    paste,
    cut,
    duplicate,
    selectClip,
    undo,
    redo,
    save,
    zoomIn,
    zoomOut,
    resetZoom,
    zoomToFit,
    togglePlayback,
    split,
    toggleLink,
    addPiPAtPlayhead,
    stepBackward,      // 1 s
    stepForward,       // 1 s
    stepBackwardFine,  // 0.1 s
    stepForwardFine,   // 0.1 s
    selectPreviousClip,
    selectNextClip,
    deleteClosingGap,
    deleteKeepingGap,
    seekToStart,
    seekToEnd,
    unlinkGroup,
};

// The command of a press, or nothing when the press is to be passed on. Command wins over every
// other modifier; exactly shift with Z fits the zoom; a press without modifiers uses the plain keys;
// shift (with option or control, without command) the shifted keys; anything else passes on.
// The platform's function and numeric-pad flags on arrows, Home, End and the delete keys are
// ignored, so those keys route as if pressed alone.
std::optional<EditorCommand> dispatchEditorKey(const EditorKeyPress& press);

}  // namespace glimra::editor_window
