/*
 * Keeps the published state of the Sources card in step with the engine, and forwards the card's
 * actions to the engine, the screen service, the phone source and the settings. A change in the
 * engine's count refreshes the phone source, re-targets the screen subscriptions and rebuilds the
 * rows; a change in the screen service goes through updateScreenState to the same rebuild. Rows
 * are derived from values already published, so those values must be set before updateRows runs.
 * The screen service and the phone source may both be absent, and actions that need them check
 * first.
 */
#include "Glimra/app/core/sources_section_model.h"

#include <algorithm>

#include "Glimra/capture/portal_screen_capture_platform.h"
#include "Glimra/remote_camera/remote_camera_source.h"

namespace glimra::app {

using capture::ScreenCaptureManager;

// The subscriptions capture this, so they are held as members and end with the model.
SourcesSectionModel::SourcesSectionModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
    subscriptions_.push_back(deps_.view.secondSourceMode.subscribe([this](Mode) { updateRows(); }));
    // The engine counts changes of its phone source and screen service.
    subscriptions_.push_back(deps_.engine.changeCount().subscribe([this](uint64_t) {
        // Set before updateRows, which decides on the phone row by reading this published value.
        remoteCamera.set(deps_.engine.remoteCameraSource());
        followScreenService();
        updateRows();
    }));
}

// Members are destroyed in reverse order of declaration: timers and subscriptions go first, while
// alive_, deps_ and the published values they use still exist.
SourcesSectionModel::~SourcesSectionModel() = default;

// ---- what the card shows

void SourcesSectionModel::followScreenService() {
    ScreenCaptureManager* manager = screen();
    // Many engine changes can leave the service as it was; comparing pointers avoids subscribing
    // again each time.
    if (manager == followed_)
        return;
    // Dropped before the new service is followed, so updates from the previous one no longer reach
    // this model.
    screenSubscriptions_.clear();
    followed_ = manager;
    if (manager) {
        const auto update = [this](const auto&) { updateScreenState(); };
        screenSubscriptions_.push_back(manager->hasPermission.subscribe(update));
        screenSubscriptions_.push_back(manager->needsRelaunchForPermissionChange.subscribe(update));
        screenSubscriptions_.push_back(manager->errorMessage.subscribe(update));
        screenSubscriptions_.push_back(manager->selectedSource.subscribe(update));
    }
    // Also runs when the service has gone, which resets screenState to its defaults and brings
    // back the permission row in screen mode.
    updateScreenState();
}

void SourcesSectionModel::updateScreenState() {
    // Starts from the defaults, so without a service exists stays false and no old error or
    // selection lingers.
    ScreenServiceState state;
    if (const ScreenCaptureManager* manager = screen()) {
        state.exists = true;
        state.hasPermission = manager->hasPermission.value();
        state.needsRelaunch = manager->needsRelaunchForPermissionChange.value();
        state.errorMessage = manager->errorMessage.value();
        state.hasSelectedSource = manager->selectedSource.value().has_value();
    }
    // Must come before updateRows, which reads screenState back; the other way round the rows
    // would lag one change behind.
    screenState.set(std::move(state));
    updateRows();
}

void SourcesSectionModel::updateRows() {
    rows.set(sourcesRows(remoteCameraSource() != nullptr, deps_.view.secondSourceMode.value(), screenState.value()));
}

void SourcesSectionModel::later(dispatch::Duration delay, std::function<void()> work) {
    // Clears out handles that are no longer active, so repeated calls do not grow the list without
    // end.
    std::erase_if(timers_, [](const dispatch::TimerHandle& timer) { return !timer.isActive(); });
    timers_.push_back(deps_.dispatcher.scheduleOnce(delay, deps_.dispatcher.mainQueue(),
                                                    [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
                                                        // The work captures a bare this, so it may run only
                                                        // while alive_ exists. Timer and destruction both
                                                        // belong to the main thread, so the model cannot
                                                        // vanish between this check and the work.
                                                        if (alive.lock())
                                                            work();
                                                    }));
}

// ---- cameras and microphone

void SourcesSectionModel::selectPrimaryCamera(const std::string& id) {
    // The identifier is looked up when the choice is made, so a device unplugged since the picker
    // was filled leaves the current camera in place.
    if (auto device = deviceWithID(deps_.engine.videoDevices().value(), id))
        deps_.engine.setPrimaryVideoDevice(std::move(device));
}

void SourcesSectionModel::selectSecondaryDevice(const std::string& id) {
    // Handled before the lookup: deviceWithID would normally find nothing for an empty identifier,
    // and the old second device would stay chosen.
    if (id.empty()) {
        deps_.engine.setSecondaryVideoDevice(std::nullopt);
        return;
    }
    if (auto device = deviceWithID(deps_.engine.videoDevices().value(), id))
        deps_.engine.setSecondaryVideoDevice(std::move(device));
}

void SourcesSectionModel::selectMicrophone(const std::string& id) {
    if (auto device = deviceWithID(deps_.engine.audioDevices().value(), id))
        deps_.engine.setAudioDevice(std::move(device));
}

void SourcesSectionModel::refreshDevices() {
    deps_.engine.captureSetup().discoverDevices();
}

void SourcesSectionModel::refreshSecondaryDevices() {
    deps_.engine.captureSetup().discoverDevices();
    deps_.engine.captureSetup().autoSelectIPhoneScreen();
}

void SourcesSectionModel::secondaryDeviceRowAppeared() {
    refreshDevices();
    // Discovery runs once at once and again after the delay, this time followed by the automatic
    // choice of a phone screen.
    later(kDeviceRescanDelay, [this] { refreshSecondaryDevices(); });
}

