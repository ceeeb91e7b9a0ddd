#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/capture/audio_power_level.h"
#include "platform/capture/capture_device.h"
#include "platform/capture/capture_outputs.h"
#include "platform/foundation/result.h"

namespace glimra::capture {

// A device opened for a session. Making one checks that the device is there; the session opens it
// when it runs.
class CaptureDeviceInput {
public:
    // Fails when the device is gone (its node or source no longer exists) or cannot be opened
    // by this build; the error's message is the description people read.
    static Result<std::shared_ptr<CaptureDeviceInput>> make(const CaptureDevice& device);
    const CaptureDevice& device() const { return device_; }

private:
    explicit CaptureDeviceInput(CaptureDevice device) : device_(std::move(device)) {}
    CaptureDevice device_;
};

// Takes pictures from one camera and sound from one microphone and hands them to its outputs: a
// movie file, a video data output and an audio data output. Every input runs a reading thread of
// its own while the session runs.
//
// Configuration changes are grouped between beginConfiguration() and commitConfiguration(); a
// running session restarts its inputs at the commit. Outside such a pair each change applies at once.
//
// Thread: everything from one thread (the main thread); isRunning() from any thread. Outputs are
// called on the reading threads.
class CaptureSession {
public:
    CaptureSession();
    ~CaptureSession();  // stops the inputs
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();

    // One camera and one microphone at most.
    bool canAddInput(const CaptureDeviceInput& input) const;
    void addInput(std::shared_ptr<CaptureDeviceInput> input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    // One output of each kind at most.
    bool canAddOutput(const CaptureOutput& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    // The picture shown live while the session runs: every camera picture goes to it on the video
    // reading thread, after the outputs. Setting it changes no configuration (the camera stays open);
    // an empty function ends the previews. The function must return quickly and hand the picture on.
    using PreviewOutput = std::function<void(const graphics::Frame&)>;
    void setPreviewOutput(PreviewOutput output);

    // A preset is accepted when the camera input lists its size (any preset without a camera).
    bool canSetSessionPreset(SessionPreset preset) const;
    void setSessionPreset(SessionPreset preset);
    SessionPreset sessionPreset() const;
    // The size the camera records at; empty without a camera.
    media::PixelSize videoSize() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // The levels of the sound input over its last 50 ms, measured while it runs; none without a
    // sound input or an output that takes sound, and before the first 50 ms were measured.
    std::optional<AudioPowerLevel> audioPowerLevel() const;
    // Pictures and sound blocks the inputs read since the session started, for diagnostics.
    int64_t videoFramesRead() const;
    // The last input that failed to open or ended early, for the log; empty when all went well.
    std::string lastInputError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::capture
