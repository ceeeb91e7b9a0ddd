/*
 * Keeps the device lists, the chosen devices and their saved IDs in step with what is plugged in,
 * and has the sessions configured for each new choice. Device events, delayed re-scans and the end
 * of a take lead back to discoverDevices, which drops choices that are gone and then fills the
 * gaps. While a take records, discovery leaves the choices alone and flags note the postponed work
 * for reapplyDeviceChoices and finishDeferredSecondaryCleanup. Callbacks that arrive later check
 * alive_ before they touch the object. The screen service is made on first use and, like the phone
 * source, reports its changes through changeCount.
 */
#include "Glimra/capture/capture_device_setup.h"

#include <algorithm>
#include <set>

#include "Glimra/capture/capture_device_tests.h"
#include "Glimra/model/app_settings.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void logDeviceLine(const CaptureDevice& device, bool markPhoneScreens) {
    std::string line = "   - " + quoted(logSafe(device.localizedName)) +
                       " (type: " + std::string(describe(device.deviceType)) + ", id: " + logSafe(device.uniqueID) +
                       ")";
    if (markPhoneScreens && isIPhoneDevice(device))
        line += " [📱 SCREEN]";
    logPlainLine(line);
}

// Only the unique ID counts, and an empty choice matches nothing, not even another empty one.
bool sameDevice(const std::optional<CaptureDevice>& a, const std::optional<CaptureDevice>& b) {
    return a && b && a->uniqueID == b->uniqueID;
}

// Looks for the English and the Polish name of the Desk View camera.
bool isDeskView(const CaptureDevice& device) {
    return nameContainsEither(device, "desk view", "widok blatu");
}

}  // namespace

