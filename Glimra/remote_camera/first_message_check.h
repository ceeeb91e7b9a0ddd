#pragma once

#include <cstdint>
#include <span>
#include <string>

// What makes a new connection a sender: its first whole frame is a valid message of the camera
// link, a phone message that reads (see readPhoneMessage) or a video frame that decodes into a
// picture. Anything else first (a reserved frame, a backup chunk, a message that does not read,
// video that does not decode) is a neighbour's junk, and the connection never counts as a sender.
// The same check serves every listener of the link.
// Thread: any; it keeps no state. A video frame is decoded on the calling thread, with a decoder
// of its own, only when it holds the parameter sets and key picture that a first picture needs.
namespace glimra::remote_camera {

// Why the frame is no valid first message (text for a log line, peer text escaped and cut short),
// or empty when it is one.
std::string firstMessageProblem(std::uint32_t type, std::span<const std::byte> payload);

}  // namespace glimra::remote_camera
