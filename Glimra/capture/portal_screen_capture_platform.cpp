/*
 * Captures the screen through the desktop's ScreenCast portal and PipeWire, and chooses between
 * this and the X11 platform by session. requestAccess connects and obtains a grant;
 * shareableContent and the streams then work from that grant's first stream. The grant, the portal
 * and the last problem share one mutex, while two atomics can be read without it. Methods that
 * need the grant first check whether the portal has closed the session.
 */
#include "Glimra/capture/portal_screen_capture_platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/capture/pipewire_screen_stream.h"
#include "platform/capture/screencast_portal.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

// The size a stream is recorded at when the portal does not say how large the shared area is.
constexpr int kFallbackWidth = 1920;
constexpr int kFallbackHeight = 1080;

// Errors that carry no ScreenCastProblem keep their own message, and failed adds the message in
// brackets to the general sentence. The last return covers an enum value outside the listed cases.
std::string problemText(const Error& error) {
    const std::optional<ScreenCastProblem> problem = screenCastProblem(error);
    if (!problem)
        return error.message;
    switch (*problem) {
        case ScreenCastProblem::noPortal:
            return kNoPortalText;
        case ScreenCastProblem::cancelled:
            return kPickerCancelledText;
        case ScreenCastProblem::refused:
            return kSharingRefusedText;
        case ScreenCastProblem::closed:
            return kSharingEndedText;
        case ScreenCastProblem::failed:
            return std::string(kSharingRefusedText) + " (" + error.message + ")";
    }
    return error.message;
}

// Instances must be owned by a shared_ptr: makeStream uses weak_from_this, which is empty
// otherwise, and each stream would then report that sharing ended.
class PortalScreenCapturePlatform final : public ScreenCapturePlatform,
                                          public std::enable_shared_from_this<PortalScreenCapturePlatform> {
public:
    explicit PortalScreenCapturePlatform(UserDefaultsStore& defaults) : defaults_(defaults) {}

    bool preflightAccess() override {
        // requestAccess holds the mutex for the whole of portal_->start, so waiting here could
        // block the caller that long. When the mutex is busy, the last known answer is returned
        // without looking for a closed session.
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock.owns_lock())
            noticeClosedSession();
        return granted_.load();
    }

    bool requestAccess() override {
        const std::lock_guard lock(mutex_);
        // The connection is made at the first request and kept, also after a refused one, so later
        // requests start on the same portal.
        if (!portal_) {
            auto portal = ScreenCastPortal::connect();
            if (!portal) {
                setProblem(portal.error());
                return false;
            }
            portal_ = std::move(portal.value());
        }
        ScreenCastChoice choice;
        // Any kind other than window asks for a monitor.
        choice.sourceTypes = kind_ == ScreenCaptureFilter::Kind::window ? kScreenCastWindow : kScreenCastMonitor;
        choice.showCursor = true;  // drawn by the stream when the cursor is shown, left out otherwise
        choice.restoreToken = defaults_.stringValue(kScreenCastRestoreTokenKey);
        auto grant = portal_->start(choice);
        if (!grant) {
            // A failed request also drops an earlier grant, so granted_ and grant_ agree again
            // before the mutex is released.
            grant_.reset();
            granted_ = false;
            setProblem(grant.error());
            return false;
        }
        grant_ = std::move(grant.value());
        grantedCursorMode_ = grant_->cursorMode;
        // Without a new token the stored one stays as it is. A token that cannot be stored costs
        // only a warning, since the grant itself is good for this session.
        if (grant_->restoreToken && !grant_->restoreToken->empty()) {
            if (const Status stored = defaults_.setString(kScreenCastRestoreTokenKey, *grant_->restoreToken); !stored)
                logMessage(LogCategory::warning,
                           "Could not keep the screen sharing choice: " + logSafe(stored.error().message));
        }
        problem_.reset();
        granted_ = true;
        return true;
    }

    Result<ShareableContent> shareableContent() override {
        const std::lock_guard lock(mutex_);
        noticeClosedSession();
        if (!grant_)
            return Error{problem_.value_or(kScreenNotChosenText), {}};
        ShareableContent content;
        const ScreenCastStream& stream = grant_->streams.front();
        // Width and height fall back separately: 0 x 0 becomes 1920 x 1080, and 2560 x 0 becomes
        // 2560 x 1080.
        const int width = stream.width > 0 ? stream.width : kFallbackWidth;
        const int height = stream.height > 0 ? stream.height : kFallbackHeight;
        // The shared area, a monitor or a window, is offered as the one display: a first check
        // selects it, and its rectangle is the area the pointer positions are measured in.
        content.displays.push_back({stream.nodeID,
                                    stream.sourceType == kScreenCastWindow ? "Shared window" : "Shared screen",
                                    stream.x, stream.y, width, height});
        return content;
    }

    std::optional<double> mainScreenScale() override { return 1.0; }

    // The filter is ignored because the choice was already made in the portal. The callback holds
    // a weak pointer, so a stream does not keep the platform alive; the source is opened only when
    // the callback runs.
    std::unique_ptr<ScreenStream> makeStream(const ScreenCaptureFilter&,
                                             const ScreenStreamConfiguration& configuration) override {
        std::weak_ptr<PortalScreenCapturePlatform> weak = weak_from_this();
        return makePipeWireScreenStream(
            [weak]() -> Result<PipeWireSource> {
                const auto self = weak.lock();
                if (!self)
                    return Error{kSharingEndedText, {}};
                return self->openSource();
            },
            configuration);
    }

    std::string bundleDescription() override { return programDescription(); }

    std::optional<std::string> accessProblem() override {
        // As in preflightAccess, a busy mutex is not waited for. problem_ may not be read without
        // it, so the general sentence stands in.
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return std::string(kScreenNotChosenText);
        noticeClosedSession();
        return problem_.value_or(kScreenNotChosenText);
    }

    bool choosesInSystemPicker() const override { return true; }

    void preferSourceKind(ScreenCaptureFilter::Kind kind) override {
        const std::lock_guard lock(mutex_);
        // Read by the next requestAccess; a grant already given keeps its source.
        kind_ = kind;
    }

    bool recordsClicksAndKeys() const override { return false; }

    std::optional<std::string> optionsNote() override {
        // Reads only the atomic cursor mode, so it never waits for a request in progress. The mode
        // outlives its grant: after forgetChoice the note still follows the last one.
        std::string note = kClicksAndKeysNotRecordedText;
        // Only a pointer sent beside the picture can be left out of it.
        if (grantedCursorMode_.load() == kScreenCastCursorEmbedded)
            note += std::string(" ") + kPointerAlwaysShownText;
        return note;
    }

    void forgetChoice() override {
        const std::lock_guard lock(mutex_);
        // The session is closed but the portal object stays, so the next requestAccess can start
        // again on it. Removing the token keeps that request from offering the old choice.
        if (portal_)
            portal_->close();
        grant_.reset();
        granted_ = false;
        problem_.reset();
        (void)defaults_.removeValue(kScreenCastRestoreTokenKey);
    }

