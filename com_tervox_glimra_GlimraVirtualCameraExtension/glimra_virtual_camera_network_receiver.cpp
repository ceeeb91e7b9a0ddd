#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_network_receiver.h"

#include <algorithm>
#include <future>
#include <utility>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"

namespace glimra::virtual_camera {

std::shared_ptr<GlimraVirtualCameraNetworkReceiver> GlimraVirtualCameraNetworkReceiver::create(
    net::NetworkContext& context, dispatch::Dispatcher& dispatcher, AdvertiserFactory makeAdvertiser,
    NetworkReceiverOptions options) {
    std::shared_ptr<GlimraVirtualCameraNetworkReceiver> self(
        new GlimraVirtualCameraNetworkReceiver(context, dispatcher, std::move(makeAdvertiser), std::move(options)));
    std::weak_ptr<GlimraVirtualCameraNetworkReceiver> weak = self;
    self->receiver_->setOnFrameDecoded([weak](const graphics::Frame& picture) {
        if (const auto receiver = weak.lock())
            receiver->forwardDecodedFrame(picture);
    });
    return self;
}

GlimraVirtualCameraNetworkReceiver::GlimraVirtualCameraNetworkReceiver(net::NetworkContext& context,
                                                                       dispatch::Dispatcher& dispatcher,
                                                                       AdvertiserFactory makeAdvertiser,
                                                                       NetworkReceiverOptions options)
    : context_(context),
      dispatcher_(dispatcher),
      receiver_(remote_camera::CameraStreamReceiver::make(dispatcher)),
      makeAdvertiser_(std::move(makeAdvertiser)),
      options_(std::move(options)),
      timeoutQueue_(dispatcher.makeSerialQueue("com.tervox.glimra.virtual-camera.sender-timeouts")) {}

GlimraVirtualCameraNetworkReceiver::~GlimraVirtualCameraNetworkReceiver() {
    stop();
}

void GlimraVirtualCameraNetworkReceiver::forwardDecodedFrame(const graphics::Frame& picture) {
    if (onFrameDecoded)
        onFrameDecoded(picture);
}

uint16_t GlimraVirtualCameraNetworkReceiver::port() const {
    std::lock_guard lock(mutex_);
    return listener_ ? listener_->port() : 0;
}

void GlimraVirtualCameraNetworkReceiver::start() {
    std::lock_guard lock(mutex_);
    if (listener_)
        return;
    std::weak_ptr<GlimraVirtualCameraNetworkReceiver> weak = weak_from_this();
    auto listener = net::TcpListener::start(
        context_, {.bindAddress = options_.bindAddress, .port = 0, .readChunkSize = remote_camera::kReceiveChunkSize},
        [weak](std::shared_ptr<net::Connection> connection) {
            if (const auto self = weak.lock()) {
                self->acceptSenderConnection(std::move(connection));
            }
        });
    if (!listener) {
        logError("Failed to start Glimra virtual camera listener: " + listener.error().message);
        return;
    }
    listener_ = std::move(listener.value());
    logInfo("Glimra virtual camera listening on port " + std::to_string(listener_->port()));
    if (!makeAdvertiser_)
        return;
    advertiser_ = makeAdvertiser_([weak, &context = context_](const net::AdvertiserEvent& event) {
        // Advertiser events come on the discovery's own thread; states are handled on the network thread.
        context.post([weak, event] {
            if (const auto self = weak.lock())
                self->handleListenerState(event);
        });
    });
    advertiser_->advertise({std::string(kServiceName), std::string(kServiceType), listener_->port(), {}});
}

void GlimraVirtualCameraNetworkReceiver::stop() {
    std::shared_ptr<SenderConnection> current;
    std::vector<Pending> pending;
    std::unique_ptr<net::TcpListener> listener;
    std::unique_ptr<net::ServiceAdvertiser> advertiser;
    {
        std::lock_guard lock(mutex_);
        current = std::move(connection_);
        link_.reset();
        pending.swap(pending_);
        listener = std::move(listener_);
        advertiser = std::move(advertiser_);
    }
    stopStreamReceiver();
    if (advertiser)
        advertiser->stopAdvertising();
    if (listener) {
        listener->stop();
        logInfo("Glimra virtual camera listener cancelled");
    }
    if (current)
        current->close();
    for (Pending& waiting : pending)
        waiting.connection->close();
}

void GlimraVirtualCameraNetworkReceiver::stopStreamReceiver() {
    if (dispatcher_.isMainThread()) {
        receiver_->stopReceiving();
    } else {
        std::promise<void> stopped;
        dispatcher_.mainQueue().async([&] {
            receiver_->stopReceiving();
            stopped.set_value();
        });
        stopped.get_future().wait();
    }
    // Decoding still under way would call back into the dispatcher; let it finish first.
    if (receiver_->decodeQueue().isCurrent())
        return;
    std::promise<void> drained;
    receiver_->decodeQueue().async([&] { drained.set_value(); });
    drained.get_future().wait();
}

void GlimraVirtualCameraNetworkReceiver::handleListenerState(const net::AdvertiserEvent& event) {
    switch (event.state) {
        case net::AdvertiserState::advertising:
            logInfo("Glimra virtual camera listener ready");
            break;
        case net::AdvertiserState::failed:
            logError("Glimra virtual camera listener waiting: " + event.reason);
            break;
        case net::AdvertiserState::idle:
        case net::AdvertiserState::registering:
        case net::AdvertiserState::nameCollision:
            break;
    }
}

void GlimraVirtualCameraNetworkReceiver::acceptSenderConnection(std::shared_ptr<net::Connection> connection) {
    auto sender = SenderConnection::make(std::move(connection), context_);
    std::weak_ptr<GlimraVirtualCameraNetworkReceiver> weak = weak_from_this();
    std::weak_ptr<SenderConnection> weakSender = sender;
    {
        std::lock_guard lock(mutex_);
        if (!listener_)
            return;  // stopped: the connection closes as it goes
        if (pending_.size() >= options_.maxPending) {
            logError("Glimra virtual camera refused sender " + sender->peerName() + ": too many senders waiting");
            sender->close();
            return;
        }
        auto timeout = dispatcher_.scheduleOnce(options_.pendingTimeout, *timeoutQueue_, [weak, weakSender] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->context_.post([weak, weakSender] {
                const auto receiver = weak.lock();
                const auto expired = weakSender.lock();
                if (receiver && expired)
                    receiver->expirePending(*expired);
            });
        });
        pending_.push_back({sender, std::move(timeout)});
    }
    sender->begin(
        [weak](SenderConnection& s) {
            if (const auto self = weak.lock())
                self->adoptSender(s);
        },
        [weak](SenderConnection& s, std::error_code) {
            if (const auto self = weak.lock())
                self->handleSenderEnded(s);
        });
}

