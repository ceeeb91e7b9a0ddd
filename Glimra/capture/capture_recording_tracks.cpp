/*
 * Carries out the recording interface mostly by forwarding each call to the part of the capture
 * set-up that does the work, looked up again at the time of the call. What is kept here between
 * calls is the phone camera's take writer and the recorder of cursor events, which lives from
 * startCursorEvents() to stopCursorEvents(). The setters of screen handlers do nothing without a
 * screen manager, whereas starting and stopping a screen capture use the manager directly and so
 * need hasScreenService() to be true. The free functions at the end copy a file by way of a
 * temporary neighbour and log how a video track is turned.
 */
#include "Glimra/capture/capture_recording_tracks.h"

#include <cmath>

#include "Glimra/capture/continuity_clip_processing.h"
#include "Glimra/capture/cursor_event_recorder.h"
#include "Glimra/capture/file_removal.h"
#include "Glimra/capture/log_numbers.h"
#include "Glimra/capture/take_file_probes.h"
#include "platform/foundation/log.h"
#include "platform/foundation/uuid.h"
#include "platform/media/asset_probe.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using Camera = RecordingTracks::Camera;

// Said once a take where no input of other programs can be heard (a Wayland session).
constexpr const char* kNoClicksAndKeysLogLine =
    "clicks, keys and scrolls are not recorded in this session; the take has no cursor events";

// The main display when nothing is chosen and the display list is empty.
constexpr model::Rect kFallbackCaptureRect{{0, 0}, {1920, 1080}};

std::string sizeText(double width, double height) {
    return "(" + plainDouble(width, 6) + ", " + plainDouble(height, 6) + ")";
}

class CaptureRecordingTracks final : public RecordingTracks {
public:
    // The audio data output is read from the set-up once, here, and handed to the take writer; the
    // other parts are asked for at each call.
    CaptureRecordingTracks(dispatch::Dispatcher& dispatcher, CaptureDeviceSetup& setup, RemoteCameraTakeEngine& engine)
        : setup_(setup), writer_(dispatcher, engine, setup.audioDataOutput()) {}

    Status startMovieRecording(Camera camera, const fs::path& file, MovieFileOutput::Delegate delegate) override {
        return output(camera).startRecording(file.string(), std::move(delegate));
    }
    void stopMovieRecording(Camera camera) override { output(camera).stopRecording(); }
    bool isMovieRecording(Camera camera) const override { return output(camera).isRecording(); }

    bool isSecondarySessionRunning() const override { return setup_.secondarySession()->isRunning(); }
    void startSecondarySession() override { setup_.secondarySession()->startRunning(); }
    // Derives the connection from what the session holds now, not from stored state. It exists
    // when there is a non-audio input as well as the secondary movie output; the second field also
    // needs the session to run. A session with only a microphone therefore reports no connection.
    VideoConnection secondaryConnection() const override {
        const auto& session = *setup_.secondarySession();
        bool hasCamera = false, hasOutput = false;
        for (const auto& input : session.inputs())
            hasCamera = hasCamera || input->device().mediaType != CaptureMediaType::audio;
        // Compares pointers, so another output in the same session does not count.
        for (const auto& output : session.outputs())
            hasOutput = hasOutput || output == setup_.secondaryMovieOutput();
        const bool exists = hasCamera && hasOutput;
        return {exists, exists && session.isRunning(), exists};
    }
    // Only starts the session. It adds no input or output, so secondaryConnection() can still
    // report that no connection exists afterwards.
    void enableSecondaryConnection() override {
        if (!setup_.secondarySession()->isRunning())
            setup_.secondarySession()->startRunning();
    }
    void enableSecondaryPassthrough() override {
        setup_.secondaryMovieOutput()->setPassthrough(true);
        logPlainLine("   📱 Using passthrough mode for iOS screen capture");
    }

    void startRemoteCameraRecording(const fs::path& file,
                                    const std::shared_ptr<remote_camera::RemoteCameraSource>& source,
                                    const remote_camera::FrameSize& resolution, model::ExportFormat format) override {
        writer_.startRemoteCameraRecording(file, source, resolution, format);
    }
    void stopRemoteCameraRecording() override { writer_.stopRemoteCameraRecording(); }
    void cancelRemoteCameraRecording() override { writer_.cancelRemoteCameraRecording(); }
    // Without a phone camera source the request is dropped and nothing is reported to the caller.
    void stopLocalBackup(const std::string& sessionID) override {
        if (const auto source = setup_.remoteCameraSource())
            source->stopLocalBackup(sessionID);
    }
    void deleteLocalBackup(const std::string& sessionID) override {
        if (const auto source = setup_.remoteCameraSource())
            source->deleteLocalBackup(sessionID);
    }

