#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/capture/screen_capture_manager.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::model {
class AppSettings;
}
namespace glimra::remote_camera {
class RemoteCameraSource;
}

namespace glimra::capture {

// The recording engine's devices and capture sessions: it finds the cameras and microphones,
// restores or picks the choices, follows devices being plugged in and pulled out, keeps the
// primary session (camera, microphone, movie file, video data and audio data outputs) and the
// secondary session (second camera or phone screen, movie file) built for the choices, and words
// every failure for the recorder window. The engine embeds one and publishes its state.
//
// Thread: main. Device events and the delayed re-scans arrive on the main queue; published flags
// and messages change in tasks posted to the main queue, in the order they were posted.
class CaptureDeviceSetup {
public:
    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        CaptureDeviceProvider& devices;
        model::AppSettings& settings;
        std::function<bool()> isRecording;  // the engine's take state; changes are refused while true
        // Makes the phone camera source (null where there is none); called once by setupCapture.
        std::function<std::shared_ptr<remote_camera::RemoteCameraSource>()> makeRemoteCameraSource;
        // Handles a phone backup file that arrived (path, the take session it belongs to).
        std::function<void(const std::string&, const std::optional<std::string>&)> handleRemoteBackupFile;
        // The screen capture platform for the screen service; the X display when null.
        std::shared_ptr<ScreenCapturePlatform> screenPlatform;
    };

    explicit CaptureDeviceSetup(Dependencies dependencies);
    ~CaptureDeviceSetup();
    CaptureDeviceSetup(const CaptureDeviceSetup&) = delete;
    CaptureDeviceSetup& operator=(const CaptureDeviceSetup&) = delete;

    // Discovers the devices, builds and starts both sessions, creates the phone camera source and
    // checks screen access; re-scans 1.5 s and 4 s later. Later calls only re-scan.
    void setupCapture();
    // Reads the device lists again, drops vanished choices and restores or picks missing ones.
    void discoverDevices();
    // Picks a phone screen as secondary when there is none.
    void autoSelectIPhoneScreen();
    // The default primary camera of the current list.
    std::optional<CaptureDevice> preferredPrimaryDevice() const;
    // The element of videoDevices with the device's unique ID.
    std::optional<CaptureDevice> knownVideoDevice(const std::optional<CaptureDevice>& device) const;

    // Choosing a device: stored, then applied to its session and saved in the settings.
    void setPrimaryVideoDevice(std::optional<CaptureDevice> device);
    void setSecondaryVideoDevice(std::optional<CaptureDevice> device);
    // The user's microphone. A microphone that goes away (or a sound server that does) never
    // changes the saved one: another one, or none, stands in without being saved, and the saved one
    // is taken again as soon as it is listed.
    void setAudioDevice(std::optional<CaptureDevice> device);
    // Applies the choices that were refused while a take recorded, and drops the devices that went
    // during it; called by the engine when the take has ended.
    void reapplyDeviceChoices();
    // The deferred clean-up after a take: a secondary that went during the take is dropped now.
    void finishDeferredSecondaryCleanup();

    // The screen service, made on first use from the settings' screen options.
    ScreenCaptureManager& ensureScreenCaptureManager();
    void refreshScreenCaptureSources(std::function<void()> done = {});
    void requestScreenCapturePermission(std::function<void()> done = {});
    // Opens the system's picker for another screen or window, where the system chooses that way.
    void chooseScreenInSystemPicker(std::function<void()> done = {});

    // Published state.
    dispatch::Published<std::vector<CaptureDevice>> videoDevices;
    dispatch::Published<std::vector<CaptureDevice>> audioDevices;
    dispatch::Published<std::optional<CaptureDevice>> primaryVideoDevice;
    dispatch::Published<std::optional<CaptureDevice>> secondaryVideoDevice;
    dispatch::Published<std::optional<CaptureDevice>> audioDevice;
    dispatch::Published<bool> hasPrimaryVideo{false};
    dispatch::Published<bool> hasSecondaryVideo{false};
    dispatch::Published<bool> hasAudio{false};
    dispatch::Published<bool> screenCaptureEnabled{false};
    dispatch::Published<std::optional<std::string>> errorMessage;
    // Bumped whenever the phone camera source or the screen service changed, so that views
    // observing the engine redraw.
    dispatch::Published<uint64_t> changeCount{0};

