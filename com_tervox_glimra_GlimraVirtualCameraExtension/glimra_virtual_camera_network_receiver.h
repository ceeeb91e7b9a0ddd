#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Glimra/remote_camera/camera_link_connection.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "Glimra/remote_camera/repeated_report.h"
#include "Glimra/remote_camera/sender_admission.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/graphics/frame.h"
#include "platform/net/network_context.h"
#include "platform/net/service_discovery.h"
#include "platform/net/tcp_listener.h"

namespace glimra::virtual_camera {

inline constexpr std::string_view kServiceName = "Glimra Virtual Camera";
inline constexpr std::string_view kServiceType = "_glimravcam._tcp";

struct NetworkReceiverOptions {
    // Any IPv4 address, so phones on the local network reach it; 127.0.0.1 in tests.
    std::string bindAddress = "0.0.0.0";
    // A new sender that sends no whole frame within this time is closed; one whose first frame is
    // not a valid message is closed at once.
    std::chrono::milliseconds pendingTimeout{5000};
    // New senders waiting for their first valid message at once; one more closes the one silent
    // longest.
    size_t maxPending = 4;
    // A sender taken on that sends no whole frame for this long is closed, as the application's
    // listener does.
    std::chrono::milliseconds idleTimeout = remote_camera::kSenderIdleTimeout;
    // Lines about senders are written once for each sender address; repeats within this period
    // are counted and their number written when it ends (see RepeatedReport). The stream
    // receiver's lines are counted over the same period.
    std::chrono::milliseconds reportPeriod =
        std::chrono::duration_cast<std::chrono::milliseconds>(remote_camera::kRepeatedLinePeriod);
};

using AdvertiserFactory =
    std::function<std::unique_ptr<net::ServiceAdvertiser>(net::ServiceAdvertiser::EventHandler onEvent)>;

using remote_camera::SenderConnection;

// The camera's own listener for the phone: advertises "Glimra Virtual Camera" ("_glimravcam._tcp")
// on an ephemeral port, and runs the camera link's stream receiver on one sender at a time. A new
// sender takes over once its first message has arrived and is a valid message of the link (a phone
// message that reads, or a video frame that decodes; its bytes so far go to the stream receiver);
// until then the current sender keeps streaming. A new sender whose first message is junk is closed
// at once with a counted line, and one that sends nothing valid in time is closed too, as is one
// taken on that falls silent for the idle time; only a few
// may wait at once, the newest taking the place of the one silent longest (see SenderAdmission).
// Failed accepts are counted lines as well. File transfers are refused.
// Nothing is ever sent to a phone.
// Thread: made and stopped on any thread; accepts, connection states and advertiser events are
// handled on the network thread, one at a time; the stream receiver is started and stopped on the
// dispatcher's main queue, as it requires. Decoded pictures go to onFrameDecoded on the stream
// receiver's decode queue, with no lock held.
class GlimraVirtualCameraNetworkReceiver : public std::enable_shared_from_this<GlimraVirtualCameraNetworkReceiver> {
public:
    // The context and the dispatcher must outlive the network receiver. Without an advertiser factory
    // nothing is advertised.
    static std::shared_ptr<GlimraVirtualCameraNetworkReceiver> create(net::NetworkContext& context,
                                                                      dispatch::Dispatcher& dispatcher,
                                                                      AdvertiserFactory makeAdvertiser,
                                                                      NetworkReceiverOptions options = {});
    ~GlimraVirtualCameraNetworkReceiver();
    GlimraVirtualCameraNetworkReceiver(const GlimraVirtualCameraNetworkReceiver&) = delete;
    GlimraVirtualCameraNetworkReceiver& operator=(const GlimraVirtualCameraNetworkReceiver&) = delete;

    // Set before start().
    std::function<void(const graphics::Frame& picture)> onFrameDecoded;

    // Listens and advertises. Does nothing while a listener exists; a listener that cannot be made is
    // logged and not retried.
    void start();
    // Stops the stream receiver and waits for its decoding to finish, closes every sender and the
    // listener, withdraws the service. From a thread other than main it waits for the main queue,
    // which must then be running.
    void stop();

    // The listening port, 0 without a listener.
    uint16_t port() const;

private:
    GlimraVirtualCameraNetworkReceiver(net::NetworkContext& context, dispatch::Dispatcher& dispatcher,
                                       AdvertiserFactory makeAdvertiser, NetworkReceiverOptions options);
    void forwardDecodedFrame(const graphics::Frame& picture);
    void stopStreamReceiver();
    void adoptSender(std::shared_ptr<SenderConnection> sender);
    void handleSenderEnded(SenderConnection& connection);
    void handleListenerState(const net::AdvertiserEvent& event);

    net::NetworkContext& context_;
    dispatch::Dispatcher& dispatcher_;
    const std::shared_ptr<remote_camera::CameraStreamReceiver> receiver_;
    const AdvertiserFactory makeAdvertiser_;
    const NetworkReceiverOptions options_;
    std::shared_ptr<remote_camera::SenderAdmission> admission_;  // set once, by create()
    remote_camera::RepeatedReport sendersTakenOn_;
    remote_camera::RepeatedReport sendersEnded_;

    mutable std::mutex mutex_;
    std::unique_ptr<net::TcpListener> listener_;
    std::unique_ptr<net::ServiceAdvertiser> advertiser_;
    std::shared_ptr<SenderConnection> connection_;               // the current sender
    std::shared_ptr<remote_camera::CameraLinkConnection> link_;  // its handle for the stream receiver
};

}  // namespace glimra::virtual_camera
