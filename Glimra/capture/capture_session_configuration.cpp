// The capture sessions of CaptureDeviceSetup: their presets and outputs, and the inputs of the
// chosen devices.

#include "Glimra/capture/capture_device_setup.h"
#include "Glimra/capture/capture_device_tests.h"
#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

SessionPreset presetForQuality(model::VideoQuality quality) {
    switch (quality) {
        case model::VideoQuality::hd720:
            return SessionPreset::hd1280x720;
        case model::VideoQuality::hd1080:
            return SessionPreset::hd1920x1080;
        case model::VideoQuality::uhd4k:
            return SessionPreset::hd4K3840x2160;
    }
    // Reached by a value that has no case above, so that the function returns a usable preset for
    // it as well.
    return SessionPreset::high;
}

// One begin/commit pair, committed however the block ends.
struct Configuration {
    // Held by reference, so the session must outlive the block that configures it.
    CaptureSession& session;
    explicit Configuration(CaptureSession& s) : session(s) { session.beginConfiguration(); }
    ~Configuration() { session.commitConfiguration(); }
};

}  // namespace

// The order of the candidates is the order of preference, and the search ends at the first one the
// session accepts. When it accepts none, the session keeps the preset it had and nothing is
// logged.
void CaptureDeviceSetup::setFirstAcceptedPreset(CaptureSession& session, const std::vector<SessionPreset>& candidates,
                                                const std::string& logPrefix) {
    for (const auto preset : candidates)
        if (session.canSetSessionPreset(preset)) {
            session.setSessionPreset(preset);
            logPlainLine(logPrefix + std::string(presetName(preset)));
            return;
        }
}

void CaptureDeviceSetup::configurePrimarySession() {
    // Lives to the end of the method, so the preset and the outputs below are committed together.
    const Configuration configuration(*primarySession_);
    // The preset of the chosen quality comes first and the general ones are fallbacks: for hd1080
    // the order tried is hd1920x1080, high, medium, low.
    setFirstAcceptedPreset(*primarySession_,
                           {presetForQuality(deps_.settings.quality().value()), SessionPreset::high,
                            SessionPreset::medium, SessionPreset::low},
                           "📹 Primary session using preset: ");
    // Each output is tested on its own, so one that the session refuses does not keep the others
    // out.
    if (primarySession_->canAddOutput(*movieOutput_))
        primarySession_->addOutput(movieOutput_);
    primaryVideoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
    if (primarySession_->canAddOutput(*primaryVideoDataOutput_))
        primarySession_->addOutput(primaryVideoDataOutput_);
    if (primarySession_->canAddOutput(*audioDataOutput_))
        primarySession_->addOutput(audioDataOutput_);
}

void CaptureDeviceSetup::configureSecondarySession() {
    const Configuration configuration(*secondarySession_);
    // A starting preset only: configureSecondaryVideo() chooses again from its own lists once
    // there is a device.
    setFirstAcceptedPreset(*secondarySession_,
                           {presetForQuality(deps_.settings.quality().value()), SessionPreset::high,
                            SessionPreset::medium, SessionPreset::low},
                           "📹 Secondary session using preset: ");
    // Without a device the secondary session holds neither input nor output.
    if (secondaryVideoInput_ && secondarySession_->canAddOutput(*secondaryMovieOutput_))
        secondarySession_->addOutput(secondaryMovieOutput_);
}

void CaptureDeviceSetup::startCaptureSessions() {
    primarySession_->startRunning();
    secondarySession_->startRunning();
}

// Swaps the device of one role, camera or microphone, and returns true only when the new input is
// in the session. The members of `role` refer to fields of the set-up, so writing role.input or
// role.pending changes the set-up although `role` is const. The old input is removed before the
// new one is tried, so a failure leaves the role without an input.
bool CaptureDeviceSetup::configurePrimaryInput(const PrimaryInput& role) {
    // An unset isRecording counts as not recording. During a recording the session is left alone,
    // and the pending flag remembers that a change was asked for.
    if (deps_.isRecording && deps_.isRecording()) {
        role.pending = true;
        setError(role.refusal);
        return false;
    }
    role.pending = false;
    const Configuration configuration(*primarySession_);
    if (role.input) {
        primarySession_->removeInput(role.input);
        role.input.reset();
    }
    const auto& device = role.device.value();
    // Refers to the set-up's own flag. The closures capture this and not `role`, which belongs to
    // the caller and may be gone when they run.
    dispatch::Published<bool>& live = role.live;
    // No chosen device is a normal state, not an error: the old input is already out, and only the
    // flag is cleared.
    if (!device) {
        onMain([&live](CaptureDeviceSetup&) { live.set(false); });
        return false;
    }
    auto input = CaptureDeviceInput::make(*device);
    if (!input) {
        const std::string message = role.failure + input.error().message;
        onMain([&live, message](CaptureDeviceSetup& setup) {
            live.set(false);
            setup.errorMessage.set(message);
        });
        return false;
    }
    if (!primarySession_->canAddInput(**input))
        return false;
    primarySession_->addInput(*input);
    role.input = *input;
    onMain([&live](CaptureDeviceSetup&) { live.set(true); });
    return true;
}

void CaptureDeviceSetup::configurePrimaryCamera() {
    const PrimaryInput role{primaryVideoDevice,
                            primaryVideoInput_,
                            primaryPending_,
                            hasPrimaryVideo,
                            "Cannot change camera while recording",
                            "Failed to configure camera: "};
    // Success also proves that a device is set, because configurePrimaryInput() returns false
    // without one; reading its frame rate is valid only inside this branch.
    if (configurePrimaryInput(role))
        movieOutput_->setVideoFrameRate(primaryVideoDevice.value()->framesPerSecond);
}

