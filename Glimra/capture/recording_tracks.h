#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Glimra/capture/continuity_orientation.h"
#include "Glimra/capture/device_classification.h"
#include "Glimra/model/cursor_event.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/setting_enums.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "platform/capture/capture_outputs.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/result.h"

// The producers of a take's track files as the recording engine drives them: the two camera movie
// outputs and the secondary session, the phone camera's take writer and the phone's backup
// commands, the screen service, the pointer event recorder, and the file work of a finished take.
// CaptureRecordingTracks is the set the application runs; tests give the engine stand-ins.
//
// Thread: main, except the functions marked "worker": they block on files and the engine calls
// them on its worker queues.
namespace glimra::capture {

class RecordingTracks {
public:
    enum class Camera { primary, secondary };

    // The secondary output's link to its camera.
    struct VideoConnection {
        bool exists = false;   // the output has a camera to record
        bool active = false;   // the camera delivers pictures
        bool enabled = false;  // the output takes them
    };

    virtual ~RecordingTracks() = default;

    // ---- camera movie outputs; the delegate's callbacks run on the outputs' delegate queue.
    virtual Status startMovieRecording(Camera camera, const std::filesystem::path& file,
                                       MovieFileOutput::Delegate delegate) = 0;
    virtual void stopMovieRecording(Camera camera) = 0;
    virtual bool isMovieRecording(Camera camera) const = 0;

    // ---- the secondary session
    virtual bool isSecondarySessionRunning() const = 0;  // any thread
    // Starts the session; whether it runs shows in isSecondarySessionRunning.
    virtual void startSecondarySession() = 0;
    virtual VideoConnection secondaryConnection() const = 0;
    virtual void enableSecondaryConnection() = 0;
    virtual void enableSecondaryPassthrough() = 0;

    // ---- the phone camera: the take writer (failures and the finished file reach the engine
    // through RemoteCameraTakeEngine) and the phone's own backup of a take.
    virtual void startRemoteCameraRecording(const std::filesystem::path& file,
                                            const std::shared_ptr<remote_camera::RemoteCameraSource>& source,
                                            const remote_camera::FrameSize& resolution, model::ExportFormat format) = 0;
    virtual void stopRemoteCameraRecording() = 0;
    // Abandons the take being written: nothing more is written and no result follows.
    virtual void cancelRemoteCameraRecording() = 0;
    virtual void stopLocalBackup(const std::string& sessionID) = 0;
    virtual void deleteLocalBackup(const std::string& sessionID) = 0;

    // ---- the screen
    virtual bool hasScreenService() const = 0;
    // `onFirstFrameWritten` runs on the capture thread, with when the file's first picture was
    // taken; `completion` on main.
    virtual void startScreenCapture(const std::filesystem::path& file, model::VideoQuality quality,
                                    std::function<void(Instant)> onFirstFrameWritten,
                                    std::function<void(Status)> completion) = 0;
    // `handler` runs on main when a running screen capture ends by itself, with a sentence for the
    // user; the take goes on, and its stop still finishes the screen file.
    virtual void setScreenStreamEndHandler(std::function<void(const std::string&)> handler) { (void)handler; }
    // `handler` runs on main when the file of a running screen capture cannot be written any more
    // (a full disk, the file size limit), with a sentence for the user; the engine ends the take,
    // and its stop gives the screen file where the writer kept what was written before.
    virtual void setScreenFileFailureHandler(std::function<void(const std::string&)> handler) { (void)handler; }
    // `handler` runs on main, before the stop's completion, when the screen file was completed but
    // stays as it was recorded, in fragments, as its regular copy could not be made (the reason:
    // no space left, ...).
    virtual void setScreenFragmentsKeptHandler(
        std::function<void(const std::filesystem::path&, std::error_code)> handler) {
        (void)handler;
    }
    // `handler` runs on main, before the stop's completion, with what the screen take lost while its
    // file was being made (samplesLeftOutMessage), when it lost anything.
    virtual void setScreenSamplesLeftOutHandler(std::function<void(const std::string&)> handler) { (void)handler; }
    // `completion` runs on main with the file written, if any.
    virtual void stopScreenCapture(std::function<void(std::optional<std::filesystem::path>)> completion) = 0;
    // The captured display's or window's rectangle; the main display's without a choice.
    virtual model::Rect screenCaptureRect() const = 0;

    // ---- pointer and key events of a screen take, timed from the start
    virtual void startCursorEvents(const model::Rect& captureRect) = 0;
    virtual std::vector<model::CursorEvent> stopCursorEvents() = 0;

    // ---- file work (worker)
    virtual bool isValidVideoFile(const std::filesystem::path& file) = 0;
    virtual std::optional<double> validatedVideoDuration(const std::filesystem::path& file) = 0;
    // The duration a report uses: never fails (see resolvedDuration).
    virtual double resolvedDurationSeconds(const std::filesystem::path& file) = 0;
    virtual Status copyFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // The phone-camera post-processing of a saved primary file; the file to use from now on, or
    // none to keep the file as it is.
    virtual std::optional<std::filesystem::path> postProcessPrimaryFile(const std::filesystem::path& file,
                                                                        const std::optional<DeviceIdentity>& device,
                                                                        const ContinuityTakeStart& takeStart,
                                                                        model::ExportFormat format) = 0;
    virtual void logTrackDuration(const std::filesystem::path& file, const std::string& label) = 0;
    virtual void logVideoTrackGeometry(const std::filesystem::path& file, const std::string& label) = 0;
};

}  // namespace glimra::capture