private:
    // Runs from a stream's callback and takes the mutex itself, so it must not be called with the
    // mutex held. The descriptor and the node number are taken under one lock and so belong to the
    // same grant.
    Result<PipeWireSource> openSource() {
        const std::lock_guard lock(mutex_);
        noticeClosedSession();
        if (!grant_ || !portal_)
            return Error{problem_.value_or(kScreenNotChosenText), {}};
        auto fd = portal_->openPipeWireRemote();
        if (!fd) {
            // The problem is recorded before the grant goes, so later calls that find no grant
            // report this reason and not the general sentence.
            setProblem(fd.error());
            grant_.reset();
            granted_ = false;
            return Error{problemText(fd.error()), fd.error().code};
        }
        return PipeWireSource{fd.value(), grant_->streams.front().nodeID};
    }

    // A session the portal closed takes the grant with it. Under the lock.
    void noticeClosedSession() {
        // The portal is asked here, so callers run this before they rely on grant_. It acts once
        // per grant: with grant_ gone the condition fails, and a later problem is not overwritten.
        if (grant_ && portal_ && portal_->sessionClosed()) {
            grant_.reset();
            granted_ = false;
            problem_ = kSharingEndedText;
        }
    }

    // The user's sentence goes into problem_ and the original message into the log. Call it with
    // the mutex held.
    void setProblem(const Error& error) {
        problem_ = problemText(error);
        logMessage(LogCategory::error, "Screen sharing: " + logSafe(error.message));
    }

    // A reference, so the store must outlive the platform and any shared_ptr to it.
    UserDefaultsStore& defaults_;
    std::mutex mutex_;
    std::unique_ptr<ScreenCastPortal> portal_;
    std::optional<ScreenCastGrant> grant_;
    // Why there is no grant, as text for the user; a successful request and forgetChoice empty it.
    std::optional<std::string> problem_;
    // Follows grant_, so that preflightAccess can answer while the mutex is busy. During a request
    // it keeps the earlier answer until the portal replies.
    std::atomic<bool> granted_{false};
    std::atomic<uint32_t> grantedCursorMode_{0};  // of the current or last grant; 0 before the first
    ScreenCaptureFilter::Kind kind_ = ScreenCaptureFilter::Kind::display;
};

}  // namespace

// A non-empty display name wins over the session type: "wayland-0" with "x11" gives wayland. An
// empty or null name leaves it to the type, and with both null the result is x11.
ScreenSessionKind screenSessionKind(const char* waylandDisplay, const char* sessionType) {
    if (waylandDisplay != nullptr && *waylandDisplay != '\0')
        return ScreenSessionKind::wayland;
    if (sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0)
        return ScreenSessionKind::wayland;
    return ScreenSessionKind::x11;
}

ScreenSessionKind currentScreenSessionKind() {
    return screenSessionKind(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
}

std::shared_ptr<ScreenCapturePlatform> makePortalScreenCapturePlatform(UserDefaultsStore& defaults) {
    return std::make_shared<PortalScreenCapturePlatform>(defaults);
}

std::shared_ptr<ScreenCapturePlatform> makeSessionScreenCapturePlatform(UserDefaultsStore& defaults) {
    // The session is read from the environment at each call, and the platform made keeps its kind.
    if (currentScreenSessionKind() == ScreenSessionKind::wayland)
        return makePortalScreenCapturePlatform(defaults);
    return makeX11ScreenCapturePlatform();
}

}  // namespace glimra::capture