// Rebuilds the secondary session for the chosen device in a fixed order: old input and output out,
// preset, new input, then the output with its frame rate and passthrough setting. A change during
// a recording is only marked as pending, as for the primary inputs.
void CaptureDeviceSetup::configureSecondaryVideo() {
    if (deps_.isRecording && deps_.isRecording()) {
        secondaryPending_ = true;
        setError("Cannot change iPhone screen source while recording");
        return;
    }
    secondaryPending_ = false;
    const Configuration configuration(*secondarySession_);
    if (secondaryVideoInput_) {
        secondarySession_->removeInput(secondaryVideoInput_);
        secondaryVideoInput_.reset();
    }
    // Taken out before the device is looked at, so each early return below leaves the session with
    // neither input nor movie output. It comes back only after the new input was accepted.
    secondarySession_->removeOutput(secondaryMovieOutput_);
    const auto& device = secondaryVideoDevice.value();
    // One device does not serve both roles: if the unique ID is that of the primary camera, the
    // secondary choice is treated like no choice.
    if (!device || (primaryVideoDevice.value() && primaryVideoDevice.value()->uniqueID == device->uniqueID)) {
        onMain([](CaptureDeviceSetup& setup) { setup.hasSecondaryVideo.set(false); });
        return;
    }
    logPlainLine("📹 Configuring secondary video: " + logSafe(device->localizedName));
    const bool phoneScreen = isIPhoneDevice(*device);
    if (phoneScreen)
        logPlainLine("   📱 Detected iOS Screen Capture device");
    // Wider than phoneScreen: a device named "iPhone Camera" is not a phone screen, whose name
    // must match exactly, but it still gets passthrough. The preset list and the error texts
    // depend on phoneScreen alone.
    const bool passthrough = phoneScreen || nameContainsEither(*device, "iphone", "ipad") ||
                             nameContainsEither(*device, "desk view", "widok blatu");
    // The user's quality setting plays no part here. Only a phone screen tries the photo preset,
    // and for other devices the fixed sizes matter only when both high and medium are refused.
    setFirstAcceptedPreset(
        *secondarySession_,
        phoneScreen ? std::vector{SessionPreset::photo, SessionPreset::high, SessionPreset::medium, SessionPreset::low}
                    : std::vector{SessionPreset::high, SessionPreset::medium, SessionPreset::hd1280x720,
                                  SessionPreset::hd1920x1080, SessionPreset::low},
        "   Using preset: ");
    auto input = CaptureDeviceInput::make(*device);
    if (!input) {
        const std::string description = input.error().message;
        logPlainLine("   ❌ Failed: " + logSafe(description));
        std::string sentence = description;  // the message goes on with a sentence of its own
        // Avoids a doubled full stop: "Device busy." becomes "iPhone capture failed: Device busy.
        // Try reconnecting the device."
        if (!sentence.empty() && sentence.back() == '.')
            sentence.pop_back();
        const std::string message = phoneScreen
                                        ? "iPhone capture failed: " + sentence + ". Try reconnecting the device."
                                        : "Failed to configure secondary camera: " + description;
        onMain([message](CaptureDeviceSetup& setup) {
            setup.hasSecondaryVideo.set(false);
            setup.errorMessage.set(message);
        });
        return;
    }
    if (!secondarySession_->canAddInput(**input)) {
        logPlainLine("   ⚠️ Cannot add input to session");
        // Only a phone screen puts a message before the user, as there is something to do on the
        // phone; for other devices the refusal shows in the log alone.
        onMain([phoneScreen](CaptureDeviceSetup& setup) {
            setup.hasSecondaryVideo.set(false);
            if (phoneScreen)
                setup.errorMessage.set(
                    "iPhone detected but cannot capture. The device may be locked or need to accept 'Trust This "
                    "Computer'.");
        });
        return;
    }
    secondarySession_->addInput(*input);
    secondaryVideoInput_ = *input;
    logPlainLine("   ✅ Input added successfully");
    if (!secondarySession_->canAddOutput(*secondaryMovieOutput_)) {
        logPlainLine("   ⚠️ Cannot add movie output");
        if (phoneScreen)
            setError("Cannot capture from iPhone. Make sure 'Trust This Computer' was accepted on the device.");
    } else {
        secondarySession_->addOutput(secondaryMovieOutput_);
        logPlainLine("   ✅ Movie output added");
        logPlainLine("   ✅ Video connection established");
        secondaryMovieOutput_->setVideoFrameRate(device->framesPerSecond);
        // The same output object serves one device after another, so passthrough is cleared first.
        // Without this a setting made for a phone would carry over to the next camera.
        secondaryMovieOutput_->setPassthrough(false);
        if (passthrough)
            enablePassthroughMode(*secondaryMovieOutput_);
    }
    onMain([](CaptureDeviceSetup& setup) { setup.hasSecondaryVideo.set(true); });
}

void CaptureDeviceSetup::configureAudioInput() {
    // The values follow the member order of PrimaryInput: device, input, pending flag, live flag,
    // then the texts for refusal and failure. The result is not used, since nothing more is set
    // after a microphone was added.
    configurePrimaryInput({audioDevice, audioInput_, audioPending_, hasAudio,
                           "Cannot change microphone while recording", "Failed to configure audio: "});
}

void CaptureDeviceSetup::enablePassthroughMode(MovieFileOutput& output) {
    output.setPassthrough(true);
    logPlainLine("   📱 Using passthrough mode for iOS screen capture");
}

}  // namespace glimra::capture
