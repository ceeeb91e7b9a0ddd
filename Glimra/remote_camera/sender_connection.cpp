#include "Glimra/remote_camera/sender_connection.h"

#include <utility>

namespace glimra::remote_camera {

namespace {

// Orders reads across every sender connection (see lastActivity()).
std::atomic<std::uint64_t> readSequence{0};

// Frames at least this large go on alone, straight from where they were read; smaller ones are
// gathered into calls of about this size.
constexpr std::size_t kBatchBytes = 64 * 1024;

}  // namespace

std::shared_ptr<SenderConnection> SenderConnection::make(std::shared_ptr<net::Connection> inner,
                                                         net::NetworkQueue network, FrameFilter filter,
                                                         const dispatch::Clock* clock,
                                                         std::shared_ptr<FirstMessageChecks> checks) {
    return std::shared_ptr<SenderConnection>(
        new SenderConnection(std::move(inner), std::move(network), std::move(filter), clock, std::move(checks)));
}

SenderConnection::SenderConnection(std::shared_ptr<net::Connection> inner, net::NetworkQueue network,
                                   FrameFilter filter, const dispatch::Clock* clock,
                                   std::shared_ptr<FirstMessageChecks> checks)
    : inner_(std::move(inner)),
      network_(std::move(network)),
      filter_(std::move(filter)),
      clock_(clock),
      checks_(std::move(checks)) {
    lastMessageAt_ = now().count();
    lastActivity_ = ++readSequence;
}

dispatch::Duration SenderConnection::now() const {
    return clock_ ? clock_->now() : dispatch::Duration::zero();
}

void SenderConnection::begin(FirstMessage onFirstMessage, Ended onEnded) {
    {
        std::lock_guard lock(mutex_);
        onFirstMessage_ = std::move(onFirstMessage);
        onEnded_ = std::move(onEnded);
    }
    // The wrapped connection lets go of its handlers, and so of this object, when it closes.
    auto self = shared_from_this();
    inner_->start([self](std::span<const std::byte> bytes) { self->received(bytes); },
                  [self](std::error_code reason) { self->closed(reason); });
}

void SenderConnection::Delivery::passBatch() {
    if (!batch.empty())
        forward(std::exchange(batch, {}));
}

SenderConnection::Delivery SenderConnection::delivery() const {
    Delivery delivery;
    std::lock_guard lock(mutex_);
    if (live_)
        delivery.forward = onData_;
    return delivery;
}

void SenderConnection::received(std::span<const std::byte> bytes) {
    lastActivity_ = ++readSequence;
    Delivery delivery = this->delivery();
    bool validFirst = false;
    reassembler_.feed(bytes, [&](std::uint32_t type, std::span<const std::byte> payload) {
        if (refused_)
            return;
        const bool first = messageCount_.fetch_add(1) == 0;
        if (first && checks_) {
            startCheck(type, reassembler_.takeFrame(payload));
            return;
        }
        if (checking_) {
            const std::span<const std::byte> frame = wholeFrameOf(payload);
            held_.insert(held_.end(), frame.begin(), frame.end());
            return;
        }
        if (first) {
            validFirst = true;
            validFirstMessage_ = true;
        }
        pass(
            type, payload, [&] { return reassembler_.takeFrame(payload); }, delivery);
    });
    if (delivery.forward)
        delivery.passBatch();
    // What came so far waits for the adopter, or for the check; the rest waits in the socket.
    if (delivery.kept || checking_)
        pauseUntilAdopted();
    if (validFirst)
        reportFirstMessage({});
}

// Network thread. A whole frame of a sender whose first frame passed: filtered, then passed on or kept.
void SenderConnection::pass(std::uint32_t type, std::span<const std::byte> payload, const TakeFrame& take,
                            Delivery& delivery) {
    lastMessageAt_ = now().count();
    if (filter_ && !filter_(*this, type, payload))
        return;
    const std::span<const std::byte> frame = wholeFrameOf(payload);
    if (delivery.forward && frame.size() >= kBatchBytes) {
        delivery.passBatch();
        delivery.forward(take());
    } else if (delivery.forward) {
        delivery.batch.insert(delivery.batch.end(), frame.begin(), frame.end());
        if (delivery.batch.size() >= kBatchBytes)
            delivery.passBatch();
    } else {
        // Kept for the adopter: the first frame in its own buffer, any later ones behind it.
        std::lock_guard lock(mutex_);
        if (kept_.empty())
            kept_ = take();
        else
            kept_.insert(kept_.end(), frame.begin(), frame.end());
        delivery.kept = true;
    }
}

// Network thread. The first frame goes to the checks' queue; its answer comes back here.
void SenderConnection::startCheck(std::uint32_t type, std::vector<std::byte> frame) {
    checking_ = true;
    checkedType_ = type;
    checkedFrame_ = std::make_shared<std::vector<std::byte>>(std::move(frame));
    std::weak_ptr<SenderConnection> weak = weak_from_this();
    checks_->check(
        type, checkedFrame_,
        [weak] {
            const auto self = weak.lock();
            return self && self->isOpen();
        },
        // On the checks' thread, which may finish a check after the network has stopped: the
        // answer is then dropped.
        [self = shared_from_this()](const std::string& problem) {
            self->network_.post([self, problem] { self->checked(problem); });
        });
}

// Network thread. A first frame that failed ends the sender's reading for good; one that passed
// goes on, with the frames held behind it, as if they had only now arrived.
void SenderConnection::checked(const std::string& problem) {
    checking_ = false;
    const std::shared_ptr<std::vector<std::byte>> first = std::move(checkedFrame_);
    std::vector<std::byte> held = std::exchange(held_, {});
    refused_ = !problem.empty();
    if (!refused_) {
        validFirstMessage_ = true;
        Delivery delivery = this->delivery();
        const std::span<const std::byte> firstPayload = std::span<const std::byte>(*first).subspan(kFrameHeaderSize);
        pass(
            checkedType_, firstPayload, [&] { return std::move(*first); }, delivery);
        FrameReassembler replay;
        replay.feed(held, [&](std::uint32_t type, std::span<const std::byte> payload) {
            pass(
                type, payload, [&] { return replay.takeFrame(payload); }, delivery);
        });
        if (delivery.forward)
            delivery.passBatch();
        // Reading waited for the answer; it waits on for an adopter only when something is kept.
        if ((delivery.forward || !delivery.kept) && pausedUntilAdopted_) {
            pausedUntilAdopted_ = false;
            inner_->resumeReading();
        }
    }
    reportFirstMessage(problem);
}

// Network thread. A refused sender is read no further either: it is closed.
void SenderConnection::pauseUntilAdopted() {
    if (pausedUntilAdopted_)
        return;
    pausedUntilAdopted_ = true;
    inner_->pauseReading();
}

void SenderConnection::reportFirstMessage(const std::string& problem) {
    FirstMessage first;
    {
        std::lock_guard lock(mutex_);
        first = std::move(onFirstMessage_);
    }
    if (first)
        first(*this, problem);
}

void SenderConnection::closed(std::error_code reason) {
    Ended ended;
    CloseHandler onClosed;
    {
        std::lock_guard lock(mutex_);
        ended = std::move(onEnded_);
        onFirstMessage_ = nullptr;
        if (live_) {
            onClosed = std::move(onClosed_);
            onData_ = nullptr;
        } else {
            closedWith_ = reason;  // reported by the hand-over
        }
    }
    if (ended)
        ended(*this, reason);
    if (onClosed)
        onClosed(reason);
}

void SenderConnection::start(DataHandler onData, CloseHandler onClosed) {
    startOwned(
        [onData = std::move(onData)](std::vector<std::byte> bytes) {
            if (onData)
                onData(bytes);
        },
        std::move(onClosed));
}

void SenderConnection::startOwned(OwnedDataHandler onData, CloseHandler onClosed) {
    {
        std::lock_guard lock(mutex_);
        if (adopted_)
            return;
        adopted_ = true;
        onData_ = std::move(onData);
        onClosed_ = std::move(onClosed);
    }
    // On the network thread, behind any read already waiting there, so the order holds.
    network_.post([self = shared_from_this()] { self->handOver(); });
}

void SenderConnection::handOver() {
    OwnedDataHandler onData;
    CloseHandler onClosed;
    std::vector<std::byte> kept;
    std::optional<std::error_code> closedWith;
    {
        std::lock_guard lock(mutex_);
        live_ = true;
        kept.swap(kept_);
        onData = onData_;
        closedWith = closedWith_;
        if (closedWith) {
            onClosed = std::move(onClosed_);
            onData_ = nullptr;
        }
    }
    if (pausedUntilAdopted_) {
        pausedUntilAdopted_ = false;
        inner_->resumeReading();
    }
    if (onData && !kept.empty())
        onData(std::move(kept));
    if (onClosed)
        onClosed(*closedWith);
}

void SenderConnection::write(std::vector<std::byte> bytes, WriteCompletion done) {
    inner_->write(std::move(bytes), std::move(done));
}

}  // namespace glimra::remote_camera
