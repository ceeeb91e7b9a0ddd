/*
 * Runs the listening side of the camera link on the main thread. An accepted connection goes to
 * the admission, which passes on the ones that qualify; those are wrapped, listed and announced to
 * the owner, and leave the list when their close is observed. Outcomes and events from the
 * listener, admission, advertiser and connections are posted to the main queue through weak
 * references, so they may run after the state has moved on. The handlers for a ready listener, a
 * new connection and an advertiser event therefore first check that the listener or advertiser
 * they concern still exists.
 */
#include "Glimra/remote_camera/peer_discovery.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include <unistd.h>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "platform/foundation/log.h"

namespace glimra::remote_camera {
namespace {

std::string hostName() {
    // The buffer is zeroed and gethostname is told it is one byte shorter, so the text stays
    // terminated even if a long name is cut without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "Glimra";
    return name;
}

}  // namespace

net::ListenerOptions PeerDiscoveryOptions::defaultListenerOptions() {
    net::ListenerOptions options;
    options.readChunkSize = kReceiveChunkSize;
    return options;
}

std::shared_ptr<PeerDiscovery> PeerDiscovery::make(dispatch::Dispatcher& dispatcher, net::NetworkContext& network,
                                                   AdvertiserFactory makeAdvertiser, PeerDiscoveryOptions options) {
    // Two steps are needed: weak_from_this() gives a usable reference only once a shared_ptr owns
    // the object, so the admission cannot be built in the constructor.
    std::shared_ptr<PeerDiscovery> discovery(
        new PeerDiscovery(dispatcher, network, std::move(makeAdvertiser), std::move(options)));
    SenderAdmissionOptions admission = discovery->options_.admission;
    admission.who = "Glimra receiver";
    admission.report = [](std::string_view line) { logMessage(LogCategory::phone, line); };
    // The discovery owns the admission, so a strong reference in this callback would form a cycle
    // and neither would ever be freed.
    discovery->admission_ = SenderAdmission::make(
        network, dispatcher, std::move(admission),
        [weak = discovery->weak_from_this()](std::shared_ptr<SenderConnection> sender) {
            if (auto self = weak.lock())
                self->onMain([sender = std::move(sender)](PeerDiscovery& d) { d.handleNewConnection(sender); });
        });
    return discovery;
}

PeerDiscovery::PeerDiscovery(dispatch::Dispatcher& dispatcher, net::NetworkContext& network,
                             AdvertiserFactory makeAdvertiser, PeerDiscoveryOptions options)
    : dispatcher_(dispatcher),
      network_(network),
      makeAdvertiser_(std::move(makeAdvertiser)),
      options_(std::move(options)),
      isAdvertising_(false, dispatch::mainThreadCheck(dispatcher)),
      connectedPeers_({}, dispatch::mainThreadCheck(dispatcher)),
      errorMessage_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      connections_(
          dispatcher, dispatcher.mainQueue(), kRepeatedLinePeriod,
          [](std::uint64_t count, const std::string& inThePeriod) {
              return "iPhone connected " + std::to_string(count) + " more times " + inThePeriod;
          },
          [](std::string_view line) { logMessage(LogCategory::phone, line); }) {}

// The weak references held by the close observers have expired by now, so cancelling the peers
// here brings no disconnect callback, unlike stopAdvertising().
PeerDiscovery::~PeerDiscovery() {
    if (advertiser_)
        advertiser_->stopAdvertising();
    for (const auto& peer : connectedPeers_.value())
        peer.connection->cancel();
}

std::optional<std::uint16_t> PeerDiscovery::port() const {
    if (!listener_)
        return std::nullopt;
    return listener_->port();
}

// Queues the work even when called on main, so it runs after the current main-thread step has
// finished. It is dropped if the discovery is gone by then; otherwise the locked reference keeps
// the discovery alive while the work runs.
void PeerDiscovery::onMain(std::function<void(PeerDiscovery&)> work) {
    dispatcher_.mainQueue().async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void PeerDiscovery::startAdvertising() {
    assert(dispatcher_.isMainThread());
    // Also makes a restart timer harmless when the owner has already started a listener by hand.
    if (listener_)
        return;
    std::weak_ptr<PeerDiscovery> weak = weak_from_this();
    net::ListenerOptions listenerOptions = options_.listener;
    listenerOptions.onAcceptFailed = [admission = std::weak_ptr(admission_)](const std::string& reason) {
        if (const auto door = admission.lock())
            door->acceptFailed(reason);
    };
    auto listener =
        net::TcpListener::start(network_, listenerOptions, [weak](std::shared_ptr<net::Connection> connection) {
            if (auto self = weak.lock())
                self->admission_->offer(std::move(connection));
        });
    if (!listener) {
        // Posted rather than handled here, so failure, like success, reaches the owner's callbacks
        // only after this call has returned.
        onMain([description = listener.error().message](PeerDiscovery& d) { d.listenerFailed(description); });
        return;
    }
    listener_ = std::move(listener.value());
    const std::uint16_t port = listener_->port();
    onMain([port](PeerDiscovery& d) { d.listenerReady(port); });
}

void PeerDiscovery::stopAdvertising() {
    assert(dispatcher_.isMainThread());
    // Goes first, so that ready notices and new connections already queued on main find no
    // listener and back out.
    listener_.reset();
    if (advertiser_)
        advertiser_->stopAdvertising();
    advertiser_.reset();
    advertiserFailing_ = false;
    restart_.cancel();
    admission_->closeAll();
    isAdvertising_.set(false);
    const std::vector<ConnectedPeer> peers = connectedPeers_.value();
    // Cancelling only leads to close handlers queued on main. They run after the list has been
    // emptied, find nothing to erase and still report each id.
    for (const auto& peer : peers)
        peer.connection->cancel();
    connectedPeers_.set({});
}

// The port tells which start a queued notice belongs to: if a listener on 50000 was replaced by
// one on 50001, the notice carrying 50000 is ignored.
void PeerDiscovery::listenerReady(std::uint16_t port) {
    // A stop, or a stop and a new start, may have come in between.
    if (!listener_ || listener_->port() != port)
        return;
    isAdvertising_.set(true);
    errorMessage_.set(std::nullopt);
    setStatus("Waiting for iPhone");
    logMessage(LogCategory::listening, "Glimra receiver listening on port " + std::to_string(port));

    std::weak_ptr<PeerDiscovery> weak = weak_from_this();
    // Events are queued on main, so even one raised while the factory runs is handled after
    // advertiser_ has been assigned.
    advertiser_ = makeAdvertiser_([weak](const net::AdvertiserEvent& event) {
        if (auto self = weak.lock())
            self->onMain([event](PeerDiscovery& d) { d.handleAdvertiserEvent(event); });
    });
    const std::string name = options_.serviceName.empty() ? hostName() : options_.serviceName;
    if (advertiser_)
        advertiser_->advertise({name, options_.serviceType, port, {}});
}

void PeerDiscovery::listenerFailed(const std::string& description) {
    errorMessage_.set("Listener failed: " + description);
    isAdvertising_.set(false);
    listener_.reset();
    setStatus("Connection listener failed");
    // Each failed start schedules the next, so with the default delay attempts go on about every 3
    // seconds until one succeeds. Keeping the handle lets stopAdvertising() break that chain.
    restart_ = dispatcher_.scheduleOnce(options_.restartDelay, dispatcher_.mainQueue(), [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->startAdvertising();
    });
}

void PeerDiscovery::handleAdvertiserEvent(const net::AdvertiserEvent& event) {
    if (!advertiser_)
        return;
    if (event.state == net::AdvertiserState::failed) {
        // The listener still takes connections; the advertiser tries again by itself.
        advertiserFailing_ = true;
        errorMessage_.set("Service advertising failed: " + event.reason);
    } else if (event.state == net::AdvertiserState::advertising && advertiserFailing_) {
        // The message is cleared only on recovery from an advertiser failure; an ordinary
        // advertising event leaves it alone.
        advertiserFailing_ = false;
        errorMessage_.set(std::nullopt);
    }
}

void PeerDiscovery::handleNewConnection(std::shared_ptr<SenderConnection> connection) {
    auto link = std::make_shared<CameraLinkConnection>(std::move(connection));
    if (!listener_) {
        // Accepted just before the listener was stopped.
        link->cancel();
        return;
    }
    const Uuid id = Uuid::random();
    // The close handler is queued on main, where this method is running. Even a connection that
    // closes at once is therefore listed and announced before it is removed and reported gone.
    link->observeClose([weak = weak_from_this(), id](std::error_code) {
        if (auto self = weak.lock())
            self->onMain([id](PeerDiscovery& d) { d.handleConnectionClosed(id); });
    });
    std::vector<ConnectedPeer> peers = connectedPeers_.value();
    peers.push_back({id, link, link->endpoint(), std::nullopt, true});
    connectedPeers_.set(std::move(peers));
    // A connection the owner turns away comes back at once as often as its peer likes: a peer's
    // first connection is worth a line, the others a count.
    connections_.note("iPhone connected: " + logSafe(link->endpoint()), link->connection().remoteAddress());
    // Called last, so an owner reading connectedPeers() from the callback already finds the new
    // peer there.
    if (onPeerConnected_)
        onPeerConnected_(link);
}

// The id may no longer be listed, as after stopAdvertising(); the disconnect is reported all the
// same.
void PeerDiscovery::handleConnectionClosed(const Uuid& id) {
    std::vector<ConnectedPeer> peers = connectedPeers_.value();
    std::erase_if(peers, [&](const ConnectedPeer& peer) { return peer.id == id; });
    connectedPeers_.set(std::move(peers));
    if (onPeerDisconnected_)
        onPeerDisconnected_(id);
}

void PeerDiscovery::setStatus(const std::string& status) {
    if (onStatusChanged_)
        onStatusChanged_(status);
}

}  // namespace glimra::remote_camera
