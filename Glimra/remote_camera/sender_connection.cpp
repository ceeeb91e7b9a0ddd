#include "com_tervox_glimra_GlimraVirtualCameraExtension/sender_connection.h"

#include <utility>
#include <variant>

#include "Glimra/remote_camera/camera_link_messages.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"

namespace glimra::virtual_camera {

using remote_camera::CameraLinkFrameType;

std::shared_ptr<SenderConnection> SenderConnection::make(std::shared_ptr<net::Connection> inner,
                                                         net::NetworkContext& context) {
    return std::shared_ptr<SenderConnection>(new SenderConnection(std::move(inner), context));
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

void SenderConnection::passOn(std::uint32_t type, std::span<const std::byte> payload, std::vector<std::byte>& out) {
    if (type == static_cast<uint32_t>(CameraLinkFrameType::backupChunk))
        return;
    if (type == static_cast<uint32_t>(CameraLinkFrameType::message)) {
        // A message that does not read as one of the phone's is dropped by the receiver too.
        const auto message = remote_camera::readPhoneMessage(payload);
        if (!message)
            return;
        if (const auto* start = std::get_if<remote_camera::FileTransferStart>(&*message)) {
            {
                std::lock_guard lock(mutex_);
                ++refusedTransfers_;
            }
            logInfo("Glimra virtual camera refused a file transfer of " + start->filename + " from " + peerName());
            return;
        }
        if (std::holds_alternative<remote_camera::FileTransferComplete>(*message))
            return;
    }
    const auto frame = remote_camera::encodeFrame(type, payload);
    out.insert(out.end(), frame.begin(), frame.end());
}

void SenderConnection::received(std::span<const std::byte> bytes) {
    std::vector<std::byte> passed;
    bool firstMessage = false;
    reassembler_.append(bytes);
    reassembler_.process([&](std::uint32_t type, std::span<const std::byte> payload) {
        firstMessage = firstMessage || !sawMessage_;
        sawMessage_ = true;
        passOn(type, payload, passed);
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

int SenderConnection::refusedTransfers() const {
    std::lock_guard lock(mutex_);
    return refusedTransfers_;
}

}  // namespace glimra::virtual_camera
