/*
 * Runs one rename from begin to commit or cancel and cleans the typed name on the way out. The
 * draft is trimmed by decoding it as UTF-8, so multi-byte spaces are recognised and no character
 * is cut in half. commit, cancel and focusChanged share the isRenaming flag, which decides whether
 * a loss of focus still has an edit to finish.
 */
#include "Glimra/editor_window/core/project_name_editing.h"

#include <cstdint>

namespace glimra::editor_window {
namespace {

// Unicode's White_Space property, line breaks included.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point at `pos` (a lone or broken byte counts as one non-space unit of length 1).
char32_t decodeAt(std::string_view text, size_t pos, size_t& length) {
    const auto byte = static_cast<uint8_t>(text[pos]);
    size_t count = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    // Invalid lead bytes and sequences cut off by the end of the text advance by one byte, so the
    // caller's loop keeps moving and looks at the next byte afresh.
    if (count == 0 || pos + count > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    // The mask strips the length bits from the lead byte. For the bytes C2 A0, C2 & 1F gives 2,
    // and 2 shifted by 6 plus 20 hex gives A0, the no-break space.
    char32_t c = count == 1 ? byte : byte & (0xFF >> (count + 1));
    for (size_t i = 1; i < count; ++i) {
        const auto next = static_cast<uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    length = count;
    return c;
}

}  // namespace

std::string sanitizedProjectName(std::string_view name) {
    size_t begin = 0, end = 0, pos = 0;
    bool seenContent = false;
    while (pos < name.size()) {
        size_t length = 1;
        const char32_t c = decodeAt(name, pos, length);
        if (!isWhiteSpace(c)) {
            if (!seenContent)
                begin = pos;
            seenContent = true;
            // The end moves only on content, so inner spaces survive: two spaces, "a b" and one
            // space give begin 2 and end 5.
            end = pos + length;
        }
        pos += length;
    }
    if (!seenContent)
        return "Untitled";
    return std::string(name.substr(begin, end - begin));
}

void ProjectNameEditing::begin(const std::string& currentName) {
    draft = currentName;
    isRenaming = true;
}

std::optional<std::string> ProjectNameEditing::commit(const std::string& currentName) {
    const std::string name = sanitizedProjectName(draft);
    draft = name;
    // Cleared so that the field losing focus afterwards does not commit a second time through
    // focusChanged.
    isRenaming = false;
    fieldFocused = false;
    if (name == currentName)
        return std::nullopt;
    return name;
}

void ProjectNameEditing::cancel(const std::string& currentName) {
    draft = currentName;
    isRenaming = false;
    fieldFocused = false;
}

std::optional<std::string> ProjectNameEditing::focusChanged(bool focused, const std::string& currentName) {
    if (!focused && isRenaming)
        return commit(currentName);
    return std::nullopt;
}

}  // namespace glimra::editor_window
