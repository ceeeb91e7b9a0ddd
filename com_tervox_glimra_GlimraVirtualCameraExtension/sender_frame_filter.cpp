/*
 * Decides for each frame of a sender whether it goes on, first by frame type and then, for
 * messages, by what the payload decodes to. Refused transfers and unreadable messages are noted in
 * two separate reports, so each kind has its own count. The callable made by of() shares ownership
 * of one filter, so several connections can use the same filter and its counts.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/sender_frame_filter.h"

#include <string>
#include <utility>
#include <variant>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"
#include "platform/foundation/log.h"

namespace glimra::virtual_camera {
namespace {

// Makes the function that words a count of repeats. For "refused a file transfer" and a count of 3
// the line reads "Glimra virtual camera refused a file transfer 3 more times", followed by the
// period text.
remote_camera::RepeatedReport::CountLine countOf(std::string what) {
    return [what = std::move(what)](std::uint64_t count, const std::string& inThePeriod) {
        return "Glimra virtual camera " + what + " " + std::to_string(count) + " more times " + inThePeriod;
    };
}

}  // namespace

SenderFrameFilter::SenderFrameFilter(dispatch::Dispatcher& dispatcher, dispatch::Queue& queue,
                                     dispatch::Duration period)
    : refusedTransfers_(dispatcher, queue, period, countOf("refused a file transfer"), logInfo),
      unreadMessages_(dispatcher, queue, period, countOf("could not read a message"), logInfo) {}

bool SenderFrameFilter::passes(const remote_camera::SenderConnection& connection, std::uint32_t type,
                               std::span<const std::byte> payload) {
    using remote_camera::CameraLinkFrameType;
    if (type == static_cast<std::uint32_t>(CameraLinkFrameType::backupChunk))
        return false;
    // Frames of other types go on without their payload being read.
    if (type != static_cast<std::uint32_t>(CameraLinkFrameType::message))
        return true;
    // A message that does not read as one of the phone's is dropped by the receiver too.
    const remote_camera::PhoneMessageReading reading = remote_camera::readPhoneMessageReporting(payload);
    // The problem and the message are tested separately: a problem is noted, but only a missing
    // message drops the frame here. A reading that has both is noted and still goes through the
    // checks below.
    if (!reading.problem.empty()) {
        unreadMessages_.note(
            "Glimra virtual camera could not read a message from " + connection.peerName() + ": " + reading.problem,
            connection.remoteAddress());
    }
    if (!reading.message)
        return false;
    if (const auto* start = std::get_if<remote_camera::FileTransferStart>(&*reading.message)) {
        refusedTransfers_.note("Glimra virtual camera refused a file transfer of " + logExcerpt(start->filename) +
                                   " from " + connection.peerName(),
                               connection.remoteAddress());
        return false;
    }
    // The end of a transfer is dropped without a note, as the log line belongs to its start.
    return !std::holds_alternative<remote_camera::FileTransferComplete>(*reading.message);
}

remote_camera::SenderConnection::FrameFilter SenderFrameFilter::of(std::shared_ptr<SenderFrameFilter> filter) {
    return [filter = std::move(filter)](const remote_camera::SenderConnection& connection, std::uint32_t type,
                                        std::span<const std::byte> payload) {
        return filter->passes(connection, type, payload);
    };
}

}  // namespace glimra::virtual_camera
