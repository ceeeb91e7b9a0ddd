/*
 * Checks the mapping from a key press and its held modifiers to an editor command, as one table of
 * presses with the command expected for each. Two small helpers build the presses, one for
 * character keys and one for named keys, and a single loop sends each row through
 * dispatchEditorKey and compares the answer. The rows share no state, so their order carries no
 * meaning and a new key needs only a new row.
 */
#include <gtest/gtest.h>

#include "Glimra/editor_window/core/editor_key_dispatch.h"

namespace glimra::editor_window {
namespace {

using C = EditorCommand;
// The row names follow the keyboard rather than these constants: "Ctrl-C" holds kCmd, while
// "Meta-S" holds kCtrl. The exception is "Shift-Ctrl-L", which holds kCtrl.
constexpr uint32_t kCmd = kModifierCommand, kShift = kModifierShift, kAlt = kModifierOption, kCtrl = kModifierControl,
                   kPad = kModifierNumericPad, kFn = kModifierFunction;

// Without explicit characters the press carries c itself as its one-character text. Shift does not
// change c here, so a shifted row has to pass the capital itself, as U'Z' with kShift.
EditorKeyPress character(char32_t c, uint32_t modifiers = 0, std::u32string characters = {}) {
    return {EditorKey::character, c, modifiers, characters.empty() ? std::u32string(1, c) : characters};
}
// The character code stays 0, so only the key and the text can tell these presses apart. With
// EditorKey::other the text decides: U"\x7F" deletes, U"\b\b" does not.
EditorKeyPress named(EditorKey key, uint32_t modifiers = 0, std::u32string characters = {}) {
    return {key, 0, modifiers, characters};
}

struct Case {
    const char* name;
    EditorKeyPress press;
    // An empty value means the press gives no command and passes on.
    std::optional<EditorCommand> expected;
};

TEST(EditorKeyDispatch, EveryRowAndTheKeysThatPassOn) {
    // Rows with several modifiers pin down which one counts. Right arrow with kPad | kShift loses
    // the keypad flag, leaving shift alone, and so gives stepForwardFine. Option beside command
    // still gives undo for Z, but beside shift it stops zoomToFit.
    const Case cases[] = {
        // Command group: command wins over everything else held.
        {"Ctrl-C", character(U'c', kCmd), C::copy},
        {"Ctrl-V", character(U'v', kCmd), C::paste},
        {"Ctrl-X", character(U'x', kCmd), C::cut},
        {"Ctrl-D", character(U'd', kCmd), C::duplicate},
        {"Ctrl-A", character(U'a', kCmd), C::selectClip},
        {"Ctrl-Z", character(U'z', kCmd), C::undo},
        {"Ctrl-Shift-Z", character(U'Z', kCmd | kShift), C::redo},
        {"Ctrl-Alt-Z undoes", character(U'z', kCmd | kAlt), C::undo},
        {"Ctrl-S", character(U's', kCmd), C::save},
        {"Ctrl-=", character(U'=', kCmd), C::zoomIn},
        {"Ctrl-+", character(U'+', kCmd | kShift), C::zoomIn},
        {"Ctrl--", character(U'-', kCmd), C::zoomOut},
        {"Ctrl-0", character(U'0', kCmd), C::resetZoom},
        {"Ctrl-P passes on", character(U'p', kCmd), std::nullopt},
        {"Ctrl-Left passes on", named(EditorKey::leftArrow, kCmd), std::nullopt},
        {"Ctrl-Backspace passes on", named(EditorKey::deleteBackward, kCmd, U"\b"), std::nullopt},
        // Zoom to fit needs exactly shift.
        {"Shift-Z", character(U'Z', kShift), C::zoomToFit},
        {"Shift-Alt-Z passes on", character(U'Z', kShift | kAlt), std::nullopt},
        // Plain keys.
        {"Space", named(EditorKey::space, 0, U" "), C::togglePlayback},
        {"S", character(U's'), C::split},
        {"L", character(U'l'), C::toggleLink},
        {"P", character(U'p'), C::addPiPAtPlayhead},
        {"Left", named(EditorKey::leftArrow), C::stepBackward},
        {"Right", named(EditorKey::rightArrow), C::stepForward},
        {"Up", named(EditorKey::upArrow), C::selectPreviousClip},
        {"Down", named(EditorKey::downArrow), C::selectNextClip},
        {"Backspace", named(EditorKey::deleteBackward, 0, U"\b"), C::deleteClosingGap},
        {"Delete", named(EditorKey::deleteForward, 0, U"\x7F"), C::deleteClosingGap},
        {"Home", named(EditorKey::home), C::seekToStart},
        {"End", named(EditorKey::end), C::seekToEnd},
        {"0x7F from another key", named(EditorKey::other, 0, U"\x7F"), C::deleteClosingGap},
        {"0x08 from another key", named(EditorKey::other, 0, U"\b"), C::deleteClosingGap},
        {"two characters are no delete character", named(EditorKey::other, 0, U"\b\b"), std::nullopt},
        {"Q passes on", character(U'q'), std::nullopt},
        // Keypad and function flags on navigation keys are dropped.
        {"keypad Left", named(EditorKey::leftArrow, kPad), C::stepBackward},
        {"function Home", named(EditorKey::home, kFn), C::seekToStart},
        {"keypad Shift-Right", named(EditorKey::rightArrow, kPad | kShift), C::stepForwardFine},
        {"keypad 5 passes on", character(U'5', kPad), std::nullopt},
        // Shift group, option or control allowed beside it.
        {"Shift-Left", named(EditorKey::leftArrow, kShift), C::stepBackwardFine},
        {"Shift-Right", named(EditorKey::rightArrow, kShift), C::stepForwardFine},
        {"Shift-Backspace", named(EditorKey::deleteBackward, kShift, U"\b"), C::deleteKeepingGap},
        {"Shift-Delete", named(EditorKey::deleteForward, kShift, U"\x7F"), C::deleteKeepingGap},
        {"Shift-L", character(U'L', kShift), C::unlinkGroup},
        {"Shift-Ctrl-L", character(U'L', kShift | kCtrl), C::unlinkGroup},
        {"Shift with a delete character", named(EditorKey::other, kShift | kAlt, U"\x7F"), C::deleteKeepingGap},
        {"Shift-S passes on", character(U'S', kShift), std::nullopt},
        {"Shift-Space passes on", named(EditorKey::space, kShift, U" "), std::nullopt},
        // Other combinations.
        {"Alt-Left passes on", named(EditorKey::leftArrow, kAlt), std::nullopt},
        {"Meta-S passes on", character(U's', kCtrl), std::nullopt},
        {"Alt-Backspace passes on", named(EditorKey::deleteBackward, kAlt, U"\b"), std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows fail on the same source line, so the trace is what names the row.
        SCOPED_TRACE(c.name);
        // An expected nullopt equals only an empty result, so a pass-on row fails if any command
        // comes back. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(dispatchEditorKey(c.press), c.expected);
    }
}

}  // namespace
}  // namespace glimra::editor_window
