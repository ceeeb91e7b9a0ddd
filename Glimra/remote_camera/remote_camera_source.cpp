/*
 * Links one phone at a time to the recording and preview consumers and keeps the published camera
 * state in step with it. Discovery callbacks hop to main, where a connection is adopted, checked
 * against the current one or turned away. Adoption yields a tag from the receiver, and decoded
 * frames are matched to that tag on the decode queue before they go further. While a phone is
 * adopted, a repeating timer copies the receiver's values into the published ones; commands travel
 * the other way, through the receiver. A disconnect clears the tag and the values, and advertising
 * starts again.
 */
#include "Glimra/remote_camera/remote_camera_source.h"

#include <algorithm>
#include <cassert>

#include "Glimra/remote_camera/control_command_sender.h"
#include "platform/foundation/log.h"

namespace glimra::remote_camera {
namespace {

constexpr const char* kWaiting = "Waiting for iPhone";
constexpr const char* kSourceName = "iPhone Camera";

}  // namespace

std::shared_ptr<RemoteCameraSource> RemoteCameraSource::make(dispatch::Dispatcher& dispatcher,
                                                             std::shared_ptr<CameraStreamReceiver> receiver,
                                                             std::shared_ptr<PeerDiscovery> peerDiscovery) {
    std::shared_ptr<RemoteCameraSource> source(
        new RemoteCameraSource(dispatcher, std::move(receiver), std::move(peerDiscovery)));
    // The callbacks are set only here, after construction, because weak_from_this() yields an
    // empty pointer until a shared_ptr owns the object.
    source->wire();
    return source;
}

RemoteCameraSource::RemoteCameraSource(dispatch::Dispatcher& dispatcher, std::shared_ptr<CameraStreamReceiver> receiver,
                                       std::shared_ptr<PeerDiscovery> peerDiscovery)
    : dispatcher_(dispatcher),
      receiver_(std::move(receiver)),
      peerDiscovery_(std::move(peerDiscovery)),
      isActive_(false, dispatch::mainThreadCheck(dispatcher)),
      connectionState_(kWaiting, dispatch::mainThreadCheck(dispatcher)),
      sourceName_(kSourceName, dispatch::mainThreadCheck(dispatcher)),
      resolution_(FrameSize{}, dispatch::mainThreadCheck(dispatcher)),
      fps_(0.0, dispatch::mainThreadCheck(dispatcher)),
      hasSignal_(false, dispatch::mainThreadCheck(dispatcher)),
      zoomFactor_(1.0, dispatch::mainThreadCheck(dispatcher)),
      minZoomFactor_(0.5, dispatch::mainThreadCheck(dispatcher)),
      maxZoomFactor_(10.0, dispatch::mainThreadCheck(dispatcher)),
      isFocusLocked_(false, dispatch::mainThreadCheck(dispatcher)),
      isLandscape_(false, dispatch::mainThreadCheck(dispatcher)),
      rejections_(
          dispatcher, dispatcher.mainQueue(), kRepeatedLinePeriod,
          [](std::uint64_t count, const std::string& inThePeriod) {
              // With a count of 37 and the ten-second period this reads "Rejected 37 more
              // GlimraCam connections in the last 10 s", then the reason.
              return "Rejected " + std::to_string(count) + " more GlimraCam connections " + inThePeriod +
                     " — already connected";
          },
          [](std::string_view line) { logMessage(LogCategory::phone, line); }) {}

// The receiver and the discovery may outlive the source; their callbacks hold it weakly and do
// nothing once it is gone, so nothing needs clearing here.
RemoteCameraSource::~RemoteCameraSource() = default;

void RemoteCameraSource::wire() {
    std::weak_ptr<RemoteCameraSource> weak = weak_from_this();
    receiver_->setOnFrameDecoded([weak](const graphics::Frame& frame, std::uint64_t adoption) {
        if (auto self = weak.lock())
            self->handleFrame(frame, adoption);
    });
    receiver_->setOnFileReceived([weak](const std::filesystem::path& file, const std::optional<std::string>& session) {
        auto self = weak.lock();
        if (self && self->onBackupReceived_)
            self->onBackupReceived_(file, session);
    });
    peerDiscovery_->setOnPeerConnected([weak](const std::shared_ptr<CameraLinkConnection>& connection) {
        if (auto self = weak.lock()) {
            // The lambda holds the connection by shared_ptr, so it stays alive until main gets to
            // it.
            self->onMain([connection](RemoteCameraSource& s) { s.acceptPeerConnection(connection); });
        }
    });
    peerDiscovery_->setOnStatusChanged([weak](const std::string& status) {
        if (auto self = weak.lock()) {
            self->onMain([status](RemoteCameraSource& s) {
                // While a phone is adopted, discovery's status texts are dropped, so "Connected"
                // stands until the phone goes.
                if (!s.isActive_.value())
                    s.connectionState_.set(status);
            });
        }
    });
    peerDiscovery_->setOnPeerDisconnected([weak](const Uuid& id) {
        if (auto self = weak.lock())
            self->onMain([id](RemoteCameraSource& s) { s.handlePeerDisconnected(id); });
    });
}

// Queues the work even when called on main, so it runs after the caller has moved on and must
// check again any state it relies on. The queued item holds the source weakly and does not prolong
// its life.
void RemoteCameraSource::onMain(std::function<void(RemoteCameraSource&)> work) {
    dispatcher_.mainQueue().async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

graphics::Frame RemoteCameraSource::latestDecodedFrame() const {
    std::lock_guard lock(latestMutex_);
    return latestDecodedFrame_;
}

// Decode queue: a frame of the adopted connection goes to both consumers as it is; only the signal
// state hops to main.
void RemoteCameraSource::handleFrame(const graphics::Frame& frame, std::uint64_t adoption) {
    {
        std::lock_guard lock(adoptionMutex_);
        // Zero is tested by itself because adoptedConnection_ is also 0 while no phone is adopted,
        // and a frame tagged 0 would otherwise match.
        if (adoption == 0 || adoption != adoptedConnection_)
            return;
    }
    {
        std::lock_guard lock(latestMutex_);
        latestDecodedFrame_ = frame;
    }
    // Both locks are released by now, so a consumer may call latestDecodedFrame() from its
    // callback, and it finds this frame already stored.
    onFrameForRecording_.call(frame);
    onFrameForPreview_.call(frame);
    onMain([adoption](RemoteCameraSource& s) {
        // The phone may have been dropped or replaced while this waited for main. Without the
        // second check, an old frame would switch the signal on for a phone that has sent none.
        if (!s.isActive_.value() || s.adoptedConnectionOnMain_ != adoption)
            return;
        s.lastFrameReceivedAt_ = s.dispatcher_.clock().now();
        s.hasSignal_.set(true);
    });
}

void RemoteCameraSource::start() {
    assert(dispatcher_.isMainThread());
    connectionState_.set(kWaiting);
    hasSignal_.set(false);
    lastFrameReceivedAt_.reset();
    peerDiscovery_->startAdvertising();
}

// Unlike handlePeerDisconnected(), this also stops the receiver and does not advertise again.
void RemoteCameraSource::stopRemoteCamera() {
    assert(dispatcher_.isMainThread());
    receiver_->stopReceiving();
    peerDiscovery_->stopAdvertising();
    dropPeer();
    resetCameraValues();
}

// Ends the adoption on the source's side only: both copies of the tag, the peer id, the active
// flag and the timer. The receiver is not told, and the camera values are left to
// resetCameraValues(), which both callers run afterwards.
void RemoteCameraSource::dropPeer() {
    {
        std::lock_guard lock(adoptionMutex_);
        adoptedConnection_ = 0;
    }
    adoptedConnectionOnMain_ = 0;
    activePeerID_.reset();
    isActive_.set(false);
    watchdog_.cancel();
}

// The values match those the constructor sets, so a change to one belongs in the other.
// isLandscape_ is left out on purpose of keeping the orientation across phones.
void RemoteCameraSource::resetCameraValues() {
    resolution_.set(FrameSize{});
    fps_.set(0.0);
    hasSignal_.set(false);
    lastFrameReceivedAt_.reset();
    zoomFactor_.set(1.0);
    minZoomFactor_.set(0.5);
    maxZoomFactor_.set(10.0);
    isFocusLocked_.set(false);
}

void RemoteCameraSource::acceptPeerConnection(const std::shared_ptr<CameraLinkConnection>& connection) {
    assert(dispatcher_.isMainThread());
    if (isActive_.value()) {
        // A phone that has hung up holds the camera no longer, even while what it sent before waits
        // unread: it goes, and the newcomer takes its place.
        const auto current = receiver_->connection();
        if (!current) {
            // It has closed, and main has not heard yet.
            acceptAfterCheckingCurrent(connection, current, true);
            return;
        }
        // The answer comes through a callback, so the decision is put off and taken on main. Both
        // connections are captured to keep them alive and to let the later step tell whether the
        // current one has changed meanwhile.
        current->connection().closeIfPeerEnded([weak = weak_from_this(), current, connection](bool ended) {
            if (const auto self = weak.lock()) {
                self->onMain([current, connection, ended](RemoteCameraSource& s) {
                    s.acceptAfterCheckingCurrent(connection, current, ended);
                });
            }
        });
        return;
    }
    // The peer is found by its connection object; its id is kept because disconnect notices carry
    // only the id.
    for (const auto& peer : peerDiscovery_->connectedPeers().value()) {
        if (peer.connection == connection) {
            activePeerID_ = peer.id;
            break;
        }
    }
    {
        // The receiver may decode the new connection's first frame before startReceiving() returns.
        std::lock_guard lock(adoptionMutex_);
        // The lock is held throughout startReceiving(), so a frame checked meanwhile waits in
        // handleFrame() and then meets the new tag. startReceiving() must therefore not wait for a
        // frame to be handled.
        adoptedConnection_ = receiver_->startReceiving(connection);
        adoptedConnectionOnMain_ = adoptedConnection_;
    }
    isActive_.set(true);
    connectionState_.set("Connected");
    sourceName_.set(kSourceName);
    if (!watchdog_.isActive()) {
        watchdog_ =
            dispatcher_.scheduleRepeating(kWatchdogInterval, dispatcher_.mainQueue(), [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->runSignalWatchdog();
            });
    }
}

void RemoteCameraSource::acceptAfterCheckingCurrent(const std::shared_ptr<CameraLinkConnection>& connection,
                                                    const std::shared_ptr<CameraLinkConnection>& current,
                                                    bool currentEnded) {
    // The receiver may have let go of it already (its close reaches main first); the source hears of
    // it only after this.
    const auto receiving = receiver_->connection();
    // Comparing with the connection that was asked about protects a successor. If B and C both
    // arrive while A has ended, B's answer drops A and adopts B; C's answer then finds B
    // receiving, leaves it alone and turns C away.
    if (currentEnded && isActive_.value() && (!receiving || receiving == current) && activePeerID_)
        handlePeerDisconnected(*activePeerID_);
    // After a drop the active flag is false, so acceptPeerConnection() goes straight to adoption
    // and does not ask again.
    if (isActive_.value())
        rejectPeerConnection(connection);
    else
        acceptPeerConnection(connection);
}

void RemoteCameraSource::rejectPeerConnection(const std::shared_ptr<CameraLinkConnection>& connection) {
    // The address is the key, so repeated attempts from one address give one full line and are
    // then counted.
    rejections_.note(
        "Rejecting new GlimraCam connection from " + logSafe(connection->endpoint()) + " — already connected",
        connection->connection().remoteAddress());
    connection->cancel();
}

void RemoteCameraSource::handlePeerDisconnected(const Uuid& id) {
    // A late notice about a phone that has already been replaced carries another id and must not
    // drop the current one.
    if (!activePeerID_ || *activePeerID_ != id)
        return;
    // The id may refer to the value inside activePeerID_, as it does when
    // acceptAfterCheckingCurrent() calls, and dropPeer() clears that. Do not read it below this
    // line.
    dropPeer();
    connectionState_.set(kWaiting);
    sourceName_.set(kSourceName);
    resetCameraValues();
    peerDiscovery_->startAdvertising();
}

void RemoteCameraSource::runSignalWatchdog() {
    // A tick that finds no adopted phone leaves the values alone, so the reset ones are not
    // overwritten.
    if (!isActive_.value()) {
        watchdog_.cancel();
        return;
    }
    // With the last frame at 10.0 s, a tick at 11.4 s still counts as signal and one at 11.5 s
    // does not. No frame yet also means no signal, and the rate is then shown as 0 whatever the
    // receiver last measured.
    const bool recent = lastFrameReceivedAt_ && dispatcher_.clock().now() - *lastFrameReceivedAt_ < kSignalTimeout;
    resolution_.set(receiver_->frameSize().value());
    fps_.set(recent ? receiver_->currentFPS().value() : 0.0);
    hasSignal_.set(recent);
    zoomFactor_.set(receiver_->remoteZoomFactor().value());
    minZoomFactor_.set(receiver_->remoteMinZoomFactor().value());
    maxZoomFactor_.set(receiver_->remoteMaxZoomFactor().value());
    isFocusLocked_.set(receiver_->remoteFocusLocked().value());
    // 1920x1080 gives landscape; 1080x1920, a square or an empty size does not. This replaces what
    // setOrientation() set at the next tick.
    isLandscape_.set(resolution_.value().width > resolution_.value().height);
}

void RemoteCameraSource::send(ControlCommand command) {
    sendControlCommand(*receiver_, command);
}

// The published value changes at once, without waiting for the phone; the other camera setters
// work the same way, and the timer later brings in the receiver's values.
void RemoteCameraSource::setOrientation(bool landscape) {
    isLandscape_.set(landscape);
    send({.type = "set_orientation", .orientation = landscape ? "landscape" : "portrait"});
}

void RemoteCameraSource::setZoom(double factor) {
    double zoom = factor;
    if (zoom <= minZoomFactor_.value())
        zoom = minZoomFactor_.value();
    // The upper limit is applied last and wins if the range is ever reversed, a case std::clamp
    // does not allow. With the starting range of 0.5 to 10, a factor of 12 becomes 10 and 0.2
    // becomes 0.5.
    if (maxZoomFactor_.value() < zoom)
        zoom = maxZoomFactor_.value();
    zoomFactor_.set(zoom);
    send({.type = "set_zoom", .zoomFactor = zoom});
}

void RemoteCameraSource::setFocusMode(bool locked) {
    isFocusLocked_.set(locked);
    send({.type = "set_focus_mode", .focusMode = locked ? "locked" : "continuous"});
}

void RemoteCameraSource::focusAt(double x, double y) {
    isFocusLocked_.set(false);
    send({.type = "focus_at", .focusX = std::clamp(x, 0.0, 1.0), .focusY = std::clamp(y, 0.0, 1.0)});
}

// The three backup commands differ only in their type. They pass the session id on as given and
// change no state here.
void RemoteCameraSource::startLocalBackup(const std::string& sessionID) {
    send({.type = "start_local_backup", .sessionID = sessionID});
}

void RemoteCameraSource::stopLocalBackup(const std::string& sessionID) {
    send({.type = "stop_local_backup", .sessionID = sessionID});
}

void RemoteCameraSource::deleteLocalBackup(const std::string& sessionID) {
    send({.type = "delete_local_backup", .sessionID = sessionID});
}

}  // namespace glimra::remote_camera
