/*
 * Encodes a control command and writes it as one message frame to the connection the receiver
 * holds at that moment.
 */
#include "Glimra/remote_camera/control_command_sender.h"

#include "Glimra/remote_camera/camera_link_frame.h"
#include "platform/foundation/log.h"

namespace glimra::remote_camera {

void sendControlCommand(const CameraStreamReceiver& receiver, const ControlCommand& command) {
    // This reference of its own keeps the link alive until the write is handed over, even if the
    // receiver lets go meanwhile.
    const std::shared_ptr<CameraLinkConnection> link = receiver.connection();
    if (!link)
        return;
    const Result<std::string> json = encodeControlCommand(command);
    if (!json)
        return;
    link->connection().write(
        encodeFrame(CameraLinkFrameType::message, std::as_bytes(std::span(*json))), [](std::error_code error) {
            if (error)
                logMessage(LogCategory::warning, "Failed to send command to iPhone: " + error.message());
        });
}

}  // namespace glimra::remote_camera
