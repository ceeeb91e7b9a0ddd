#pragma once

#include "Glimra/remote_camera/camera_link_messages.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"

namespace glimra::remote_camera {

// Sends one command to the phone on the receiver's connection, as a message frame. Nothing is sent
// while no connection is adopted or when the command cannot be encoded (a number that is not
// finite). A failed send prints "⚠️ Failed to send command to iPhone: " + why; nothing is retried.
//
// Thread: any; the send completes on the network thread.
void sendControlCommand(const CameraStreamReceiver& receiver, const ControlCommand& command);

}  // namespace glimra::remote_camera
