#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::app {

// The progress of making the virtual camera available.
struct InstallState {
    enum class Kind { idle, activating, needsApproval, pendingReboot, activated, failed };
    Kind kind = Kind::idle;
    std::string message;  // for failed: the text shown to the user

    static InstallState failed(std::string text) { return {Kind::failed, std::move(text)}; }
    bool operator==(const InstallState&) const = default;
};

// Makes the virtual camera device appear by loading the loopback video module with the card label
// "GlimraCam", asking for the administrator's approval through pkexec. Programs are run by absolute
// path with a fixed argument list: no shell and no outside text.
//
//   a GlimraCam device already there            -> activated, nothing is run
//   module neither loaded nor known to modinfo  -> failed (module not installed)
//   no pkexec                                   -> failed ("pkexec is not installed.")
//   pkexec running                              -> activating (a second call does nothing)
//   exit 0 and the device within 3 s            -> activated, else failed ("No GlimraCam device appeared.")
//   approval dialog dismissed (exit 126)        -> needsApproval
//   any other exit                              -> failed with the first line of its error output
//
// Thread: main; programs run on the queue "com.tervox.glimra.virtual-camera.install" and every
// state change happens on the main queue.
class VirtualCameraInstaller {
public:
    struct Seams {
        std::filesystem::path pkexec = "/usr/bin/pkexec";
        std::filesystem::path modprobe = "/usr/sbin/modprobe";
        std::filesystem::path modinfo = "/usr/sbin/modinfo";
        // Present while the module is loaded.
        std::filesystem::path loadedModuleFolder = "/sys/module/v4l2loopback";
        // Whether the GlimraCam loopback device exists now.
        std::function<bool()> deviceExists;
    };

    static constexpr const char* kModuleMissingMessage =
        "The v4l2loopback module is not installed (package v4l2loopback-dkms).";
    static constexpr const char* kNoPkexecMessage = "pkexec is not installed.";
    static constexpr const char* kNoDeviceMessage = "No GlimraCam device appeared.";
    static constexpr int kDismissedExitStatus = 126;
    static constexpr size_t kMaxMessageCharacters = 200;

    // The real programs and the real device lookup.
    static Seams systemSeams();

    VirtualCameraInstaller(dispatch::Dispatcher& dispatcher, Seams seams);
    ~VirtualCameraInstaller();
    VirtualCameraInstaller(const VirtualCameraInstaller&) = delete;
    VirtualCameraInstaller& operator=(const VirtualCameraInstaller&) = delete;

    dispatch::Published<InstallState> installState;

    void installVirtualCamera();

private:
    struct Check;
    void finishChecks(const Check& check);
    void waitForDevice(dispatch::Duration waited);

    dispatch::Dispatcher& dispatcher_;
    Seams seams_;
    std::shared_ptr<dispatch::Queue> requestQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool busy_ = false;
    dispatch::TimerHandle deviceTimer_;
};

}  // namespace glimra::app