CaptureDeviceSetup::CaptureDeviceSetup(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      primarySession_(std::make_shared<CaptureSession>()),
      secondarySession_(std::make_shared<CaptureSession>()) {
    // Both movie outputs get the same serial queue, so the work they post to it runs one task at a
    // time.
    const auto delegateQueue = deps_.dispatcher.makeSerialQueue("Glimra.CaptureDelegateQueue");
    movieOutput_ = std::make_shared<MovieFileOutput>(delegateQueue);
    secondaryMovieOutput_ = std::make_shared<MovieFileOutput>(delegateQueue);
    primaryVideoDataOutput_ = std::make_shared<VideoDataOutput>();
    audioDataOutput_ = std::make_shared<AudioDataOutput>();
    std::weak_ptr<bool> alive = alive_;
    deps_.devices.setEventHandler([this, alive](const CaptureDeviceEvent& event) {
        // The event is copied into the task, which runs after this call has returned. The alive
        // check belongs inside the task, because the object may be destroyed while it waits in the
        // queue.
        deps_.dispatcher.mainQueue().async([this, alive, event] {
            if (alive.lock())
                handleDeviceEvent(event);
        });
    });
}

CaptureDeviceSetup::~CaptureDeviceSetup() {
    // The handler captures this, so it is replaced before anything else is taken down.
    deps_.devices.setEventHandler({});
    rescans_.clear();
    subscriptions_.clear();
    primarySession_->stopRunning();
    secondarySession_->stopRunning();
}

// ---- set-up and discovery

void CaptureDeviceSetup::setupCapture() {
    std::weak_ptr<bool> alive = alive_;
    // The delayed scans catch devices that were not listed at the first discovery. Unlike a plain
    // discoverDevices call, they may also choose a phone screen as secondary. The outer lambda
    // captures by reference and is called only before this method returns; the timer callback
    // holds its own copy of alive.
    const auto scheduleRescans = [&] {
        for (const auto delay : {kFirstRescan, kSecondRescan})
            rescans_.push_back(deps_.dispatcher.scheduleOnce(delay, deps_.dispatcher.mainQueue(), [this, alive] {
                if (alive.lock())
                    rescanDevices();
            }));
    };
    if (setUp_) {
        // The window calls this at every appearance: the sessions and the phone source stay.
        discoverDevices();
        scheduleRescans();
        return;
    }
    // From here on a further call takes the short path above, so this method builds and starts the
    // sessions once.
    setUp_ = true;
    // Discovery may already choose devices, and the setters then configure the camera and
    // microphone inputs. That work therefore runs before the two session set-ups below.
    discoverDevices();
    configurePrimarySession();
    configureSecondarySession();
    startCaptureSessions();
    // The phone source is made in a posted task, so setupCapture returns without waiting for it.
    // remoteCameraSource() is null until then, and stays null when the factory is missing or
    // returns null.
    deps_.dispatcher.mainQueue().async([this, alive] {
        if (!alive.lock() || !deps_.makeRemoteCameraSource)
            return;
        remoteCameraSource_ = deps_.makeRemoteCameraSource();
        if (!remoteCameraSource_)
            return;
        // The backup handler and the subscriptions are in place before start() at the end, so
        // nothing the source reports early on is missed.
        remoteCameraSource_->setOnBackupReceived(
            [this, alive](const std::string& path, const std::optional<std::string>& sessionID) {
                if (alive.lock() && deps_.handleRemoteBackupFile)
                    deps_.handleRemoteBackupFile(path, sessionID);
            });
        // The new value is ignored: moving the count is enough to make observers redraw. The
        // generic parameter lets one handler serve published values of different types.
        const auto bump = [this, alive](const auto&) {
            if (alive.lock())
                changeCount.set(changeCount.value() + 1);
        };
        subscriptions_.push_back(remoteCameraSource_->isActive().subscribe(bump));
        subscriptions_.push_back(remoteCameraSource_->connectionState().subscribe(bump));
        subscriptions_.push_back(remoteCameraSource_->hasSignal().subscribe(bump));
        remoteCameraSource_->start();
    });
    deps_.dispatcher.mainQueue().async([this, alive] {
        if (alive.lock())
            refreshScreenCaptureSources();
    });
    scheduleRescans();
}

// Discovery goes first, so a saved secondary is restored before a phone screen can take the empty
// place.
void CaptureDeviceSetup::rescanDevices() {
    discoverDevices();
    autoSelectIPhoneScreen();
}

void CaptureDeviceSetup::discoverDevices() {
    std::vector<CaptureDevice> video;
    std::set<std::string> seen;
    // A device listed twice under one ID is kept once, at its first position.
    for (auto& device : deps_.devices.videoDevices())
        if (seen.insert(device.uniqueID).second)
            video.push_back(std::move(device));
    logPlainLine("📹 Discovered " + std::to_string(video.size()) + " video devices:");
    for (const auto& device : video)
        logDeviceLine(device, true);
    // Both lists are published before the choices are checked, because the checks below and
    // restoreChoices read them from here.
    videoDevices.set(video);
    audioDevices.set(deps_.devices.audioDevices());

    // While a take records no choice changes: a camera or microphone that went stays chosen (its
    // track fails by itself, the movie file ending with the reason), no other device takes its
    // place and the saved choices stay. The lists are read again when the take has ended.
    if (deps_.isRecording && deps_.isRecording()) {
        // reapplyDeviceChoices finds this flag after the take and runs discovery again.
        rescanAfterTake_ = true;
    } else {
        // Drop vanished choices.
        const auto listed = [](const std::vector<CaptureDevice>& list, const CaptureDevice& device) {
            return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.uniqueID == device.uniqueID; });
        };
        // Clearing through the setter empties the saved ID as well, so restoreChoices then picks a
        // camera by preference and does not wait for the lost one.
        if (primaryVideoDevice.value() && !listed(videoDevices.value(), *primaryVideoDevice.value()))
            setPrimaryVideoDevice(std::nullopt);
        // A secondary lost during a take stays until the take's files have finished.
        if (const auto& secondary = secondaryVideoDevice.value();
            secondary && !secondaryDisconnectedDuringRecording_ &&
            (!listed(videoDevices.value(), *secondary) || sameDevice(secondary, primaryVideoDevice.value())))
            setSecondaryVideoDevice(std::nullopt);
        if (audioDevice.value() && !listed(audioDevices.value(), *audioDevice.value()))
            useAudioDevice(std::nullopt);
        // Restoring comes last, so that it fills whatever the checks above have emptied.
        restoreChoices();
    }

    std::vector<std::string> screens;
    for (const auto& device : videoDevices.value())
        if (isIPhoneDevice(device))
            screens.push_back(quoted(logSafe(device.localizedName)));
    if (!screens.empty()) {
        std::string list;
        for (const auto& name : screens)
            list += (list.empty() ? "" : ", ") + name;
        logPlainLine("📱 iPhone screen capture devices found: [" + list + "]");
    }
}

