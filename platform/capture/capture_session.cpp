/*
 * Holds one camera, one microphone and a list of outputs, and gives each input a reader whose
 * callbacks pass its samples to the outputs. A change to inputs, outputs or preset ends in
 * Impl::changedConfiguration(), which notes it for the outermost commit or, on a running session,
 * replaces both readers at once. startRunning() builds the readers by the same path, so a stopped
 * session simply collects its configuration. The reading threads work on their own copy of the
 * output list; the level, the last error and the preview pass between threads under one mutex.
 */
#include "platform/capture/capture_session.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <unistd.h>

#include "platform/capture/capture_input_reader.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

// Any media type other than audio counts as video; this decides which of the two input slots a
// device takes.
bool isVideoDevice(const CaptureDevice& device) {
    return device.mediaType != CaptureMediaType::audio;
}

}  // namespace

Result<std::shared_ptr<CaptureDeviceInput>> CaptureDeviceInput::make(const CaptureDevice& device) {
    // A v4l2 node must be both readable and writable here, so one with read permission alone is
    // refused before the session tries to open it.
    if (device.inputFormat == "v4l2" && access(device.url.c_str(), R_OK | W_OK) != 0)
        return Error{"The camera \"" + device.localizedName + "\" is not connected or cannot be opened.", {}};
    const bool streamFile = device.inputFormat == "h264" || device.inputFormat == "mjpeg";
    // The error_code overloads return false for a missing path instead of throwing, so the code
    // itself need not be looked at.
    std::error_code unused;
    // A camera's stream file may also be a pipe that its pictures come through.
    if (streamFile && !std::filesystem::is_regular_file(device.url, unused) &&
        !std::filesystem::is_fifo(device.url, unused))
        return Error{"The camera \"" + device.localizedName + "\" is not connected or cannot be opened.", {}};
    if (device.inputFormat != "v4l2" && device.inputFormat != "pulse" && device.inputFormat != "lavfi" && !streamFile)
        return Error{"The device \"" + device.localizedName + "\" cannot be opened by this program.", {}};
    // In effect this is for pulse and lavfi: an empty path has already failed the access or file
    // checks above for the other formats.
    if (device.url.empty())
        return Error{"The device \"" + device.localizedName + "\" has no address to open.", {}};
    // The constructor is private, which std::make_shared could not call, hence the plain new.
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

struct CaptureSession::Impl {
    std::shared_ptr<CaptureDeviceInput> videoInput;
    std::shared_ptr<CaptureDeviceInput> audioInput;
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    SessionPreset preset = SessionPreset::high;
    // Counts nested beginConfiguration() calls; changes wait while it is above zero.
    int configurationDepth = 0;
    bool changed = false;
    std::atomic<bool> running{false};

    // The readers' callbacks point back into this Impl, so both readers must be gone before the
    // members below are destroyed.
    std::unique_ptr<detail::CaptureInputReader> videoReader;
    std::unique_ptr<detail::CaptureInputReader> audioReader;

    // Shared with the reading threads.
    mutable std::mutex mutex;
    std::optional<AudioPowerLevel> level;
    std::string lastError;
    std::atomic<int64_t> videoFramesRead{0};
    std::shared_ptr<const PreviewOutput> preview;  // under the mutex

    void deliverPreview(const graphics::Frame& image) const {
        std::shared_ptr<const PreviewOutput> target;
        {
            // The lock covers only copying the pointer. The preview then runs without the mutex,
            // so a slow one does not block the level or error calls, and the copy keeps it alive
            // if it is replaced meanwhile; the old function may thus still finish one picture
            // after setPreviewOutput() returned.
            const std::lock_guard lock(mutex);
            target = preview;
        }
        if (target)
            (*target)(image);
    }

    // Tries the chosen preset, then the high preset, then the first size the camera lists, and 640
    // by 480 when it lists none. The fallbacks matter because addInput() does not check the preset
    // against a new camera.
    media::PixelSize videoSize() const {
        if (!videoInput)
            return {};
        const auto& device = videoInput->device();
        if (auto size = presetSize(preset, device.frameSizes))
            return *size;
        if (auto size = presetSize(SessionPreset::high, device.frameSizes))
            return *size;
        return device.frameSizes.empty() ? media::PixelSize{640, 480} : device.frameSizes.front();
    }

    void changedConfiguration() {
        if (configurationDepth > 0) {
            changed = true;
            return;
        }
        if (running)
            restartReaders();
    }

    // The readers go first and the level is cleared after them, so that their last measurement
    // does not remain. The mutex is not held while they are destroyed, because their callbacks
    // lock it too.
    void stopReaders() {
        videoReader.reset();
        audioReader.reset();
        const std::lock_guard lock(mutex);
        level.reset();
    }

    void restartReaders() {
        stopReaders();
        // The callbacks capture this copy, so the configuring thread can change `outputs` while
        // they run. It also keeps a removed output alive until the readers that use it are
        // replaced.
        const auto targets = outputs;
        for (const auto& output : targets)
            if (auto* movie = dynamic_cast<MovieFileOutput*>(output.get()))
                movie->setExpectedTracks(videoInput != nullptr, audioInput != nullptr);
        // An input that fails or stops also ends a movie file under way: nothing more would come.
        const auto failed = [this, targets](const CaptureDevice& device) {
            const bool camera = isVideoDevice(device);
            return [this, targets, camera,
                    name = std::string(camera ? "The camera" : "The microphone") + " \"" + device.localizedName +
                           "\""](const std::string& message) {
                logMessage(LogCategory::warning, "Capture input: " + message);
                {
                    // Released before the movie output is told, so inputEnded() runs without the
                    // session's mutex.
                    const std::lock_guard lock(mutex);
                    lastError = message;
                }
                for (const auto& output : targets)
                    if (auto* movie = dynamic_cast<MovieFileOutput*>(output.get()))
                        movie->inputEnded(name + " failed: " + message, camera);
            };
        };
        if (videoInput) {
            detail::ReaderSinks sinks;
            sinks.video = [this, targets](const VideoSampleBuffer& sample) {
                ++videoFramesRead;
                for (const auto& output : targets)
                    output->deliverVideo(sample);
                deliverPreview(sample.image);
            };
            sinks.failed = failed(videoInput->device());
            // Asked once per reader start: an output that changes its answer later has no effect
            // until the readers are restarted.
            if (std::any_of(targets.begin(), targets.end(), [](const auto& o) { return o->wantsCompressedVideo(); })) {
                sinks.packet = [targets](const media::EncodedVideoPacket& packet) {
                    for (const auto& output : targets)
                        output->deliverVideoPacket(packet);
                };
            }
            videoReader =
                std::make_unique<detail::CaptureInputReader>(videoInput->device(), videoSize(), std::move(sinks));
        }
        if (audioInput) {
            detail::ReaderSinks sinks;
            sinks.audio = [targets](const float* samples, int frames, int rate, int channels, const MediaTime& time) {
                for (const auto& output : targets)
                    output->deliverAudio(samples, frames, rate, channels, time);
            };
            sinks.level = [this](const AudioPowerLevel& measured) {
                const std::lock_guard lock(mutex);
                level = measured;
            };
            sinks.failed = failed(audioInput->device());
            audioReader = std::make_unique<detail::CaptureInputReader>(audioInput->device(), media::PixelSize{},
                                                                       std::move(sinks));
        }
    }
};

CaptureSession::CaptureSession() : impl_(std::make_unique<Impl>()) {}

// Without this call the members would be destroyed in reverse order, taking the mutex and the
// level away while the readers could still use them.
CaptureSession::~CaptureSession() {
    impl_->stopReaders();
}

void CaptureSession::beginConfiguration() {
    ++impl_->configurationDepth;
}

void CaptureSession::commitConfiguration() {
    if (impl_->configurationDepth == 0)
        return;
    // The depth drops first, so that changedConfiguration() sees zero and acts. For two nested
    // begins and one addInput(), the first commit goes from 2 to 1 and leaves `changed` set; the
    // second reaches 0, clears it and restarts the readers once.
    if (--impl_->configurationDepth == 0 && std::exchange(impl_->changed, false))
        impl_->changedConfiguration();
}

bool CaptureSession::canAddInput(const CaptureDeviceInput& input) const {
    return isVideoDevice(input.device()) ? impl_->videoInput == nullptr : impl_->audioInput == nullptr;
}

// A null input or a taken slot is ignored without an error, so callers that need to know ask
// canAddInput() first. std::move only makes a reference here, so the device can still be read to
// pick the slot.
void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
    if (!input || !canAddInput(*input))
        return;
    (isVideoDevice(input->device()) ? impl_->videoInput : impl_->audioInput) = std::move(input);
    impl_->changedConfiguration();
}

