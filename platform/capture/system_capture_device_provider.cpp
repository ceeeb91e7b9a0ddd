/*
 * Lists the computer's cameras and microphones and reports when one comes or goes. Cameras are
 * found by probing the video nodes of a device folder with V4L2 queries; microphones come from the
 * sound server's list. A watcher thread notices nodes appearing and vanishing, but it only posts
 * tasks, so camera events are raised on the main queue. The last lists handed out are kept,
 * because a device that is gone can no longer be asked what it was.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/audio/audio_device_list.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

// Closes its descriptor at the end of the scope; a negative value, as a failed open returns, is
// held but not closed. Copying is deleted because two owners would close the same number twice.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0)
            close(fd);
    }
};

// A signal can interrupt a driver call before it has done its work. That says nothing about the
// device, so the call is repeated until it ends in some other way.
int xioctl(int fd, unsigned long request, void* argument) {
    int status;
    do {
        status = ioctl(fd, request, argument);
    } while (status < 0 && errno == EINTR);
    return status;
}

// The discrete picture sizes a node lists over all its formats; stepwise ranges give their ends.
std::vector<media::PixelSize> frameSizes(int fd) {
    std::vector<media::PixelSize> sizes;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver fails for the first index it does not have, so failure is the normal end of both
    // loops, and a node without any listing yields an empty vector.
    for (format.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.push_back({int(size.discrete.width), int(size.discrete.height)});
            } else {
                sizes.push_back({int(size.stepwise.min_width), int(size.stepwise.min_height)});
                sizes.push_back({int(size.stepwise.max_width), int(size.stepwise.max_height)});
                // An answer that is not discrete describes the whole range in its one entry, so
                // there is no further index to ask for.
                break;
            }
        }
    }
    // unique drops only equal neighbours, hence the sort before it: 640x480 offered in two pixel
    // formats is in the list twice before and once after.
    std::sort(sizes.begin(), sizes.end(),
              [](auto a, auto b) { return std::pair(a.width, a.height) < std::pair(b.width, b.height); });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// The stable /dev/v4l/by-id link to a node, when udev made one.
std::optional<std::string> byIdPath(const fs::path& node, const std::string& folder) {
    std::error_code error;
    const fs::path byId = fs::path(folder) / "v4l" / "by-id";
    // With the error argument, a folder that does not exist gives an empty loop instead of an
    // exception, and the caller falls back to the node's own path.
    for (const auto& entry : fs::directory_iterator(byId, error)) {
        std::error_code resolveError;
        if (fs::canonical(entry.path(), resolveError) == fs::canonical(node, resolveError) && !resolveError)
            return entry.path().string();
    }
    return std::nullopt;
}

// Gives nothing when the node cannot be opened, does not answer the capability query or cannot
// capture video. The descriptor is closed on each way out.
std::optional<CaptureDevice> probeNode(const fs::path& node, const std::string& folder) {
    const FileDescriptor fd(open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0)
        return std::nullopt;
    v4l2_capability capability{};
    if (xioctl(fd.fd, VIDIOC_QUERYCAP, &capability) != 0)
        return std::nullopt;
    // capabilities covers the physical device as a whole, device_caps only the node that was
    // opened. A camera's extra metadata node can show video capture in the first but not in the
    // second, and is then left out.
    const uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return std::nullopt;
    CaptureDevice device;
    // The by-id link keeps its name when the camera comes back under another node number. The url
    // below stays the plain node path, which nodeChanged compares with.
    device.uniqueID = byIdPath(node, folder).value_or(node.string());
    device.localizedName = reinterpret_cast<const char*>(capability.card);
    const std::string bus = reinterpret_cast<const char*>(capability.bus_info);
    // The test is on the start of the text: a bus such as "usb-0000:00:14.0-1" makes the camera
    // external, and whatever else the driver reports counts as built in.
    device.deviceType =
        bus.rfind("usb", 0) == 0 ? CaptureDeviceType::external : CaptureDeviceType::builtInWideAngleCamera;
    device.mediaType = CaptureMediaType::video;
    device.inputFormat = "v4l2";
    device.url = node.string();
    device.frameSizes = frameSizes(fd.fd);
    return device;
}

CaptureDevice microphoneDevice(const audio::AudioDevice& source) {
    CaptureDevice device;
    device.uniqueID = source.id;
    device.localizedName = source.name;
    device.deviceType = CaptureDeviceType::microphone;
    device.mediaType = CaptureMediaType::audio;
    device.inputFormat = "pulse";
    device.url = source.id;
    return device;
}

// Watches /dev for video nodes coming and going; posts each change to the main queue.
class NodeWatcher {
public:
    // The thread starts in the body, once the members it uses exist. If the watch cannot be set
    // up, no thread starts and no change is ever reported. The dispatcher is held by reference and
    // must outlive the watcher.
    NodeWatcher(dispatch::Dispatcher& dispatcher, const std::string& folder,
                std::function<void(bool, std::string)> onChange)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_.fd < 0 || inotify_add_watch(fd_.fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB) < 0) {
            logMessage(LogCategory::warning, "Cannot watch " + folder + " for cameras being plugged in");
            return;
        }
        thread_ = std::thread(
            [this, &dispatcher, onChange = std::move(onChange), alive = alive_] { run(dispatcher, onChange, alive); });
    }
    // The join comes first, so that nothing more is posted; clearing the flag then silences tasks
    // still queued. A task checks the flag and calls back in one go, so this relies on destruction
    // taking place on the main queue's thread.
    ~NodeWatcher() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        *alive_ = false;
    }

private:
    void run(dispatch::Dispatcher& dispatcher, const std::function<void(bool, std::string)>& onChange,
             std::shared_ptr<std::atomic<bool>> alive) {
        alignas(inotify_event) char buffer[4096];
        while (running_) {
            pollfd waiting{fd_.fd, POLLIN, 0};
            // The 100 ms limit lets the loop look at running_ again, which bounds how long the
            // destructor waits for an idle thread.
            if (poll(&waiting, 1, 100) <= 0)
                continue;
            const ssize_t length = read(fd_.fd, buffer, sizeof(buffer));
            // One read can return several events, each followed by len bytes of name, so the
            // offset moves on by both. A failed read gives -1 and skips the loop.
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.rfind("video", 0) != 0 || (event->mask & IN_ATTRIB))
                    continue;
                const bool connected = (event->mask & IN_CREATE) != 0;
                // The task carries copies and a share of the flag, because it may run after the
                // watcher is gone.
                dispatcher.mainQueue().async([onChange, alive, connected, name] {
                    if (*alive)
                        onChange(connected, name);
                });
            }
        }
    }

    FileDescriptor fd_;
    std::atomic<bool> running_{true};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

class SystemCaptureDeviceProvider final : public CaptureDeviceProvider {
public:
    SystemCaptureDeviceProvider(dispatch::Dispatcher& dispatcher, audio::AudioDeviceList* microphones,
                                std::string folder)
        : microphones_(microphones), folder_(std::move(folder)) {
        watcher_ = std::make_unique<NodeWatcher>(
            dispatcher, folder_, [this](bool connected, const std::string& name) { nodeChanged(connected, name); });
        if (microphones_)
            microphoneChanges_ = microphones_->observeChanges([this] { microphonesChanged(); });
    }
    ~SystemCaptureDeviceProvider() override {
        // Both hold callbacks that capture this, so they go while the lists and the handler still
        // exist.
        microphoneChanges_.reset();
        watcher_.reset();
    }

    std::vector<CaptureDevice> videoDevices() override {
        // Remembered so that nodeChanged can still describe a camera whose node has vanished.
        lastVideo_ = listV4l2Cameras(folder_);
        return lastVideo_;
    }
    std::vector<CaptureDevice> audioDevices() override {
        std::vector<CaptureDevice> devices;
        if (microphones_)
            for (const auto& source : microphones_->microphones())
                devices.push_back(microphoneDevice(source));
        // Each listing, also one made by defaultAudioDevice, becomes what microphonesChanged
        // compares with next.
        lastAudio_ = devices;
        return devices;
    }
    std::optional<CaptureDevice> defaultAudioDevice() override {
        if (!microphones_)
            return std::nullopt;
        const auto id = microphones_->defaultMicrophoneID();
        for (const auto& device : audioDevices())
            if (id && device.uniqueID == *id)
                return device;
        return std::nullopt;
    }
    void setEventHandler(std::function<void(const CaptureDeviceEvent&)> handler) override {
        handler_ = std::move(handler);
    }

private:
    void nodeChanged(bool connected, const std::string& name) {
        if (!handler_)
            return;
        const std::string node = folder_ + "/" + name;
        std::optional<CaptureDevice> device;
        // A removed node can only be described from the last listing; one that is not in it is
        // reported with an empty device. A new node that is not in it is probed, and the device
        // stays empty if that fails.
        for (const auto& known : lastVideo_)
            if (known.url == node)
                device = known;
        if (connected && !device)
            device = probeNode(node, folder_);
        handler_({connected ? CaptureDeviceEvent::Kind::connected : CaptureDeviceEvent::Kind::disconnected, device});
    }

    // The sound server says only that something changed: compare with the last list.
    void microphonesChanged() {
        // Copied first, because audioDevices() overwrites lastAudio_. The refresh happens even
        // without a handler, so one set later is not told of older changes.
        const auto before = lastAudio_;
        const auto now = audioDevices();
        if (!handler_)
            return;
        const auto has = [](const std::vector<CaptureDevice>& list, const CaptureDevice& device) {
            return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.uniqueID == device.uniqueID; });
        };
        // Going from microphones a, b to b, c reports a as disconnected, then c as connected. Only
        // the uniqueID counts, so a changed name alone raises no event.
        for (const auto& device : before)
            if (!has(now, device))
                handler_({CaptureDeviceEvent::Kind::disconnected, device});
        for (const auto& device : now)
            if (!has(before, device))
                handler_({CaptureDeviceEvent::Kind::connected, device});
    }

    // Not owned, and may be null: the audio list is then empty and there is no default microphone.
    audio::AudioDeviceList* microphones_;
    std::string folder_;
    std::function<void(const CaptureDeviceEvent&)> handler_;
    std::vector<CaptureDevice> lastVideo_;
    std::vector<CaptureDevice> lastAudio_;
    dispatch::Subscription microphoneChanges_;
    std::unique_ptr<NodeWatcher> watcher_;
};

}  // namespace

std::vector<CaptureDevice> listV4l2Cameras(const std::string& folder) {
    std::vector<fs::path> nodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            nodes.push_back(entry.path());
    // Directory order is arbitrary, so sorting makes the result repeatable. Paths compare as text,
    // which puts video10 before video2.
    std::sort(nodes.begin(), nodes.end());
    std::vector<CaptureDevice> devices;
    for (const auto& node : nodes)
        if (auto device = probeNode(node, folder))
            devices.push_back(std::move(*device));
    return devices;
}

std::unique_ptr<CaptureDeviceProvider> makeSystemCaptureDeviceProvider(dispatch::Dispatcher& dispatcher,
                                                                       audio::AudioDeviceList* microphones,
                                                                       const std::string& folder) {
    return std::make_unique<SystemCaptureDeviceProvider>(dispatcher, microphones, folder);
}

}  // namespace glimra::capture