// Fills the empty camera roles, then settles the microphone. The primary goes first, because a
// saved secondary is passed over when the primary is already that device. A primary without a
// usable saved ID falls back to preferredPrimaryDevice, whereas a secondary stays empty here until
// its saved device is listed.
void CaptureDeviceSetup::restoreChoices() {
    const auto& settings = deps_.settings;
    if (!primaryVideoDevice.value()) {
        std::optional<CaptureDevice> restored;
        // A saved ID that belongs to a phone screen is passed over, and the order of preference
        // decides instead.
        if (const auto& saved = settings.lastPrimaryDeviceUID().value())
            for (const auto& device : videoDevices.value())
                if (device.uniqueID == *saved && !isIPhoneDevice(device)) {
                    restored = device;
                    break;
                }
        if (restored) {
            setPrimaryVideoDevice(restored);
            logPlainLine("📹 Restored last primary device: " + logSafe(restored->localizedName));
        } else {
            setPrimaryVideoDevice(preferredPrimaryDevice());
        }
    }
    if (!secondaryVideoDevice.value() && settings.lastSecondaryDeviceUID().value()) {
        // This is a copy because setSecondaryVideoDevice writes the same setting inside the loop.
        const std::string saved = *settings.lastSecondaryDeviceUID().value();
        for (const auto& device : videoDevices.value())
            if (device.uniqueID == saved && !sameDevice(device, primaryVideoDevice.value())) {
                setSecondaryVideoDevice(device);
                logPlainLine("📹 Restored last secondary device: " + logSafe(device.localizedName));
                break;
            }
    }
    restoreAudioChoice();
}

void CaptureDeviceSetup::restoreAudioChoice() {
    const std::optional<std::string> saved = deps_.settings.lastAudioDeviceUID().value();
    std::optional<CaptureDevice> restored;
    if (saved)
        for (const auto& device : audioDevices.value())
            if (device.uniqueID == *saved)
                restored = device;
    if (restored) {
        // Discovery runs often, so a microphone already in use is left alone and its input is not
        // configured again.
        if (!sameDevice(audioDevice.value(), restored)) {
            useAudioDevice(restored);
            logPlainLine("🎙️ Restored last audio device: " + logSafe(restored->localizedName));
        }
        return;
    }
    if (audioDevice.value())
        return;
    // Nothing saved: the default becomes the choice. A saved one that is not there stays saved.
    if (saved) {
        useAudioDevice(deps_.devices.defaultAudioDevice());
    } else {
        setAudioDevice(deps_.devices.defaultAudioDevice());
    }
}

// Returns the entry from the latest scan, so callers test its current name and type and not those
// of the device they passed in.
std::optional<CaptureDevice> CaptureDeviceSetup::knownVideoDevice(const std::optional<CaptureDevice>& device) const {
    if (!device)
        return std::nullopt;
    for (const auto& known : videoDevices.value())
        if (known.uniqueID == device->uniqueID)
            return known;
    return std::nullopt;
}

// The system's preferred camera wins if it is listed and is neither a Desk View camera nor a phone
// screen. Otherwise each rule of the ladder is tried on the whole list before the next one, so an
// earlier rule beats an earlier place in the list. The last rule accepts any device, so the result
// is empty only for an empty list.
std::optional<CaptureDevice> CaptureDeviceSetup::preferredPrimaryDevice() const {
    const auto& devices = videoDevices.value();
    if (const auto preferred = knownVideoDevice(deps_.devices.userPreferredCamera());
        preferred && !isDeskView(*preferred) && !isIPhoneDevice(*preferred))
        return preferred;
    const auto phoneNamed = [](const CaptureDevice& d) {
        return nameContainsEither(d, "iphone", "ipad") && !isDeskView(d) && !isIPhoneDevice(d);
    };
    // The rules run from strict to loose. With "built-in camera" listed first and "iphone camera"
    // second, the first rule takes the second device, provided isIPhoneDevice does not count it as
    // a phone screen. A phone camera with "screen" or "ekran" in its name has its turn only when
    // no other phone camera is listed.
    const std::function<bool(const CaptureDevice&)> ladder[] = {
        [&](const CaptureDevice& d) { return phoneNamed(d) && !nameContainsEither(d, "screen", "ekran"); },
        [&](const CaptureDevice& d) {
            const std::string name = trimmedLowercaseName(d);
            return phoneNamed(d) && name != "iphone" && name != "ipad";
        },
        phoneNamed,
        [](const CaptureDevice& d) { return !isIPhoneDevice(d); },
        [](const CaptureDevice&) { return true; },
    };
    for (const auto& rule : ladder)
        for (const auto& device : devices)
            if (rule(device))
                return device;
    return std::nullopt;
}

