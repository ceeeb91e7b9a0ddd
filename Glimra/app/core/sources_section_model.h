#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/sources_looks.h"
#include "Glimra/app/core/virtual_camera_installer.h"
#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/screen_capture_manager.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::remote_camera {
class RemoteCameraSource;
}

namespace glimra::app {

// The Sources card without its widgets: which rows it shows, and every action of its controls.
// Choices go straight to the recording engine (which applies and stores its device choices) and,
// where they outlast the window, to the settings. The card keeps no choice of its own but the
// window's second source mode.
//
// Work that comes back later (the device rescan 2 s after the second-device row appears, the
// settings page's follow-up check) holds the model weakly: once it is gone nothing runs.
// Thread: main, for every call, value and callback. The view, engine and installer must outlive it.
class SourcesSectionModel {
public:
    using Mode = ContentView::SecondSourceMode;
    // Opens a link of the system's settings; false when the link could not be made.
    using SettingsOpener = std::function<bool(const std::string& link)>;

    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        ContentView& view;
        capture::RecordingManager& engine;
        VirtualCameraInstaller& installer;
        // Where the system has a page for the screen permission; empty on X11, where capturing
        // needs no grant, so the card offers no "Open Settings".
        SettingsOpener openSettingsLink = {};
    };

    static constexpr const char* kScreenRecordingSettingsLink =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    static constexpr dispatch::Duration kDeviceRescanDelay = std::chrono::seconds(2);
    static constexpr dispatch::Duration kSettingsCheckDelay = std::chrono::seconds(2);

    explicit SourcesSectionModel(Dependencies dependencies);
    ~SourcesSectionModel();
    SourcesSectionModel(const SourcesSectionModel&) = delete;
    SourcesSectionModel& operator=(const SourcesSectionModel&) = delete;

    // ---- what the card shows
    dispatch::Published<std::vector<SourceRow>> rows;
    dispatch::Published<ScreenServiceState> screenState;
    // The phone source the engine holds now; each capture set-up makes a new one.
    dispatch::Published<std::shared_ptr<remote_camera::RemoteCameraSource>> remoteCamera;

    ContentView& view() { return deps_.view; }
    capture::RecordingManager& engine() { return deps_.engine; }
    VirtualCameraInstaller& installer() { return deps_.installer; }
    dispatch::Dispatcher& dispatcher() { return deps_.dispatcher; }
    bool canOpenSettings() const { return static_cast<bool>(deps_.openSettingsLink); }

    // ---- cameras and microphone; an identifier the lists do not hold changes nothing
    void selectPrimaryCamera(const std::string& id);
    // The empty identifier chooses no second device.
    void selectSecondaryDevice(const std::string& id);
    void selectMicrophone(const std::string& id);
    void refreshDevices();
    // The second-device row's refresh: the lists again, then a connected phone's screen when no
    // second device is chosen.
    void refreshSecondaryDevices();
    // The second-device row appeared: the lists now and, 2 s later, refreshSecondaryDevices.
    void secondaryDeviceRowAppeared();

    // ---- the second source
    void selectSecondSourceMode(Mode mode);
    void setCaptureMode(capture::ScreenCaptureManager::CaptureMode mode);
    // Selecting by identifier; one that is no longer listed changes nothing.
    void selectDisplay(uint32_t displayID);
    void selectWindow(uint64_t windowID);
    void refreshScreenContent();

    // ---- the screen warnings
    // The permission row appeared, or its refresh was pressed: the service checks again.
    void refreshScreenPermission();
    void openScreenRecordingSettings();
    // Where the system's own picker chooses the screen (a Wayland session): opens it again.
    bool choosesScreenInSystemPicker() const;
    void chooseScreenInSystemPicker() { deps_.engine.captureSetup().chooseScreenInSystemPicker(); }
    void relaunch() { deps_.view.relaunchApplication(); }

    // ---- the screen options: applied to the service and stored at once
    void setShowCursor(bool show);
    void setCaptureAudio(bool capture);

    // ---- the phone
    std::shared_ptr<remote_camera::RemoteCameraSource> remoteCameraSource() const { return remoteCamera.value(); }
    void retryRemoteCamera();
    // Asks for the orientation other than the one the source reports now.
    void toggleOrientation();
    void toggleFocusLock();
    void focusAtCentre();
    void setZoom(double factor);
    void setUseRemoteCamera(bool use) { deps_.engine.setUseRemoteCamera(use); }

    // ---- the virtual camera
    void installVirtualCamera() { deps_.installer.installVirtualCamera(); }

private:
    capture::ScreenCaptureManager* screen() const { return deps_.engine.screenCaptureManager(); }
    void followScreenService();
    void updateScreenState();
    void updateRows();
    void later(dispatch::Duration delay, std::function<void()> work);

    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    capture::ScreenCaptureManager* followed_ = nullptr;
    std::vector<dispatch::Subscription> subscriptions_;
    std::vector<dispatch::Subscription> screenSubscriptions_;
    std::vector<dispatch::TimerHandle> timers_;
};

}  // namespace glimra::app