// ---- the second source

void SourcesSectionModel::selectSecondSourceMode(Mode mode) {
    // The subscription made in the constructor rebuilds the rows from this value.
    deps_.view.secondSourceMode.set(mode);
    model::AppSettings& settings = deps_.view.settings();
    if (mode == Mode::screen) {
        settings.setRecordingMode(model::RecordingMode::cameraPlusScreen);
        // The screen takes the place of the second device, so a device chosen earlier is cleared
        // before permission is requested.
        deps_.engine.setSecondaryVideoDevice(std::nullopt);
        deps_.engine.requestScreenCapturePermission();
        return;
    }
    // Both remaining modes are stored as cameraOnly, a second device included.
    settings.setRecordingMode(model::RecordingMode::cameraOnly);
    // Mode::device leaves the engine's second device untouched; it changes through
    // selectSecondaryDevice or the automatic choice.
    if (mode == Mode::none)
        deps_.engine.setSecondaryVideoDevice(std::nullopt);
}

void SourcesSectionModel::setCaptureMode(ScreenCaptureManager::CaptureMode mode) {
    ScreenCaptureManager* manager = screen();
    // Without a service the mode is neither applied nor stored, unlike the cursor and audio
    // options below.
    if (!manager)
        return;
    manager->captureMode.set(mode);
    deps_.view.settings().setScreenCaptureMode(mode == ScreenCaptureManager::CaptureMode::window ? "Window"
                                                                                                 : "Display");
}

void SourcesSectionModel::selectDisplay(uint32_t displayID) {
    ScreenCaptureManager* manager = screen();
    if (!manager)
        return;
    // The identifier is matched against the current list, so the source is built from up-to-date
    // display data; with no match the selection and mode stay as they are.
    for (const capture::DisplayInfo& display : manager->availableDisplays.value())
        if (display.displayID == displayID) {
            manager->selectedSource.set(capture::ScreenCaptureSource::display(display));
            manager->captureMode.set(ScreenCaptureManager::CaptureMode::display);
            return;
        }
}

void SourcesSectionModel::selectWindow(uint64_t windowID) {
    ScreenCaptureManager* manager = screen();
    if (!manager)
        return;
    for (const capture::WindowOption& option : manager->windowOptions())
        if (option.window.windowID == windowID) {
            // Choosing a window also switches the capture mode, so the two cannot disagree after a
            // pick; selectDisplay does the same for displays.
            manager->selectedSource.set(capture::ScreenCaptureSource::window(option.window));
            manager->captureMode.set(ScreenCaptureManager::CaptureMode::window);
            return;
        }
}

void SourcesSectionModel::refreshScreenContent() {
    if (ScreenCaptureManager* manager = screen())
        manager->refreshAvailableContent();
}

// ---- the screen warnings

void SourcesSectionModel::refreshScreenPermission() {
    deps_.engine.refreshScreenCaptureSources();
}

bool SourcesSectionModel::choosesScreenInSystemPicker() const {
    // An existing service answers for itself; before it is made, the kind of session decides, and
    // only Wayland gives true.
    if (const ScreenCaptureManager* manager = screen())
        return manager->choosesInSystemPicker();
    return capture::currentScreenSessionKind() == capture::ScreenSessionKind::wayland;
}

void SourcesSectionModel::openScreenRecordingSettings() {
    deps_.engine.captureSetup().ensureScreenCaptureManager().markNeedsRelaunch();
    // The opener is optional and its result is ignored: the follow-up permission check is
    // scheduled either way.
    if (deps_.openSettingsLink)
        (void)deps_.openSettingsLink(kScreenRecordingSettingsLink);
    later(kSettingsCheckDelay, [this] { refreshScreenPermission(); });
}

// ---- the screen options

void SourcesSectionModel::setShowCursor(bool show) {
    if (ScreenCaptureManager* manager = screen())
        manager->showCursor.set(show);
    // Stored even when there is no service to apply it to.
    deps_.view.settings().setScreenShowCursor(show);
}

void SourcesSectionModel::setCaptureAudio(bool capture) {
    if (ScreenCaptureManager* manager = screen())
        manager->captureAudio.set(capture);
    deps_.view.settings().setScreenCaptureAudio(capture);
}

// ---- the phone

void SourcesSectionModel::retryRemoteCamera() {
    if (const auto source = remoteCameraSource()) {
        // Stopped first and then started again on the same source object, without waiting for the
        // engine to supply a new one.
        source->stopRemoteCamera();
        source->start();
    }
}

void SourcesSectionModel::toggleOrientation() {
    // The target is the opposite of what the source reports at this moment, so a second call
    // before the report changes asks for the same orientation again.
    if (const auto source = remoteCameraSource())
        source->setOrientation(!source->isLandscape().value());
}

void SourcesSectionModel::toggleFocusLock() {
    if (const auto source = remoteCameraSource())
        source->setFocusMode(!source->isFocusLocked().value());
}

void SourcesSectionModel::focusAtCentre() {
    // Coordinates are fractions of the picture, so 0.5 and 0.5 mean its middle.
    if (const auto source = remoteCameraSource())
        source->focusAt(0.5, 0.5);
}

void SourcesSectionModel::setZoom(double factor) {
    // Passed on as given; the slider's bounds come from zoomSliderRange, not from here.
    if (const auto source = remoteCameraSource())
        source->setZoom(factor);
}

}  // namespace glimra::app
