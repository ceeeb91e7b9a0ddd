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

// A video node the kernel names GlimraCam that this process may not open.
struct UnopenableVideoNode {
    std::filesystem::path node;
    // The open error's text, "Permission denied" for instance.
    std::string reason;
    // The group that owns the node ("video" as a rule), empty when it has no name.
    std::string group;
    bool operator==(const UnopenableVideoNode&) const = default;
};

// The GlimraCam device as findGlimraCamDevice finds it, or else the first node that the kernel
// names "GlimraCam" (in <sysfsDirectory>/<node>/name, readable by anyone) but that cannot be opened.
struct GlimraCamLookup {
    std::optional<std::filesystem::path> device;
    std::optional<UnopenableVideoNode> unopenable;
};
GlimraCamLookup lookUpGlimraCamDevice(const std::filesystem::path& devDirectory = "/dev",
                                      const std::filesystem::path& sysfsDirectory = "/sys/class/video4linux");

// What to tell the user about such a node: that it exists, why it cannot be opened and what to do.
std::string describeUnopenableNode(const UnopenableVideoNode& node);

}  // namespace glimra::camera_extension
