#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/result.h"

// The desktop portal's screen cast interface on the session bus: the way a program sees the screen
// on a Wayland session. The portal asks the user (the system's own picker) which monitor or window
// to share and hands over a PipeWire stream of it.
namespace glimra::capture {

// Why the portal gave no stream. The error's message is a sentence for the user.
enum class ScreenCastProblem {
    noPortal = 1,  // no session bus, or no screen cast portal on it
    cancelled,     // the user closed the picker without choosing
    refused,       // the portal or the compositor refused the request
    closed,        // the sharing session was closed (sharing stopped, the screen went away)
    failed,        // the bus call failed otherwise
};
const std::error_category& screenCastProblemCategory();
std::error_code makeErrorCode(ScreenCastProblem problem);
// The problem behind an error of this interface; none for other errors.
std::optional<ScreenCastProblem> screenCastProblem(const Error& error);

// Bits of the portal's source types and cursor modes.
inline constexpr uint32_t kScreenCastMonitor = 1;
inline constexpr uint32_t kScreenCastWindow = 2;
inline constexpr uint32_t kScreenCastCursorHidden = 1;
inline constexpr uint32_t kScreenCastCursorEmbedded = 2;
inline constexpr uint32_t kScreenCastCursorMetadata = 4;

// What to ask the picker for.
struct ScreenCastChoice {
    uint32_t sourceTypes = kScreenCastMonitor | kScreenCastWindow;
    bool showCursor = true;  // metadata where offered, else drawn into the picture; hidden when false
    // A token of an earlier choice: the portal may reuse that choice without showing the picker.
    std::optional<std::string> restoreToken;
};

// One shared stream: its PipeWire node and, where the portal says, its place and size.
struct ScreenCastStream {
    uint32_t nodeID = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t sourceType = kScreenCastMonitor;
    bool operator==(const ScreenCastStream&) const = default;
};

struct ScreenCastGrant {
    std::vector<ScreenCastStream> streams;
    std::optional<std::string> restoreToken;  // keep it to skip the picker next time
    uint32_t cursorMode = kScreenCastCursorEmbedded;
};

// A connection to the portal holding at most one sharing session.
//
// Thread: one call at a time, from any one thread at a time; sessionClosed() from any thread.
class ScreenCastPortal {
public:
    // Connects to the session bus DBUS_SESSION_BUS_ADDRESS names and reads what the portal offers.
    // noPortal when there is no bus or no screen cast portal answers on it.
    static Result<std::unique_ptr<ScreenCastPortal>> connect();
    ~ScreenCastPortal();  // closes the session
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    uint32_t availableSourceTypes() const { return sourceTypes_; }
    uint32_t availableCursorModes() const { return cursorModes_; }
    uint32_t version() const { return version_; }

    // Closes any earlier session, then creates one, selects the sources and starts it: blocks while
    // the user chooses in the picker.
    Result<ScreenCastGrant> start(const ScreenCastChoice& choice);
    // A connection to the PipeWire daemon that serves the granted streams; the caller owns the
    // descriptor. Fails with closed once the session has ended.
    Result<int> openPipeWireRemote();
    // Whether the portal closed the session (reads what the bus has delivered so far).
    bool sessionClosed();
    void close();

private:
    struct Bus;
    explicit ScreenCastPortal(std::unique_ptr<Bus> bus);

    std::unique_ptr<Bus> bus_;
    uint32_t sourceTypes_ = 0;
    uint32_t cursorModes_ = 0;
    uint32_t version_ = 0;
    std::string session_;  // the session's object path; empty without a session
    std::atomic<bool> closed_{false};
    uint64_t tokenCounter_ = 0;
};

}  // namespace glimra::capture
