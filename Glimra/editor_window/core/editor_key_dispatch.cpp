/*
 * Maps a key press to an editor command without touching the editor. dispatchEditorKey first drops
 * platform flags from navigation keys, then picks one group by the modifiers: command, plain or
 * shift. The chosen group has the last word: when it knows no match, the press gives no command
 * and no other group is tried.
 */
#include "Glimra/editor_window/core/editor_key_dispatch.h"

namespace glimra::editor_window {
namespace {

// Matches only when the whole text is the single DEL or backspace character. It catches delete
// presses that do not arrive as one of the named delete keys.
bool isDeleteCharacter(const std::u32string& characters) {
    return characters == U"\x7F" || characters == U"\b";
}

bool isNavigationKey(EditorKey key) {
    switch (key) {
        case EditorKey::leftArrow:
        case EditorKey::rightArrow:
        case EditorKey::upArrow:
        case EditorKey::downArrow:
        case EditorKey::home:
        case EditorKey::end:
        case EditorKey::deleteBackward:
        case EditorKey::deleteForward:
            return true;
        default:
            return false;
    }
}

// The key kind is checked too, so a character value left in a named key's press cannot match.
bool isCharacter(const EditorKeyPress& press, char32_t c) {
    return press.key == EditorKey::character && press.character == c;
}

std::optional<EditorCommand> commandGroup(const EditorKeyPress& press) {
    struct Row {
        char32_t key;
        EditorCommand command;
    };
    static constexpr Row kRows[] = {
        {U'c', EditorCommand::copy},      {U'v', EditorCommand::paste},      {U'x', EditorCommand::cut},
        {U'd', EditorCommand::duplicate}, {U'a', EditorCommand::selectClip}, {U's', EditorCommand::save},
        {U'=', EditorCommand::zoomIn},    {U'+', EditorCommand::zoomIn},     {U'-', EditorCommand::zoomOut},
        {U'0', EditorCommand::resetZoom},
    };
    // Both cases are tested because the character is upper case while shift is held, and shift is
    // what turns undo into redo. The letters in the table are lower case only, so command with
    // shift and C matches nothing.
    if (isCharacter(press, U'z') || isCharacter(press, U'Z'))
        return (press.modifiers & kModifierShift) ? EditorCommand::redo : EditorCommand::undo;
    for (const Row& row : kRows) {
        if (isCharacter(press, row.key))
            return row.command;
    }
    return std::nullopt;
}

std::optional<EditorCommand> plainGroup(const EditorKeyPress& press, bool deleteCharacter) {
    switch (press.key) {
        case EditorKey::space:
            return EditorCommand::togglePlayback;
        case EditorKey::leftArrow:
            return EditorCommand::stepBackward;
        case EditorKey::rightArrow:
            return EditorCommand::stepForward;
        case EditorKey::upArrow:
            return EditorCommand::selectPreviousClip;
        case EditorKey::downArrow:
            return EditorCommand::selectNextClip;
        case EditorKey::deleteBackward:
        case EditorKey::deleteForward:
            return EditorCommand::deleteClosingGap;
        case EditorKey::home:
            return EditorCommand::seekToStart;
        case EditorKey::end:
            return EditorCommand::seekToEnd;
        default:
            break;
    }
    if (isCharacter(press, U's'))
        return EditorCommand::split;
    if (isCharacter(press, U'l'))
        return EditorCommand::toggleLink;
    if (isCharacter(press, U'p'))
        return EditorCommand::addPiPAtPlayhead;
    // Tried last, after the named keys and letters have failed to match.
    if (deleteCharacter)
        return EditorCommand::deleteClosingGap;
    return std::nullopt;
}

std::optional<EditorCommand> shiftGroup(const EditorKeyPress& press, bool deleteCharacter) {
    switch (press.key) {
        case EditorKey::leftArrow:
            return EditorCommand::stepBackwardFine;
        case EditorKey::rightArrow:
            return EditorCommand::stepForwardFine;
        case EditorKey::deleteBackward:
        case EditorKey::deleteForward:
            return EditorCommand::deleteKeepingGap;
        default:
            break;
    }
    if (isCharacter(press, U'l') || isCharacter(press, U'L'))
        return EditorCommand::unlinkGroup;
    if (deleteCharacter)
        return EditorCommand::deleteKeepingGap;
    return std::nullopt;
}

}  // namespace

std::optional<EditorCommand> dispatchEditorKey(const EditorKeyPress& press) {
    const bool deleteCharacter = isDeleteCharacter(press.characters);
    uint32_t modifiers = press.modifiers;
    // A left arrow carrying both the function and numeric-pad flags drops to 0 and steps backward.
    // Without the masking it would match neither the plain nor the shift test. Other keys keep
    // these flags, so a character with the numeric-pad flag does not reach the plain group.
    if (isNavigationKey(press.key))
        modifiers &= ~(kModifierFunction | kModifierNumericPad);

    if (modifiers & kModifierCommand)
        return commandGroup(press);
    // Needs exact equality and must stand before the shift group, which has no Z: shift with
    // option and Z goes there and gives nothing.
    if (modifiers == kModifierShift && (isCharacter(press, U'z') || isCharacter(press, U'Z')))
        return EditorCommand::zoomToFit;
    if (modifiers == 0)
        return plainGroup(press, deleteCharacter);
    // Shift is set here together with any extra flag except command, caps lock included. Option,
    // control or caps lock without shift falls through to no command.
    if ((modifiers & kModifierShift) != 0)
        return shiftGroup(press, deleteCharacter);
    return std::nullopt;
}

}  // namespace glimra::editor_window
