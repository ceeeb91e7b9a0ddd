#include "Glimra/remote_camera/sender_connection.h"

#include <utility>

namespace glimra::remote_camera {

std::shared_ptr<SenderConnection> SenderConnection::make(std::shared_ptr<net::Connection> inner,
                                                         net::NetworkContext& context, FrameFilter filter) {
    return std::shared_ptr<SenderConnection>(new SenderConnection(std::move(inner), context, std::move(filter)));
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
    std::vector<std::byte> passed;
    bool firstMessage = false;
    reassembler_.append(bytes);
    reassembler_.process([&](std::uint32_t type, std::span<const std::byte> payload) {
        if (messageCount_.fetch_add(1) == 0)
            firstMessage = true;
        if (filter_ && !filter_(*this, type, payload))
            return;
        const auto frame = encodeFrame(type, payload);
        passed.insert(passed.end(), frame.begin(), frame.end());
    });

    DataHandler forward;
    FirstMessage first;
    {
        std::lock_guard lock(mutex_);
        if (live_) {
            forward = onData_;
        } else {
            kept_.insert(kept_.end(), passed.begin(), passed.end());
        }
        if (firstMessage)
            first = std::move(onFirstMessage_);
    }
    if (forward && !passed.empty())
        forward(passed);
    if (first)
        first(*this);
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
    DataHandler onData;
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
    if (onData && !kept.empty())
        onData(kept);
    if (onClosed)
        onClosed(*closedWith);
}

void SenderConnection::write(std::vector<std::byte> bytes, WriteCompletion done) {
    inner_->write(std::move(bytes), std::move(done));
}

}  // namespace glimra::remote_camera
