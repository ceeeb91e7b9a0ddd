/*
 * A key is matched in order of precedence: first the keys with names of their own, then letters,
 * then the rest of printable ASCII. What matches none of these stays EditorKey::other, with its
 * modifiers and text.
 */
#include "Glimra/editor_window/qt_key_press.h"

#include <QKeyEvent>

namespace glimra::editor_window {
namespace {

EditorKey namedKey(int key) {
    switch (key) {
        case Qt::Key_Space:
            return EditorKey::space;
        case Qt::Key_Left:
            return EditorKey::leftArrow;
        case Qt::Key_Right:
            return EditorKey::rightArrow;
        case Qt::Key_Up:
            return EditorKey::upArrow;
        case Qt::Key_Down:
            return EditorKey::downArrow;
        case Qt::Key_Backspace:
            return EditorKey::deleteBackward;
        case Qt::Key_Delete:
            return EditorKey::deleteForward;
        case Qt::Key_Home:
            return EditorKey::home;
        case Qt::Key_End:
            return EditorKey::end;
        default:
            return EditorKey::other;
    }
}

uint32_t modifiersOf(Qt::KeyboardModifiers qt) {
    uint32_t modifiers = 0;
    if (qt & Qt::ControlModifier)
        modifiers |= kModifierCommand;
    if (qt & Qt::ShiftModifier)
        modifiers |= kModifierShift;
    if (qt & Qt::AltModifier)
        modifiers |= kModifierOption;
    if (qt & Qt::MetaModifier)
        modifiers |= kModifierControl;
    if (qt & Qt::KeypadModifier)
        modifiers |= kModifierNumericPad;
    return modifiers;
}

}  // namespace

EditorKeyPress editorKeyPress(const QKeyEvent& event) {
    EditorKeyPress press;
    press.modifiers = modifiersOf(event.modifiers());
    // Set before the early return, so that named keys carry their text too.
    press.characters = event.text().toStdU32String();
    const int key = event.key();
    press.key = namedKey(key);
    if (press.key != EditorKey::other)
        return press;
    // These codes equal upper-case ASCII whether or not shift is held, so the case comes from the
    // modifiers: Key_C is 2 past Key_A and gives 'c', or 'C' with shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        press.key = EditorKey::character;
        const char32_t lower = U'a' + static_cast<char32_t>(key - Qt::Key_A);
        press.character = (press.modifiers & kModifierShift) ? lower - U'a' + U'A' : lower;
    } else if (key > 0x20 && key < 0x7F) {
        // Qt's codes for keys without a character, such as Escape, lie far above 0x7F and stay
        // EditorKey::other.
        press.key = EditorKey::character;
        press.character = static_cast<char32_t>(key);
    }
    return press;
}

}  // namespace glimra::editor_window