// Compares pointers, not devices: another input made for the same device removes nothing and
// causes no restart.
void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (input == nullptr)
        return;
    if (impl_->videoInput == input)
        impl_->videoInput.reset();
    else if (impl_->audioInput == input)
        impl_->audioInput.reset();
    else
        return;
    impl_->changedConfiguration();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    if (impl_->videoInput)
        inputs.push_back(impl_->videoInput);
    if (impl_->audioInput)
        inputs.push_back(impl_->audioInput);
    return inputs;
}

bool CaptureSession::canAddOutput(const CaptureOutput& output) const {
    return std::none_of(impl_->outputs.begin(), impl_->outputs.end(),
                        [&](const auto& existing) { return existing->kind() == output.kind(); });
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
    if (!output || !canAddOutput(*output))
        return;
    impl_->outputs.push_back(std::move(output));
    impl_->changedConfiguration();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    const auto found = std::find(impl_->outputs.begin(), impl_->outputs.end(), output);
    if (found == impl_->outputs.end())
        return;
    impl_->outputs.erase(found);
    impl_->changedConfiguration();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    return impl_->outputs;
}

void CaptureSession::setPreviewOutput(PreviewOutput output) {
    // An empty function becomes a null pointer, the one thing deliverPreview() has to test.
    auto next = output ? std::make_shared<const PreviewOutput>(std::move(output)) : nullptr;
    const std::lock_guard lock(impl_->mutex);
    impl_->preview = std::move(next);
}