    bool hasScreenService() const override { return setup_.screenCaptureManager() != nullptr; }
    // Valid only while hasScreenService() is true, since the manager pointer is used directly.
    void startScreenCapture(const fs::path& file, model::VideoQuality quality,
                            std::function<void(Instant)> onFirstFrame,
                            std::function<void(Status)> completion) override {
        setup_.screenCaptureManager()->startCapture(file.string(), quality, std::move(onFirstFrame),
                                                    std::move(completion));
    }
    // Replaces the handler set before. Without a screen manager the new handler is simply dropped,
    // so it has to be set again if a manager appears later.
    void setScreenStreamEndHandler(std::function<void(const std::string&)> handler) override {
        if (ScreenCaptureManager* manager = setup_.screenCaptureManager())
            manager->onStreamEnded = std::move(handler);
    }
    void setScreenFileFailureHandler(std::function<void(const std::string&)> handler) override {
        if (ScreenCaptureManager* manager = setup_.screenCaptureManager())
            manager->onFileFailed = std::move(handler);
    }
    void setScreenSamplesLeftOutHandler(std::function<void(const std::string&)> handler) override {
        if (ScreenCaptureManager* manager = setup_.screenCaptureManager())
            manager->onSamplesLeftOut = std::move(handler);
    }
    void setScreenFragmentsKeptHandler(std::function<void(const fs::path&, std::error_code)> handler) override {
        // The manager names the file as a string, so the handler is wrapped to receive a path. The
        // wrapper itself is not empty even when the handler is, hence the test inside: calling an
        // empty std::function throws.
        if (ScreenCaptureManager* manager = setup_.screenCaptureManager())
            manager->onFileKeptInFragments = [handler = std::move(handler)](const std::string& file,
                                                                            std::error_code reason) {
                if (handler)
                    handler(file, reason);
            };
    }
    // Needs a screen manager, as startScreenCapture() does. An absent file name is passed on as an
    // absent path, and the completion is called untested, so it must not be empty.
    void stopScreenCapture(std::function<void(std::optional<fs::path>)> completion) override {
        setup_.screenCaptureManager()->stopCapture(
            [completion = std::move(completion)](const std::optional<std::string>& written) {
                completion(written ? std::optional<fs::path>(*written) : std::nullopt);
            });
    }
    model::Rect screenCaptureRect() const override;

    // Makes a new recorder for each take, so events of an earlier one that stopCursorEvents() did
    // not collect are lost. Without a screen manager the ordinary recorder is used; the one
    // without input is chosen only when a manager says that clicks and keys cannot be recorded.
    void startCursorEvents(const model::Rect& captureRect) override {
        const ScreenCaptureManager* manager = setup_.screenCaptureManager();
        if (manager && !manager->recordsClicksAndKeys())
            cursorRecorder_ = CursorEventRecorder::withoutInput(kNoClicksAndKeysLogLine);
        else
            cursorRecorder_ = std::make_unique<CursorEventRecorder>();
        cursorRecorder_->startRecording(captureRect);
    }
    // Hands the events out once: the recorder is dropped after it stops, so a second call, or a
    // call without a start, gives an empty list.
    std::vector<model::CursorEvent> stopCursorEvents() override {
        if (!cursorRecorder_)
            return {};
        auto events = cursorRecorder_->stopRecording();
        cursorRecorder_.reset();
        return events;
    }

    // The namespace must be spelled out. The member hides the free function of the same name, and
    // as a string converts to a path, the unqualified call would call this member again without
    // end.
    bool isValidVideoFile(const fs::path& file) override { return capture::isValidVideoFile(file.string()); }
    std::optional<double> validatedVideoDuration(const fs::path& file) override {
        return loadValidatedVideoDuration(file.string());
    }
    double resolvedDurationSeconds(const fs::path& file) override { return resolvedDuration(file.string()).seconds(); }
    Status copyFile(const fs::path& from, const fs::path& to) override { return copyFileReplacing(from, to); }
    std::optional<fs::path> postProcessPrimaryFile(const fs::path& file, const std::optional<DeviceIdentity>& device,
                                                   const ContinuityTakeStart& takeStart,
                                                   model::ExportFormat format) override {
        return postProcessContinuityClip(file, device, takeStart, format);
    }
    void logTrackDuration(const fs::path& file, const std::string& label) override {
        capture::logTrackDuration(file, label);
    }
    void logVideoTrackGeometry(const fs::path& file, const std::string& label) override {
        capture::logVideoTrackGeometry(file, label);
    }

private:
    // Any value other than primary selects the secondary output.
    MovieFileOutput& output(Camera camera) const {
        return camera == Camera::primary ? *setup_.movieOutput() : *setup_.secondaryMovieOutput();
    }

