/*
 * Builds log lines and passes each one to an installed writer or, without one, to the standard
 * streams. The logging functions all end in writeLine(), which holds one mutex while a line goes
 * out, and setLogWriter() swaps the writer under that same mutex. None of them escapes its text:
 * callers run names and foreign text through logSafe() or logExcerpt() before putting them in a
 * message.
 */
#include "platform/foundation/log.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/foundation/text.h"

namespace glimra {
namespace {

// The mutex guards both the writer and the output itself. An empty writer means the standard
// streams.
struct LogState {
    std::mutex mutex;
    LogWriter writer;
};

// Written to from every thread up to the process's end: never destroyed.
LogState& state() {
    static LogState* const s = new LogState;
    return *s;
}

void writeLine(LogStream stream, std::string_view line) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.writer) {
        // The writer runs with the mutex held, so it must not log or call setLogWriter() itself:
        // the mutex is not recursive. It gets the line without a trailing newline.
        s.writer(stream, line);
        return;
    }
    // One buffered write per line plus a flush, under the lock: lines from different threads never
    // interleave, and a crash right after a line still leaves it in the log.
    std::FILE* file = stream == LogStream::standardOutput ? stdout : stderr;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

// Writes the digits from the highest down: 0x1b with two digits shifts by 4, then 0, and gives
// "1b".
void appendHexEscape(std::string& out, std::string_view prefix, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.append(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::string logSafe(std::string_view name) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            std::size_t next = i;
            const char32_t codePoint = text::nextCodePoint(name, next);
            const std::string_view sequence = name.substr(i, next - i);
            // U+FFFD stands both for bytes that do not decode and for a genuine replacement
            // character in the text. Comparing the source bytes tells them apart: the genuine one
            // is kept, and broken bytes are shown one by one in hex.
            if (codePoint == 0xFFFD && sequence != kReplacement) {
                for (const char byte : sequence)
                    appendHexEscape(out, "\\x", static_cast<unsigned char>(byte), 2);
            } else if (codePoint < 0xA0 || text::isLayoutControl(codePoint)) {
                appendHexEscape(out, "\\u", codePoint, 4);  // C1 control, line separator, direction control
            } else {
                out.append(sequence);
            }
            // The loop advances here only as far as nextCodePoint() moved next, so that call has
            // to consume at least one byte.
            i = next;
            continue;
        }
        switch (c) {
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            // Doubled so that a backslash followed by "n" in the input cannot be mistaken for an
            // escaped line break.
            case '\\':
                out.append("\\\\");
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    appendHexEscape(out, "\\x", c, 2);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    return out;
}

// The limit counts input bytes, before escaping, so the result can be longer than maxBytes.
std::string logExcerpt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return logSafe(text);
    // Back to the start of the character the cut falls in: continuation bytes are 10xxxxxx.
    std::size_t cut = maxBytes;
    // The text is longer than maxBytes here, so text[cut] exists. With "abcdé" (6 bytes) and a
    // limit of 5, byte 5 is a continuation byte, so the cut moves to 4 and "abcd" remains. A UTF-8
    // character has at most three continuation bytes; stopping after three steps keeps a long run
    // of stray ones from eating the excerpt.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && maxBytes - cut < 3)
        --cut;
    return logSafe(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes in all)";
}

std::string_view logEmoji(LogCategory category) {
    switch (category) {
        case LogCategory::info:
            return "ℹ️";
        case LogCategory::success:
            return "✅";
        case LogCategory::warning:
            return "⚠️";
        case LogCategory::error:
            return "❌";
        case LogCategory::network:
            return "🌐";
        case LogCategory::video:
            return "🎥";
        case LogCategory::audio:
            return "🔊";
        case LogCategory::save:
            return "💾";
        case LogCategory::timer:
            return "⏱️";
        case LogCategory::recording:
            return "🔴";
        case LogCategory::debug:
            return "🐞";
        case LogCategory::camera:
            return "📷";
        case LogCategory::exporting:
            return "📤";
        case LogCategory::file:
            return "📁";
        case LogCategory::sync:
            return "🔄";
        case LogCategory::phone:
            return "📱";
        case LogCategory::incoming:
            return "📥";
        case LogCategory::listening:
            return "📡";
        case LogCategory::waiting:
            return "⏳";
        case LogCategory::screen:
            return "🖥️";
        case LogCategory::permission:
            return "🛡️";
        case LogCategory::settings:
            return "⚙️";
        case LogCategory::link:
            return "🔗";
        case LogCategory::unlink:
            return "🔓";
        case LogCategory::clipboard:
            return "📋";
        case LogCategory::opened:
            return "📂";
        case LogCategory::deleted:
            return "🗑️";
    }
    // Reached only by a value that matches none of the cases above.
    return "•";
}

void logMessage(LogCategory category, std::string_view message) {
    std::string line;
    const std::string_view emoji = logEmoji(category);
    line.reserve(emoji.size() + 1 + message.size());
    line.append(emoji);
    line.push_back(' ');
    line.append(message);
    writeLine(LogStream::standardOutput, line);
}

void logPlainLine(std::string_view line) {
    writeLine(LogStream::standardOutput, line);
}

void unifiedLog(std::string_view category, std::string_view message, std::string_view subsystem) {
    std::string line;
    // The 4 covers the two brackets, the colon and the space: "app", "net" and "up" give
    // "[app:net] up", 3 + 3 + 2 + 4 = 12 bytes.
    line.reserve(subsystem.size() + category.size() + message.size() + 4);
    line.push_back('[');
    line.append(subsystem);
    line.push_back(':');
    line.append(category);
    line.append("] ");
    line.append(message);
    writeLine(LogStream::standardError, line);
}

LogWriter setLogWriter(LogWriter writer) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // The previous writer goes back to the caller, who can reinstall it later. Since writeLine()
    // calls the writer under this mutex, no thread is still inside the old one once this returns.
    return std::exchange(s.writer, std::move(writer));
}

}  // namespace glimra