bool CaptureSession::canSetSessionPreset(SessionPreset preset) const {
    return !impl_->videoInput || presetSize(preset, impl_->videoInput->device().frameSizes).has_value();
}

void CaptureSession::setSessionPreset(SessionPreset preset) {
    // Setting the current preset again returns early, which spares a running session a restart of
    // its inputs.
    if (!canSetSessionPreset(preset) || preset == impl_->preset)
        return;
    impl_->preset = preset;
    impl_->changedConfiguration();
}

SessionPreset CaptureSession::sessionPreset() const {
    return impl_->preset;
}

media::PixelSize CaptureSession::videoSize() const {
    return impl_->videoSize();
}

void CaptureSession::startRunning() {
    if (impl_->running)
        return;
    impl_->running = true;
    // The readers are about to start with the present configuration, so changes noted so far need
    // no second restart at a later commit.
    impl_->changed = false;
    // Reset here and not in restartReaders(), so the count carries on through configuration
    // changes.
    impl_->videoFramesRead = 0;
    impl_->restartReaders();
}

void CaptureSession::stopRunning() {
    if (!impl_->running)
        return;
    impl_->running = false;
    impl_->stopReaders();
}

bool CaptureSession::isRunning() const {
    return impl_->running;
}

std::optional<AudioPowerLevel> CaptureSession::audioPowerLevel() const {
    if (!impl_->running || !impl_->audioInput)
        return std::nullopt;
    if (std::none_of(impl_->outputs.begin(), impl_->outputs.end(), [](const auto& o) { return o->carriesAudio(); }))
        return std::nullopt;
    const std::lock_guard lock(impl_->mutex);
    return impl_->level;
}

int64_t CaptureSession::videoFramesRead() const {
    return impl_->videoFramesRead;
}

std::string CaptureSession::lastInputError() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

}  // namespace glimra::capture
