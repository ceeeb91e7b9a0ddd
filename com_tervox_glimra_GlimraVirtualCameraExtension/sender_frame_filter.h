#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Glimra/remote_camera/repeated_report.h"
#include "Glimra/remote_camera/sender_connection.h"
#include "platform/dispatch/dispatcher.h"

namespace glimra::virtual_camera {

// The camera's frame filter, run on every frame of every sender whose first message was valid (the
// door closes the others, with a line of its own), taken on or not: backup chunks and
// transfer messages are dropped, since the camera keeps no files, and so are messages that cannot
// be read. Each transfer a sender starts and each message that cannot be read is a line in the
// structured log, written as RepeatedReport does with the sender's address as key, so senders that
// repeat themselves write a few lines and a count a period.
// Thread: any (the network thread, in practice). The dispatcher and the queue, where the counts are
// written, must outlive it.
class SenderFrameFilter {
public:
    SenderFrameFilter(dispatch::Dispatcher& dispatcher, dispatch::Queue& queue, dispatch::Duration period);
    SenderFrameFilter(const SenderFrameFilter&) = delete;
    SenderFrameFilter& operator=(const SenderFrameFilter&) = delete;

    // Whether the frame goes on to the stream receiver.
    bool passes(const remote_camera::SenderConnection& connection, std::uint32_t type,
                std::span<const std::byte> payload);

    // The filter for a sender connection; it keeps the filter alive.
    static remote_camera::SenderConnection::FrameFilter of(std::shared_ptr<SenderFrameFilter> filter);

private:
    remote_camera::RepeatedReport refusedTransfers_;
    remote_camera::RepeatedReport unreadMessages_;
};

}  // namespace glimra::virtual_camera