std::shared_ptr<SenderConnection> GlimraVirtualCameraNetworkReceiver::takePending(SenderConnection& connection) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.connection.get() == &connection; });
    if (it == pending_.end())
        return nullptr;
    auto taken = std::move(it->connection);
    pending_.erase(it);  // cancels the time-out
    return taken;
}

void GlimraVirtualCameraNetworkReceiver::adoptSender(SenderConnection& connection) {
    auto sender = takePending(connection);
    if (!sender)
        return;
    auto link = std::make_shared<remote_camera::CameraLinkConnection>(sender);
    std::shared_ptr<SenderConnection> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(connection_, sender);
        link_ = link;
    }
    logInfo("Glimra virtual camera connected to GlimraCam sender");
    // Adopting the new sender cancels the previous one in the stream receiver.
    dispatcher_.mainQueue().async([receiver = receiver_, link] { receiver->startReceiving(link); });
    if (previous)
        previous->close();
}

void GlimraVirtualCameraNetworkReceiver::handleSenderEnded(SenderConnection& connection) {
    logInfo("Glimra virtual camera sender connection ended");
    (void)takePending(connection);
    std::shared_ptr<remote_camera::CameraLinkConnection> link;
    {
        std::lock_guard lock(mutex_);
        if (connection_.get() != &connection)
            return;
        connection_.reset();
        link = std::move(link_);
    }
    // Only when the stream receiver still reads this sender: a newer one may have been adopted since.
    dispatcher_.mainQueue().async([receiver = receiver_, link] {
        if (receiver->connection() == link)
            receiver->stopReceiving();
    });
}

void GlimraVirtualCameraNetworkReceiver::expirePending(SenderConnection& connection) {
    const auto sender = takePending(connection);
    if (!sender)
        return;
    logInfo("Glimra virtual camera closed sender " + sender->peerName() + ": no valid message in time");
    sender->close();
}

}  // namespace glimra::virtual_camera
