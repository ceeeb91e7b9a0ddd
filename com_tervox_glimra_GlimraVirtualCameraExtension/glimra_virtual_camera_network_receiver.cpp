/*
 * Listens for phones on a TCP port, passes accepted connections to an admission step, and lets the
 * stream receiver read the one sender currently taken on. Admission answers through two callbacks:
 * one puts a new sender in place of the current one, the other clears the current one when it
 * ends. Decoded pictures come back from the stream receiver and leave through onFrameDecoded. One
 * mutex guards the listener, the advertiser, the current sender and its link. Stream receiver
 * starts and stops go through the main queue, while senders are swapped and cleared outside it, so
 * both sides compare identities before clearing anything.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_network_receiver.h"

#include <algorithm>
#include <future>
#include <utility>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/sender_frame_filter.h"
#include "platform/foundation/log.h"

namespace glimra::virtual_camera {
namespace {

constexpr std::string_view kTakenOn = "Glimra virtual camera connected to GlimraCam sender";
constexpr std::string_view kEnded = "Glimra virtual camera sender connection ended";

// "<line> 12 more times in the last 10 s"
remote_camera::RepeatedReport::CountLine countOf(std::string_view line) {
    // The lambda keeps only the view, not the text, so the line must outlive the report; the two
    // constants above last as long as the program.
    return [line](std::uint64_t count, const std::string& inThePeriod) {
        return std::string(line) + " " + std::to_string(count) + " more times " + inThePeriod;
    };
}

}  // namespace

std::shared_ptr<GlimraVirtualCameraNetworkReceiver> GlimraVirtualCameraNetworkReceiver::create(
    net::NetworkContext& context, dispatch::Dispatcher& dispatcher, AdvertiserFactory makeAdvertiser,
    NetworkReceiverOptions options) {
    // The constructor is private, so make_shared cannot reach it. The callbacks are wired here and
    // not in the constructor because weak pointers to the object exist only once a shared_ptr owns
    // it.
    std::shared_ptr<GlimraVirtualCameraNetworkReceiver> self(
        new GlimraVirtualCameraNetworkReceiver(context, dispatcher, std::move(makeAdvertiser), std::move(options)));
    std::weak_ptr<GlimraVirtualCameraNetworkReceiver> weak = self;
    // The stream receiver belongs to this object, so a strong reference in its callback would form
    // a cycle and the destructor would never run. The same holds for the admission callbacks
    // below.
    self->receiver_->setOnFrameDecoded([weak](const graphics::Frame& picture, std::uint64_t) {
        if (const auto receiver = weak.lock())
            receiver->forwardDecodedFrame(picture);
    });
    self->admission_ = remote_camera::SenderAdmission::make(
        context, dispatcher,
        {.pendingTimeout = self->options_.pendingTimeout,
         .maxPending = self->options_.maxPending,
         .idleTimeout = self->options_.idleTimeout,
         .reportPeriod = self->options_.reportPeriod,
         .filter = SenderFrameFilter::of(
             std::make_shared<SenderFrameFilter>(dispatcher, dispatcher.mainQueue(), self->options_.reportPeriod)),
         .who = "Glimra virtual camera",
         .report = [](std::string_view line) { logInfo(line); }},
        [weak](std::shared_ptr<SenderConnection> sender) {
            if (const auto receiver = weak.lock())
                receiver->adoptSender(std::move(sender));
        },
        [weak](SenderConnection& sender, std::error_code) {
            if (const auto receiver = weak.lock())
                receiver->handleSenderEnded(sender);
        });
    return self;
}

// Members are initialised in the order the header declares them: receiver_ reads the options
// parameter before options_ moves from it, and the two reports after that must read options_
// instead.
GlimraVirtualCameraNetworkReceiver::GlimraVirtualCameraNetworkReceiver(net::NetworkContext& context,
                                                                       dispatch::Dispatcher& dispatcher,
                                                                       AdvertiserFactory makeAdvertiser,
                                                                       NetworkReceiverOptions options)
    : context_(context),
      dispatcher_(dispatcher),
      receiver_(remote_camera::CameraStreamReceiver::make(dispatcher, {.reportPeriod = options.reportPeriod})),
      makeAdvertiser_(std::move(makeAdvertiser)),
      options_(std::move(options)),
      sendersTakenOn_(dispatcher, dispatcher.mainQueue(), options_.reportPeriod, countOf(kTakenOn), logInfo),
      sendersEnded_(dispatcher, dispatcher.mainQueue(), options_.reportPeriod, countOf(kEnded), logInfo) {}

// Runs the full stop even after an explicit one. Off the main thread it therefore blocks until the
// main queue has run the stop task, so that queue must still be serving when the last reference
// goes.
GlimraVirtualCameraNetworkReceiver::~GlimraVirtualCameraNetworkReceiver() {
    stop();
}

void GlimraVirtualCameraNetworkReceiver::forwardDecodedFrame(const graphics::Frame& picture) {
    // Read without a lock on the decoding thread, which is why the callback has to be in place
    // before start().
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
    // Port 0 lets the system pick a free port; the real number is read back from the listener for
    // the log, the advertisement and port().
    net::ListenerOptions listenerOptions{
        .bindAddress = options_.bindAddress, .port = 0, .readChunkSize = remote_camera::kReceiveChunkSize};
    // A failed accept (out of descriptors) is counted with the door's other lines.
    listenerOptions.onAcceptFailed = [admission = std::weak_ptr(admission_)](const std::string& reason) {
        if (const auto door = admission.lock())
            door->acceptFailed(reason);
    };
    // The mutex stays held until listener_ is set, so a sender admitted very early waits in
    // adoptSender() and does not find the listener missing and get closed.
    auto listener =
        net::TcpListener::start(context_, listenerOptions, [weak](std::shared_ptr<net::Connection> connection) {
            if (const auto self = weak.lock())
                self->admission_->offer(std::move(connection));
        });
    if (!listener) {
        logError("Failed to start Glimra virtual camera listener: " + listener.error().message);
        // listener_ stays empty, so port() gives 0, nothing is advertised, and a later start()
        // call tries again.
        return;
    }
    listener_ = std::move(listener.value());
    logInfo("Glimra virtual camera listening on port " + std::to_string(listener_->port()));
    if (!makeAdvertiser_)
        return;
    advertiser_ = makeAdvertiser_([weak, network = context_.queue()](const net::AdvertiserEvent& event) {
        // Advertiser events come on the discovery's own thread; states are handled on the network thread.
        network.post([weak, event] {
            if (const auto self = weak.lock())
                self->handleListenerState(event);
        });
    });
    advertiser_->advertise({std::string(kServiceName), std::string(kServiceType), listener_->port(), {}});
}

void GlimraVirtualCameraNetworkReceiver::stop() {
    std::shared_ptr<SenderConnection> current;
    std::unique_ptr<net::TcpListener> listener;
    std::unique_ptr<net::ServiceAdvertiser> advertiser;
    {
        std::lock_guard lock(mutex_);
        // Everything is moved out under the lock and shut down after it is released. A sender
        // reaching adoptSender() from then on finds no listener and is closed.
        current = std::move(connection_);
        link_.reset();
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
    admission_->closeAll();
}

// Stops in two steps: first the reading, on the main queue, then a wait for pictures already being
// decoded. On the main thread the first step runs directly, since waiting there for a main queue
// task would block forever.
void GlimraVirtualCameraNetworkReceiver::stopStreamReceiver() {
    if (dispatcher_.isMainThread()) {
        receiver_->stopReceiving();
    } else {
        // The task uses this local and the object by reference, so the call may not return before
        // the task has run.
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

void GlimraVirtualCameraNetworkReceiver::adoptSender(std::shared_ptr<SenderConnection> sender) {
    {
        std::lock_guard lock(mutex_);
        if (!listener_) {
            sender->close();  // stopped in the meantime
            return;
        }
    }
    auto link = std::make_shared<remote_camera::CameraLinkConnection>(sender);
    std::shared_ptr<SenderConnection> previous;
    {
        std::lock_guard lock(mutex_);
        // Swapped before the old sender is closed: with A current and B new, connection_ is
        // already B when the end of A is handled, so handleSenderEnded() leaves B alone.
        previous = std::exchange(connection_, sender);
        link_ = link;
    }
    // Senders that say hello and wait take over one after the other as fast as they come: a sender's
    // first connection is worth a line, the others a count.
    sendersTakenOn_.note(kTakenOn, sender->remoteAddress());
    // Adopting the new sender cancels the previous one in the stream receiver.
    dispatcher_.mainQueue().async([receiver = receiver_, link] { receiver->startReceiving(link); });
    if (previous)
        previous->close();
}

void GlimraVirtualCameraNetworkReceiver::handleSenderEnded(SenderConnection& connection) {
    // Only a sender that was taken on (its first message was valid) is worth a line: connections
    // that never were may come and go by the thousand.
    if (!connection.hasValidFirstMessage())
        return;
    // Noted before the check for the current sender, so the end of a sender that was replaced is
    // counted too.
    sendersEnded_.note(kEnded, connection.remoteAddress());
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

}  // namespace glimra::virtual_camera
