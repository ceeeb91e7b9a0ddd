#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Finding the loopback video device that carries the virtual camera's picture to other programs.
// Thread: any; each call opens and closes the device nodes it looks at.
namespace glimra::camera_extension {

// What the loopback driver reports for the virtual camera's node.
inline constexpr std::string_view kLoopbackDriverName = "v4l2 loopback";
inline constexpr std::string_view kGlimraCamCardName = "GlimraCam";

// True when a node's capability answer names the loopback driver and the GlimraCam card.
bool isGlimraCamDevice(std::string_view driver, std::string_view card);

// The driver and card names a video node reports, or nothing when the node cannot be opened or
// does not answer the capability query.
struct VideoNodeIdentity {
    std::string driver;
    std::string card;
    bool operator==(const VideoNodeIdentity&) const = default;
};
std::optional<VideoNodeIdentity> queryVideoNode(const std::filesystem::path& node);

// The path of the first video node ("video0", "video1", ... in numeric order) under devDirectory
// that is the GlimraCam loopback device, or nothing when there is none. Only opens the nodes
// read-only to ask for their capabilities; never configures or writes to them.
std::optional<std::filesystem::path> findGlimraCamDevice(const std::filesystem::path& devDirectory = "/dev");

}  // namespace glimra::camera_extension
