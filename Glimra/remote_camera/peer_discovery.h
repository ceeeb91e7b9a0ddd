#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/remote_camera/camera_link_connection.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "Glimra/remote_camera/repeated_report.h"
#include "Glimra/remote_camera/sender_admission.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/uuid.h"
#include "platform/net/network_context.h"
#include "platform/net/service_discovery.h"
#include "platform/net/tcp_listener.h"

namespace glimra::remote_camera {

// Makes the advertiser that tells the local network where the listener is: the Avahi one in the
// app, one of an in-process registry in tests.
using AdvertiserFactory =
    std::function<std::unique_ptr<net::ServiceAdvertiser>(net::ServiceAdvertiser::EventHandler onEvent)>;

struct PeerDiscoveryOptions {
    // Any address and a port the system chooses; tests listen on 127.0.0.1.
    net::ListenerOptions listener = defaultListenerOptions();
    std::string serviceType = "_glimracam._tcp";
    // The name the service is advertised under; empty: this computer's host name.
    std::string serviceName;
    // After the listener fails, it is started again this much later.
    dispatch::Duration restartDelay = std::chrono::seconds(3);
    // A connection counts as a phone only once its first whole frame has come and is a valid message
    // of the link: until then it is not listed, a few may wait and each only so long, and one whose
    // first frame is junk is closed. Only a few listed ones may wait for the owner to take them on
    // or turn them away. A listed phone that sends nothing for the idle time (up to twice that) is
    // closed. The report is set by the discovery, which also has it count failed accepts.
    SenderAdmissionOptions admission = {
        .pendingTimeout = std::chrono::seconds(5), .maxPending = 4, .idleTimeout = kSenderIdleTimeout};

    static net::ListenerOptions defaultListenerOptions();
};

// The computer's listening end of the camera link: advertises the service, accepts every
// connection a phone opens, keeps the list of connected phones, and tells its owner when one
// arrives and when one goes. A connection arrives once its first whole frame has (see
// SenderAdmission); it is handed over unstarted, and the receiver that starts it gets what came so far.
//
// Thread: main. Make it with make(); every callback runs on main.
class PeerDiscovery : public std::enable_shared_from_this<PeerDiscovery> {
public:
    struct ConnectedPeer {
        // What the phone said of its picture; nothing fills it yet.
        using CameraInfo = CameraInfoMessage;

        Uuid id;
        std::shared_ptr<CameraLinkConnection> connection;
        // "address:port" of the phone.
        std::string endpoint;
        std::optional<CameraInfo> cameraInfo;
        bool isActive = true;
        bool operator==(const ConnectedPeer&) const = default;
    };

    using PeerConnected = std::function<void(const std::shared_ptr<CameraLinkConnection>& connection)>;
    using PeerDisconnected = std::function<void(const Uuid& peer)>;
    using StatusChanged = std::function<void(const std::string& status)>;

    static std::shared_ptr<PeerDiscovery> make(dispatch::Dispatcher& dispatcher, net::NetworkContext& network,
                                               AdvertiserFactory makeAdvertiser, PeerDiscoveryOptions options = {});
    ~PeerDiscovery();
    PeerDiscovery(const PeerDiscovery&) = delete;
    PeerDiscovery& operator=(const PeerDiscovery&) = delete;

    // Starts listening and advertising unless a listener exists. Ready once the listener listens
    // (status "Waiting for iPhone"); a listener that cannot listen is the failed state (status
    // "Connection listener failed") and is started again after the restart delay. The advertiser's
    // own failures (no daemon) show in errorMessage while it keeps trying; the listener stays ready.
    void startAdvertising();
    // Stops listening and advertising, cancels a pending restart and every connected peer, and
    // empties the list; each cancelled peer is still reported through onPeerDisconnected.
    void stopAdvertising();

    const dispatch::Published<bool>& isAdvertising() const { return isAdvertising_; }
    const dispatch::Published<std::vector<ConnectedPeer>>& connectedPeers() const { return connectedPeers_; }
    const dispatch::Published<std::optional<std::string>>& errorMessage() const { return errorMessage_; }
    // The port listened on, while listening.
    std::optional<std::uint16_t> port() const;

    // Set before startAdvertising().
    void setOnPeerConnected(PeerConnected callback) { onPeerConnected_ = std::move(callback); }
    void setOnPeerDisconnected(PeerDisconnected callback) { onPeerDisconnected_ = std::move(callback); }
    void setOnStatusChanged(StatusChanged callback) { onStatusChanged_ = std::move(callback); }

private:
    PeerDiscovery(dispatch::Dispatcher& dispatcher, net::NetworkContext& network, AdvertiserFactory makeAdvertiser,
                  PeerDiscoveryOptions options);

    void onMain(std::function<void(PeerDiscovery&)> work);
    void listenerReady(std::uint16_t port);
    void listenerFailed(const std::string& description);
    void handleAdvertiserEvent(const net::AdvertiserEvent& event);
    void handleNewConnection(std::shared_ptr<SenderConnection> connection);
    void handleConnectionClosed(const Uuid& id);
    void setStatus(const std::string& status);

    dispatch::Dispatcher& dispatcher_;
    net::NetworkContext& network_;
    AdvertiserFactory makeAdvertiser_;
    PeerDiscoveryOptions options_;

    dispatch::Published<bool> isAdvertising_;
    dispatch::Published<std::vector<ConnectedPeer>> connectedPeers_;
    dispatch::Published<std::optional<std::string>> errorMessage_;

    PeerConnected onPeerConnected_;
    PeerDisconnected onPeerDisconnected_;
    StatusChanged onStatusChanged_;

    // "iPhone connected" once for each phone address, then counted (see RepeatedReport).
    RepeatedReport connections_;
    std::shared_ptr<SenderAdmission> admission_;  // set once, by make()
    std::unique_ptr<net::TcpListener> listener_;
    std::unique_ptr<net::ServiceAdvertiser> advertiser_;
    bool advertiserFailing_ = false;
    dispatch::TimerHandle restart_;
};

}  // namespace glimra::remote_camera