void CaptureDeviceSetup::autoSelectIPhoneScreen() {
    if (secondaryVideoDevice.value())
        return;
    // The first phone screen that is not already the primary is taken. The choice goes through the
    // setter, so it is saved and can be restored like one made by the user.
    for (const auto& device : videoDevices.value())
        if (isIPhoneDevice(device) && !sameDevice(device, primaryVideoDevice.value())) {
            logPlainLine("📱 Auto-selecting iPhone screen as secondary: " + logSafe(device.localizedName));
            setSecondaryVideoDevice(device);
            return;
        }
}

// ---- device events

void CaptureDeviceSetup::handleDeviceEvent(const CaptureDeviceEvent& event) {
    // Any kind of event other than connected is handled as a disconnection.
    if (event.kind == CaptureDeviceEvent::Kind::connected)
        rescanDevices();
    else
        handleDeviceDisconnected(event.device);
}

// Clears the camera roles the device held, or just marks them while a take records, and then reads
// the lists again. An audio device, or an event that names no device, goes straight to discovery,
// which finds out by itself what is gone.
void CaptureDeviceSetup::handleDeviceDisconnected(const std::optional<CaptureDevice>& device) {
    if (device && device->mediaType != CaptureMediaType::audio) {
        if (sameDevice(primaryVideoDevice.value(), device)) {
            if (deps_.isRecording && deps_.isRecording()) {
                logPlainLine("⚠️ Primary device disconnected during recording — the take ends with its track");
                // The lost camera stays chosen until reapplyDeviceChoices runs discovery, which
                // drops it if it is still not listed.
                rescanAfterTake_ = true;
            } else {
                setPrimaryVideoDevice(std::nullopt);
            }
        }
        if (sameDevice(secondaryVideoDevice.value(), device)) {
            if (deps_.isRecording && deps_.isRecording()) {
                logPlainLine(
                    "⚠️ Secondary device disconnected during recording — deferring cleanup until recording "
                    "stops");
                // While this flag is set, discoverDevices keeps the secondary even after recording
                // has ended.
                secondaryDisconnectedDuringRecording_ = true;
            } else {
                setSecondaryVideoDevice(std::nullopt);
            }
        }
    }
    discoverDevices();
}

void CaptureDeviceSetup::finishDeferredSecondaryCleanup() {
    // The flag is read and cleared in one step, so a repeated call does nothing and a secondary
    // chosen after the clean-up is left alone.
    if (!std::exchange(secondaryDisconnectedDuringRecording_, false))
        return;
    setSecondaryVideoDevice(std::nullopt);
}

// ---- choices

void CaptureDeviceSetup::setPrimaryVideoDevice(std::optional<CaptureDevice> device) {
    // The choice is stored first because configurePrimaryCamera takes no argument and has to find
    // the device in the published state.
    primaryVideoDevice.set(device);
    configurePrimaryCamera();
    // Clearing the choice empties the saved ID but leaves the system's preferred camera as it was.
    if (device)
        deps_.devices.setUserPreferredCamera(*device);
    deps_.settings.setLastPrimaryDeviceUID(device ? std::optional(device->uniqueID) : std::nullopt);
}

void CaptureDeviceSetup::setSecondaryVideoDevice(std::optional<CaptureDevice> device) {
    secondaryVideoDevice.set(device);
    configureSecondaryVideo();
    deps_.settings.setLastSecondaryDeviceUID(device ? std::optional(device->uniqueID) : std::nullopt);
}

void CaptureDeviceSetup::setAudioDevice(std::optional<CaptureDevice> device) {
    useAudioDevice(device);
    deps_.settings.setLastAudioDeviceUID(device ? std::optional(device->uniqueID) : std::nullopt);
}

void CaptureDeviceSetup::useAudioDevice(std::optional<CaptureDevice> device) {
    audioDevice.set(std::move(device));
    configureAudioInput();
}