    CaptureDeviceSetup& setup_;
    RemoteCameraTakeWriter writer_;
    // Null outside a cursor recording, which is how stopCursorEvents() knows that there is nothing
    // to collect.
    std::unique_ptr<CursorEventRecorder> cursorRecorder_;
};

// Tries the chosen source's display, then its window, then the first display in the list, and last
// the fixed rectangle. A source with neither handle falls through to the display list. The origin
// is kept: a display of 2560 by 1440 placed at x 1920 gives {{1920, 0}, {2560, 1440}}, not a
// rectangle at zero.
model::Rect CaptureRecordingTracks::screenCaptureRect() const {
    const ScreenCaptureManager* manager = setup_.screenCaptureManager();
    if (!manager)
        return kFallbackCaptureRect;
    if (const auto& source = manager->selectedSource.value()) {
        if (const DisplayInfo* display = source->displayHandle())
            return {{double(display->x), double(display->y)}, {double(display->width), double(display->height)}};
        if (const WindowInfo* window = source->windowHandle())
            return {{window->frame.x, window->frame.y}, {window->frame.width, window->frame.height}};
    }
    const auto& displays = manager->availableDisplays.value();
    if (displays.empty())
        return kFallbackCaptureRect;
    const DisplayInfo& main = displays.front();
    return {{double(main.x), double(main.y)}, {double(main.width), double(main.height)}};
}

}  // namespace

std::unique_ptr<RecordingTracks> makeCaptureRecordingTracks(dispatch::Dispatcher& dispatcher, CaptureDeviceSetup& setup,
                                                            RemoteCameraTakeEngine& engine) {
    return std::make_unique<CaptureRecordingTracks>(dispatcher, setup, engine);
}

Status copyFileReplacing(const fs::path& from, const fs::path& to) {
    // The copy lies in the target's own directory because a rename is a single step only within
    // one file system. The random part keeps two copies to the same target apart: for take.mov the
    // name is ".take.mov.", then the UUID, then ".part".
    const fs::path temporary =
        to.parent_path() / ("." + to.filename().string() + "." + Uuid::random().string() + ".part");
    std::error_code error;
    // With copy_options::none an existing file of that name is an error and is not overwritten.
    // The rename runs only after the whole copy has succeeded.
    fs::copy_file(from, temporary, fs::copy_options::none, error);
    if (!error)
        fs::rename(temporary, to, error);
    // Reached after a failed copy and after a failed rename. The outcome of the removal is ignored
    // so that the error reported is the one that stopped the copy.
    if (error) {
        (void)removeFileAt(temporary);
        return Error{"could not copy " + from.filename().string() + " to " + to.string() + ": " + error.message(),
                     error};
    }
    return Status::success();
}

void logVideoTrackGeometry(const fs::path& file, const std::string& label) {
    const auto asset = media::probeAsset(file.string());
    // A file that cannot be probed ends up with a null track too, and is logged like a file
    // without video.
    const media::TrackInfo* track = asset ? asset->firstTrack(media::TrackKind::Video) : nullptr;
    if (track == nullptr) {
        logPlainLine("📐 [" + label + "] No video track");
        return;
    }
    const media::AffineTransform& t = track->preferredTransform;
    const media::PixelSize natural = track->naturalSize;
    // A turn can make a side negative, hence the absolute values in the log line. As a matrix
    // product, 1920 by 1080 with a 0, b 1, c -1, d 0 gives -1080 by 1920, which is logged as 1080
    // by 1920.
    const media::PixelSize shown = t.appliedTo(natural);
    logPlainLine("📐 [" + label + "] natural=" + sizeText(natural.width, natural.height) +
                 " transformed=" + sizeText(std::abs(shown.width), std::abs(shown.height)) +
                 " transform=(a:" + plainDouble(t.a, 6) + ", b:" + plainDouble(t.b, 6) + ", c:" + plainDouble(t.c, 6) +
                 ", d:" + plainDouble(t.d, 6) + ", tx:" + plainDouble(t.tx, 6) + ", ty:" + plainDouble(t.ty, 6) + ")");
}

}  // namespace glimra::capture
