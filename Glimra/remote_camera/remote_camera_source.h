#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Glimra/remote_camera/callback_slot.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "Glimra/remote_camera/peer_discovery.h"
#include "Glimra/remote_camera/repeated_report.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/uuid.h"
#include "platform/graphics/frame.h"

namespace glimra::remote_camera {

// The one object through which the recording engine and the recorder window see the phone camera:
// adopts one phone at a time from the discovery into the receiver, hands decoded frames to the take
// writer and the preview, mirrors the phone's camera state, watches the signal, sends the window's
// and the engine's commands, and passes the phone's backup files on.
//
// Thread: main, where every published value changes. onFrameForRecording and onFrameForPreview run
// on the decode queue, in that order, for every frame of the adopted phone; once a setter has
// returned, the function it replaced is not called again. Each frame counts only for the connection
// it was decoded from: frames of a phone that has gone (from bytes it sent before) or of any
// connection but the adopted one are dropped, so the preview, the take and hasSignal follow only
// the current phone.
// onBackupReceived runs on main.
class RemoteCameraSource : public std::enable_shared_from_this<RemoteCameraSource> {
public:
    using FrameCallback = std::function<void(const graphics::Frame& frame)>;
    using BackupCallback = CameraStreamReceiver::FileCallback;

    // Takes both and sets their callbacks.
    static std::shared_ptr<RemoteCameraSource> make(dispatch::Dispatcher& dispatcher,
                                                    std::shared_ptr<CameraStreamReceiver> receiver,
                                                    std::shared_ptr<PeerDiscovery> peerDiscovery);
    ~RemoteCameraSource();
    RemoteCameraSource(const RemoteCameraSource&) = delete;
    RemoteCameraSource& operator=(const RemoteCameraSource&) = delete;

    // Begins waiting for a phone.
    void start();
    // Drops the phone and stops listening; the connection state, name and orientation stay.
    void stopRemoteCamera();
    // Adopts a connection unless a phone is adopted already, in which case the new one is cancelled.
    void acceptPeerConnection(const std::shared_ptr<CameraLinkConnection>& connection);

    void setOrientation(bool landscape);
    // Limited to the zoom range the phone last reported.
    void setZoom(double factor);
    void setFocusMode(bool locked);
    // A point of interest in picture coordinates, each limited to 0 ... 1; unlocks focus.
    void focusAt(double x, double y);
    void startLocalBackup(const std::string& sessionID);
    void stopLocalBackup(const std::string& sessionID);
    void deleteLocalBackup(const std::string& sessionID);

    const dispatch::Published<bool>& isActive() const { return isActive_; }
    const dispatch::Published<std::string>& connectionState() const { return connectionState_; }
    const dispatch::Published<std::string>& sourceName() const { return sourceName_; }
    const dispatch::Published<FrameSize>& resolution() const { return resolution_; }
    const dispatch::Published<double>& fps() const { return fps_; }
    const dispatch::Published<bool>& hasSignal() const { return hasSignal_; }
    const dispatch::Published<double>& zoomFactor() const { return zoomFactor_; }
    const dispatch::Published<double>& minZoomFactor() const { return minZoomFactor_; }
    const dispatch::Published<double>& maxZoomFactor() const { return maxZoomFactor_; }
    const dispatch::Published<bool>& isFocusLocked() const { return isFocusLocked_; }
    const dispatch::Published<bool>& isLandscape() const { return isLandscape_; }

    void setOnFrameForRecording(FrameCallback callback) { onFrameForRecording_.set(std::move(callback)); }
    void setOnFrameForPreview(FrameCallback callback) { onFrameForPreview_.set(std::move(callback)); }
    void setOnBackupReceived(BackupCallback callback) { onBackupReceived_ = std::move(callback); }
    // The most recent decoded frame (shared, not copied). Any thread.
    graphics::Frame latestDecodedFrame() const;

    CameraStreamReceiver& receiver() const { return *receiver_; }
    PeerDiscovery& peerDiscovery() const { return *peerDiscovery_; }

    // Every half second while a phone is adopted: the signal and the camera values.
    static constexpr dispatch::Duration kWatchdogInterval = std::chrono::milliseconds(500);
    // A frame at least this old means no signal.
    static constexpr dispatch::Duration kSignalTimeout = std::chrono::milliseconds(1500);

private:
    RemoteCameraSource(dispatch::Dispatcher& dispatcher, std::shared_ptr<CameraStreamReceiver> receiver,
                       std::shared_ptr<PeerDiscovery> peerDiscovery);
    void wire();
    void onMain(std::function<void(RemoteCameraSource&)> work);
    void handleFrame(const graphics::Frame& frame, std::uint64_t adoption);
    void handlePeerDisconnected(const Uuid& id);
    // Main thread. After asking whether the current phone's peer has ended its side: if it has, it
    // lets go of the camera and the newcomer is taken on; if not, the newcomer is turned away.
    void acceptAfterCheckingCurrent(const std::shared_ptr<CameraLinkConnection>& connection,
                                    const std::shared_ptr<CameraLinkConnection>& current, bool currentEnded);
    void rejectPeerConnection(const std::shared_ptr<CameraLinkConnection>& connection);
    void runSignalWatchdog();
    void resetCameraValues();
    void dropPeer();
    void send(ControlCommand command);

    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<CameraStreamReceiver> receiver_;
    std::shared_ptr<PeerDiscovery> peerDiscovery_;

    dispatch::Published<bool> isActive_;
    dispatch::Published<std::string> connectionState_;
    dispatch::Published<std::string> sourceName_;
    dispatch::Published<FrameSize> resolution_;
    dispatch::Published<double> fps_;
    dispatch::Published<bool> hasSignal_;
    dispatch::Published<double> zoomFactor_;
    dispatch::Published<double> minZoomFactor_;
    dispatch::Published<double> maxZoomFactor_;
    dispatch::Published<bool> isFocusLocked_;
    dispatch::Published<bool> isLandscape_;

    CallbackSlot<const graphics::Frame&> onFrameForRecording_;
    CallbackSlot<const graphics::Frame&> onFrameForPreview_;
    BackupCallback onBackupReceived_;
    mutable std::mutex latestMutex_;
    graphics::Frame latestDecodedFrame_;

    std::optional<Uuid> activePeerID_;
    // The receiver's tag of the adopted phone's connection, 0 while none is adopted: a frame counts
    // only when it carries this tag. Written on main under the mutex, together with the adoption,
    // so that no frame of the new connection is checked before the tag is known.
    mutable std::mutex adoptionMutex_;
    std::uint64_t adoptedConnection_ = 0;
    // The same on main only, for the hops there.
    std::uint64_t adoptedConnectionOnMain_ = 0;
    // Phones turned away: a line for each address, then counted (see RepeatedReport).
    RepeatedReport rejections_;
    std::optional<dispatch::Duration> lastFrameReceivedAt_;  // on the dispatcher's clock
    dispatch::TimerHandle watchdog_;
};

}  // namespace glimra::remote_camera