// Each flag is cleared before its work runs, so work that has to be put off again can set it anew.
// The scan comes last and so checks the choices after the refused ones have been applied. It does
// not drop a secondary marked as lost during the take; finishDeferredSecondaryCleanup does that.
void CaptureDeviceSetup::reapplyDeviceChoices() {
    if (std::exchange(primaryPending_, false))
        configurePrimaryCamera();
    if (std::exchange(secondaryPending_, false))
        configureSecondaryVideo();
    if (std::exchange(audioPending_, false))
        configureAudioInput();
    if (std::exchange(rescanAfterTake_, false))
        discoverDevices();
}

// ---- screen service

ScreenCaptureManager& CaptureDeviceSetup::ensureScreenCaptureManager() {
    // Later calls return here, so the settings are copied in and the subscriptions added just
    // once.
    if (screenCaptureManager_)
        return *screenCaptureManager_;
    auto platform = deps_.screenPlatform ? deps_.screenPlatform : makeX11ScreenCapturePlatform();
    screenCaptureManager_ = std::make_unique<ScreenCaptureManager>(deps_.dispatcher, std::move(platform));
    auto& manager = *screenCaptureManager_;
    manager.showCursor.set(deps_.settings.screenShowCursor().value());
    manager.captureAudio.set(deps_.settings.screenCaptureAudio().value());
    const std::string& mode = deps_.settings.screenCaptureMode().value();
    // Any text other than these two leaves the manager in the mode it started with.
    if (mode == "Display")
        manager.captureMode.set(ScreenCaptureManager::CaptureMode::display);
    else if (mode == "Window")
        manager.captureMode.set(ScreenCaptureManager::CaptureMode::window);
    std::weak_ptr<bool> alive = alive_;
    // This is the same counter the phone source moves, so observers need to watch only one value
    // for both.
    const auto bump = [this, alive](const auto&) {
        if (alive.lock())
            changeCount.set(changeCount.value() + 1);
    };
    subscriptions_.push_back(manager.hasPermission.subscribe(bump));
    subscriptions_.push_back(manager.availableDisplays.subscribe(bump));
    subscriptions_.push_back(manager.selectedSource.subscribe(bump));
    subscriptions_.push_back(manager.isCapturing.subscribe(bump));
    return manager;
}

void CaptureDeviceSetup::refreshScreenCaptureSources(std::function<void()> done) {
    checkScreenAccess(&ScreenCaptureManager::checkPermission, std::move(done));
}

void CaptureDeviceSetup::requestScreenCapturePermission(std::function<void()> done) {
    checkScreenAccess(&ScreenCaptureManager::requestPermission, std::move(done));
}

void CaptureDeviceSetup::chooseScreenInSystemPicker(std::function<void()> done) {
    checkScreenAccess(&ScreenCaptureManager::chooseInSystemPicker, std::move(done));
}

// The shared path of the three calls above, which differ only in the manager method they pass in.
// On completion the permission is published before done runs, so done can already read the new
// screenCaptureEnabled. If this object is gone by then, done is not called.
void CaptureDeviceSetup::checkScreenAccess(void (ScreenCaptureManager::*check)(ScreenCaptureManager::Done),
                                           std::function<void()> done) {
    auto& manager = ensureScreenCaptureManager();
    std::weak_ptr<bool> alive = alive_;
    (manager.*check)([this, alive, done = std::move(done)] {
        if (!alive.lock())
            return;
        screenCaptureEnabled.set(screenCaptureManager_->hasPermission.value());
        if (done)
            done();
    });
}

// The object is handed to the change when the task runs, so callers need not capture this and the
// alive check sits in one place.
void CaptureDeviceSetup::onMain(std::function<void(CaptureDeviceSetup&)> change) {
    std::weak_ptr<bool> alive = alive_;
    deps_.dispatcher.mainQueue().async([this, alive, change = std::move(change)] {
        if (alive.lock())
            change(*this);
    });
}

void CaptureDeviceSetup::setError(std::string message) {
    // The message is posted and not set at once, so it takes its turn among the other changes sent
    // through onMain.
    onMain([message = std::move(message)](CaptureDeviceSetup& setup) { setup.errorMessage.set(message); });
}

}  // namespace glimra::capture
