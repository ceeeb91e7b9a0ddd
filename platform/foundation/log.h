#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace glimra {

// Diagnostics are plain lines on standard output, each starting with the emoji of its category so a
// terminal log can be skimmed by eye. New categories go at the end of the enum and of the table in
// log.cpp.
enum class LogCategory {
    info,
    success,
    warning,
    error,
    network,
    video,
    audio,
    save,
    timer,
    recording,
    debug,
    camera,
    exporting,
    file,
    sync,
    phone,      // the phone camera link
    incoming,   // files arriving from another device
    listening,  // a listener that others can reach
    waiting,
    screen,      // screen capture
    permission,  // access the system grants or refuses
    settings,
    link,
    unlink,
    clipboard,
    opened,
    deleted,
};

std::string_view logEmoji(LogCategory category);

// "<emoji> <message>" on standard output.
void logMessage(LogCategory category, std::string_view message);

// A name that came from outside (a project, file, backup or device name) made safe to put in a log
// line: control characters (C0, DEL and the C1 range), the line and paragraph separators, the
// direction controls (see text::isLayoutControl) and bytes that are not UTF-8 become visible escapes
// ("\n", "\r", "\t", "\xHH", "\u0085", "\u202e"), and a backslash is doubled, so a name can neither
// end the line nor forge another one, reorder what a reader sees or steer the terminal. Everything
// else stays as it is.
std::string logSafe(std::string_view name);

// Text a peer sent (a message, a name in it) for a log line: as logSafe(), and cut after its first
// maxBytes bytes (never inside a character) with "… (N bytes in all)" added, so a long text makes no
// long line.
inline constexpr std::size_t kLogExcerptBytes = 200;
std::string logExcerpt(std::string_view text, std::size_t maxBytes = kLogExcerptBytes);

inline constexpr std::string_view kLogSubsystem = "com.tervox.glimra";

// A line on standard output exactly as given: the indented detail lines of a report, diagnostics that
// carry a prefix of their own.
void logPlainLine(std::string_view line);

// "[<subsystem>:<category>] <message>" on standard error: the structured log that tools filter by
// subsystem and category.
void unifiedLog(std::string_view category, std::string_view message, std::string_view subsystem = kLogSubsystem);

// A unified-log channel bound to one category, kept by the code that reports under it.
class Logger {
public:
    explicit Logger(std::string category, std::string subsystem = std::string(kLogSubsystem))
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}
    void operator()(std::string_view message) const { unifiedLog(category_, message, subsystem_); }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

enum class LogStream { standardOutput, standardError };

// Where finished lines go (without the trailing newline). Calls are serialised, so a writer sees one
// whole line at a time. Passing an empty function restores the default; the previous writer is
// returned so tests can put it back.
using LogWriter = std::function<void(LogStream stream, std::string_view line)>;
LogWriter setLogWriter(LogWriter writer);

}  // namespace glimra