    bool secondaryDeviceDisconnectedDuringRecording() const { return secondaryDisconnectedDuringRecording_; }
    void clearSecondaryDisconnectedDuringRecording() { secondaryDisconnectedDuringRecording_ = false; }

    std::shared_ptr<CaptureSession> primarySession() const { return primarySession_; }
    std::shared_ptr<CaptureSession> secondarySession() const { return secondarySession_; }
    std::shared_ptr<MovieFileOutput> movieOutput() const { return movieOutput_; }
    std::shared_ptr<MovieFileOutput> secondaryMovieOutput() const { return secondaryMovieOutput_; }
    std::shared_ptr<VideoDataOutput> primaryVideoDataOutput() const { return primaryVideoDataOutput_; }
    std::shared_ptr<AudioDataOutput> audioDataOutput() const { return audioDataOutput_; }
    std::shared_ptr<remote_camera::RemoteCameraSource> remoteCameraSource() const { return remoteCameraSource_; }
    ScreenCaptureManager* screenCaptureManager() const { return screenCaptureManager_.get(); }

    // Re-scans after the set-up.
    static constexpr auto kFirstRescan = std::chrono::milliseconds(1500);
    static constexpr auto kSecondRescan = std::chrono::milliseconds(4000);

private:
    void configurePrimarySession();
    void configureSecondarySession();
    void startCaptureSessions();
    void configurePrimaryCamera();
    void configureSecondaryVideo();
    void configureAudioInput();
    // A device input of the primary session (camera or microphone) and what goes with it.
    struct PrimaryInput {
        const dispatch::Published<std::optional<CaptureDevice>>& device;
        std::shared_ptr<CaptureDeviceInput>& input;
        bool& pending;
        dispatch::Published<bool>& live;
        std::string refusal;  // the message while a take records
        std::string failure;  // the start of the message when no input can be made
    };
    // Puts the role's device into the primary session; true when its input was added.
    bool configurePrimaryInput(const PrimaryInput& role);
    void checkScreenAccess(void (ScreenCaptureManager::*check)(ScreenCaptureManager::Done), std::function<void()> done);
    void enablePassthroughMode(MovieFileOutput& output);
    void rescanDevices();
    void handleDeviceEvent(const CaptureDeviceEvent& event);
    void handleDeviceDisconnected(const std::optional<CaptureDevice>& device);
    void restoreChoices();
    void restoreAudioChoice();
    // Applies a microphone to the session without saving it.
    void useAudioDevice(std::optional<CaptureDevice> device);
    void setFirstAcceptedPreset(CaptureSession& session, const std::vector<SessionPreset>& candidates,
                                const std::string& logPrefix);
    void onMain(std::function<void(CaptureDeviceSetup&)> change);
    void setError(std::string message);

    Dependencies deps_;
    std::shared_ptr<CaptureSession> primarySession_;
    std::shared_ptr<CaptureSession> secondarySession_;
    std::shared_ptr<CaptureDeviceInput> primaryVideoInput_;
    std::shared_ptr<CaptureDeviceInput> secondaryVideoInput_;
    std::shared_ptr<CaptureDeviceInput> audioInput_;
    std::shared_ptr<MovieFileOutput> movieOutput_;
    std::shared_ptr<MovieFileOutput> secondaryMovieOutput_;
    std::shared_ptr<VideoDataOutput> primaryVideoDataOutput_;
    std::shared_ptr<AudioDataOutput> audioDataOutput_;
    std::shared_ptr<remote_camera::RemoteCameraSource> remoteCameraSource_;
    std::unique_ptr<ScreenCaptureManager> screenCaptureManager_;
    std::vector<dispatch::Subscription> subscriptions_;
    std::vector<dispatch::TimerHandle> rescans_;
    bool setUp_ = false;
    bool secondaryDisconnectedDuringRecording_ = false;
    // Choices refused while recording, applied when the take has ended.
    bool primaryPending_ = false;
    bool secondaryPending_ = false;
    bool audioPending_ = false;
    // A chosen device went while a take recorded: the lists are read again when it has ended.
    bool rescanAfterTake_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace glimra::capture
