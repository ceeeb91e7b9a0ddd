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
                                                         net::NetworkContext& context, FrameFilter filter,
                                                         const dispatch::Clock* clock, FirstMessageCheck check) {
    return std::shared_ptr<SenderConnection>(
        new SenderConnection(std::move(inner), context, std::move(filter), clock, std::move(check)));
}

SenderConnection::SenderConnection(std::shared_ptr<net::Connection> inner, net::NetworkContext& context,
                                   FrameFilter filter, const dispatch::Clock* clock, FirstMessageCheck check)
    : inner_(std::move(inner)), context_(context), filter_(std::move(filter)), clock_(clock), check_(std::move(check)) {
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

void SenderConnection::received(std::span<const std::byte> bytes) {
    lastActivity_ = ++readSequence;
    OwnedDataHandler forward;
    {
        std::lock_guard lock(mutex_);
        if (live_)
            forward = onData_;
    }
    bool firstMessage = false;
    std::string problem;
    bool kept = false;
    std::vector<std::byte> batch;
    const auto passBatch = [&] {
        if (!batch.empty())
            forward(std::exchange(batch, {}));
    };
    reassembler_.feed(bytes, [&](std::uint32_t type, std::span<const std::byte> payload) {
        if (refused_)
            return;
        if (messageCount_.fetch_add(1) == 0) {
            firstMessage = true;
            if (check_)
                problem = check_(type, payload);
            refused_ = !problem.empty();
            if (refused_)
                return;
            validFirstMessage_ = true;
        }
        lastMessageAt_ = now().count();
        if (filter_ && !filter_(*this, type, payload))
            return;
        const std::span<const std::byte> frame = wholeFrameOf(payload);
        if (forward && frame.size() >= kBatchBytes) {
            passBatch();
            forward(reassembler_.takeFrame(payload));
        } else if (forward) {
            batch.insert(batch.end(), frame.begin(), frame.end());
            if (batch.size() >= kBatchBytes)
                passBatch();
        } else {
            // Kept for the adopter: the first frame in its own buffer, any later ones behind it.
            std::lock_guard lock(mutex_);
            if (kept_.empty())
                kept_ = reassembler_.takeFrame(payload);
            else
                kept_.insert(kept_.end(), frame.begin(), frame.end());
            kept = true;
        }
    });
    if (forward)
        passBatch();
    if ((kept || refused_) && !pausedUntilAdopted_) {
        // What came so far waits for the adopter; the rest waits in the socket. A refused sender
        // is read no further either: it is closed.
        pausedUntilAdopted_ = true;
        inner_->pauseReading();
    }
    FirstMessage first;
    if (firstMessage) {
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
    context_.post([self = shared_from_this()] { self->handOver(); });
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
