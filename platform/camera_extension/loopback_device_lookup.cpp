/*
 * Scans a folder's video nodes in numeric order and asks each for its V4L2 capabilities until one
 * answers as the GlimraCam loopback device. On the way it notes the first node that sysfs names
 * GlimraCam but that does not open, so that a failed search can be explained to the user. Nothing
 * is kept between calls.
 */
#include "platform/camera_extension/loopback_device_lookup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimra::camera_extension {
namespace {

// The number after "video" in a node name, or nothing for other names ("video", "video0a", "vbi0").
std::optional<int> videoNodeNumber(const std::string& name) {
    constexpr std::string_view kPrefix = "video";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0)
        return std::nullopt;
    int number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // from_chars stops at the first character that is no digit, so "video0a" leaves end short of
    // last. "video-1" parses as -1 and falls to the sign check, and a number too large for int
    // sets the error.
    if (error != std::errc() || end != last || number < 0)
        return std::nullopt;
    return number;
}

std::string fixedText(const unsigned char* text, size_t size) {
    // A name that fills its whole field has no terminator; strnlen then stops at the field's size.
    const auto* chars = reinterpret_cast<const char*>(text);
    return std::string(chars, strnlen(chars, size));
}

// The nodes "video<N>" under the folder, in numeric order.
std::vector<std::filesystem::path> videoNodesInOrder(const std::filesystem::path& devDirectory) {
    std::vector<std::pair<int, std::filesystem::path>> nodes;
    std::error_code error;
    // The error-code overloads do not throw: a missing folder gives an empty list, and a failure
    // midway ends the loop with the nodes found so far.
    for (std::filesystem::directory_iterator it(devDirectory, error), end; !error && it != end; it.increment(error)) {
        if (const auto number = videoNodeNumber(it->path().filename().string())) {
            nodes.emplace_back(*number, it->path());
        }
    }
    // Pairs compare by number first, so video2 comes before video10, which sorting by path would
    // reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::filesystem::path> paths;
    for (auto& [number, path] : nodes)
        paths.push_back(std::move(path));
    return paths;
}

// The node, when the kernel names it GlimraCam and it does not open.
std::optional<UnopenableVideoNode> unopenableGlimraCamNode(const std::filesystem::path& node,
                                                           const std::filesystem::path& sysfsDirectory) {
    std::ifstream nameFile(sysfsDirectory / node.filename() / "name");
    std::string name;
    // getline drops the line break, so the name compares exactly. A missing or empty name file
    // counts as no match.
    if (!std::getline(nameFile, name) || name != kGlimraCamCardName)
        return std::nullopt;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;  // it opens: its answer, not its access, made it no match
    }
    // errno still belongs to the failed open here; the calls below may overwrite it.
    UnopenableVideoNode unopenable{node, std::error_code(errno, std::generic_category()).message(), {}};
    struct stat info {};
    // stat needs no read permission on the node itself, so it can name the owner where open was
    // refused. If it fails, the group stays empty.
    if (::stat(node.c_str(), &info) == 0) {
        std::vector<char> buffer(16384);
        group groupEntry{};
        group* found = nullptr;
        // getgrgid_r also returns 0 for an id without an entry and then leaves found null. The
        // name points into buffer, so it is copied while buffer lives.
        if (::getgrgid_r(info.st_gid, &groupEntry, buffer.data(), buffer.size(), &found) == 0 && found)
            unopenable.group = found->gr_name;
    }
    return unopenable;
}

}  // namespace

bool isGlimraCamDevice(std::string_view driver, std::string_view card) {
    return driver == kLoopbackDriverName && card == kGlimraCamCardName;
}

std::optional<VideoNodeIdentity> queryVideoNode(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability{};
    int answer = 0;
    // A signal can interrupt the query, which is then asked again; another error ends the loop and
    // gives no identity.
    do {
        answer = ::ioctl(fd, VIDIOC_QUERYCAP, &capability);
    } while (answer < 0 && errno == EINTR);
    ::close(fd);
    if (answer < 0)
        return std::nullopt;
    return VideoNodeIdentity{fixedText(capability.driver, sizeof capability.driver),
                             fixedText(capability.card, sizeof capability.card)};
}

std::optional<std::filesystem::path> findGlimraCamDevice(const std::filesystem::path& devDirectory) {
    return lookUpGlimraCamDevice(devDirectory).device;
}

GlimraCamLookup lookUpGlimraCamDevice(const std::filesystem::path& devDirectory,
                                      const std::filesystem::path& sysfsDirectory) {
    GlimraCamLookup lookup;
    for (const std::filesystem::path& path : videoNodesInOrder(devDirectory)) {
        const auto identity = queryVideoNode(path);
        // A match ends the search but keeps a refused node met before it: if video0 is refused and
        // video1 matches, both fields are set. Callers therefore test device first.
        if (identity && isGlimraCamDevice(identity->driver, identity->card)) {
            lookup.device = path;
            return lookup;
        }
        if (!lookup.unopenable)
            lookup.unopenable = unopenableGlimraCamNode(path, sysfsDirectory);
    }
    return lookup;
}

std::string describeUnopenableNode(const UnopenableVideoNode& node) {
    std::string text =
        "The GlimraCam video device " + node.node.string() + " exists but cannot be opened (" + node.reason + ").";
    // The advice needs a group name for its command, so without one the text ends after the
    // reason.
    if (!node.group.empty()) {
        text += " Join the group \"" + node.group + "\" that owns it (sudo usermod -aG " + node.group +
                " \"$USER\") and log in again.";
    }
    return text;
}

}  // namespace glimra::camera_extension
