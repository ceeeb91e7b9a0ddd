/*
 * Lets the recording engine run without cameras, a phone or a screen: calls are noted in public
 * fields, and answers come from fields the test sets beforehand. Starting or stopping a movie or
 * the screen finishes nothing by itself; the test reports progress by calling the stored delegate
 * or handler when it wants the engine to go on. File checks and copies do use the real file
 * system, so a test has to create the files it expects to be found.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Glimra/capture/recording_tracks.h"

// Track producers that only record what the recording engine asks of them, for the engine's
// tests and benchmarks: the test plays the producers' part through the delegates and callbacks
// kept here.
namespace glimra::capture::testing {

namespace fs = std::filesystem;
using Camera = RecordingTracks::Camera;

// Records what the engine asks of the producers and lets the test answer.
class FakeTracks final : public RecordingTracks {
public:
    struct Movie {
        bool recording = false;
        fs::path file;
        MovieFileOutput::Delegate delegate;
        int starts = 0;
        int stops = 0;
        // Stays set after a failed start, so later starts fail as well until the test clears it.
        std::optional<Error> startError;
    };

    Status startMovieRecording(Camera camera, const fs::path& file, MovieFileOutput::Delegate delegate) override {
        Movie& movie = movies[index(camera)];
        // A refused start leaves the counters, the file and the previous delegate as they were.
        if (movie.startError)
            return *movie.startError;
        // Replaces the whole record but carries the counters over, so they add up across takes.
        movie = {true, file, std::move(delegate), movie.starts + 1, movie.stops, std::nullopt};
        return Status::success();
    }
    void stopMovieRecording(Camera camera) override {
        // The delegate is not told: the test has to report the finished file itself.
        movies[index(camera)].recording = false;
        ++movies[index(camera)].stops;
    }
    bool isMovieRecording(Camera camera) const override { return movies[index(camera)].recording; }

    bool isSecondarySessionRunning() const override { return secondaryRunning; }
    // With the flag off, the session is not running after a request, which plays a session that
    // fails to start.
    void startSecondarySession() override { secondaryRunning = secondaryStartsOnRequest; }
    VideoConnection secondaryConnection() const override { return connection; }
    // A request can only switch the connection on; one that is already enabled stays so even when
    // enablesOnRequest is false.
    void enableSecondaryConnection() override { connection.enabled = connection.enabled || enablesOnRequest; }
    void enableSecondaryPassthrough() override { ++passthroughs; }

    void startRemoteCameraRecording(const fs::path& file, const std::shared_ptr<remote_camera::RemoteCameraSource>&,
                                    const remote_camera::FrameSize& resolution, model::ExportFormat) override {
        // The size is cut to whole numbers: a.mov at 1920 by 1080 gives "start a.mov 1920x1080".
        // Starts, stops and cancels share one list, so a test can check their order.
        phone.push_back("start " + file.filename().string() + " " + std::to_string(int(resolution.width)) + "x" +
                        std::to_string(int(resolution.height)));
    }
    void stopRemoteCameraRecording() override { phone.push_back("stop"); }
    void cancelRemoteCameraRecording() override { phone.push_back("cancel"); }
    void stopLocalBackup(const std::string& id) override { backupCommands.push_back("stop " + id); }
    void deleteLocalBackup(const std::string& id) override { backupCommands.push_back("delete " + id); }

    bool hasScreenService() const override { return screenService; }
    void startScreenCapture(const fs::path& file, model::VideoQuality, std::function<void(Instant)> onFirstFrame,
                            std::function<void(Status)> completion) override {
        // Neither callback runs here, so the test decides whether the first frame or the
        // completion comes first, and whether the start fails.
        screenFile = file;
        firstFrame = std::move(onFirstFrame);
        screenStarted = std::move(completion);
    }
    void setScreenStreamEndHandler(std::function<void(const std::string&)> handler) override {
        screenEnded = std::move(handler);
    }
    void setScreenFileFailureHandler(std::function<void(const std::string&)> handler) override {
        screenFileFailed = std::move(handler);
    }
    void setScreenFragmentsKeptHandler(std::function<void(const fs::path&, std::error_code)> handler) override {
        screenFragmentsKept = std::move(handler);
    }
    void stopScreenCapture(std::function<void(std::optional<fs::path>)> completion) override {
        ++screenStops;
        // The engine keeps waiting for the screen file until the test calls this, with a path or
        // with none.
        screenStopped = std::move(completion);
    }
    model::Rect screenCaptureRect() const override { return rect; }

    void startCursorEvents(const model::Rect& captureRect) override { cursorRect = captureRect; }
    std::vector<model::CursorEvent> stopCursorEvents() override {
        ++cursorStops;
        // Returns a copy and keeps the list, so each stop gives the same events.
        return cursorEvents;
    }

    // A file is a readable movie when it exists and is not marked unreadable.
    bool isValidVideoFile(const fs::path& file) override {
        // Marked by file name alone, so the mark holds in whichever folder the file lies.
        return fs::exists(file) && !unreadable.contains(file.filename().string());
    }
    std::optional<double> validatedVideoDuration(const fs::path& file) override {
        // Looks only at the table: a file that exists but has no entry has no duration, and an
        // entry needs no file.
        const auto found = durations.find(file.filename().string());
        return found == durations.end() ? std::nullopt : std::optional(found->second);
    }
    // Falls back to 60 seconds for a file without an entry.
    double resolvedDurationSeconds(const fs::path& file) override { return validatedVideoDuration(file).value_or(60); }
    Status copyFile(const fs::path& from, const fs::path& to) override {
        // Noted before the failure check, so the list holds attempted copies, including those that
        // fail.
        copies.push_back(to.filename().string());
        if (copyFails)
            return Error{"no space left", std::make_error_code(std::errc::no_space_on_device)};
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return Status::success();
    }
    std::optional<fs::path> postProcessPrimaryFile(const fs::path& file, const std::optional<DeviceIdentity>&,
                                                   const ContinuityTakeStart&, model::ExportFormat) override {
        // Only forms a path next to the original and creates no file there. While processedPrimary
        // is unset, the answer is that there is no processed file.
        return processedPrimary ? std::optional(file.parent_path() / *processedPrimary) : std::nullopt;
    }
    void logTrackDuration(const fs::path&, const std::string&) override {}
    void logVideoTrackGeometry(const fs::path&, const std::string&) override {}

    // One record per camera, in the order given by index(): primary first, then the other.
    Movie movies[2];
    bool secondaryRunning = true;
    bool secondaryStartsOnRequest = true;
    VideoConnection connection{true, true, true};
    bool enablesOnRequest = true;
    int passthroughs = 0;
    std::vector<std::string> phone;
    std::vector<std::string> backupCommands;
    bool screenService = true;
    fs::path screenFile;
    std::function<void(Instant)> firstFrame;
    std::function<void(const std::string&)> screenEnded;
    std::function<void(const std::string&)> screenFileFailed;
    std::function<void(const fs::path&, std::error_code)> screenFragmentsKept;
    std::function<void(Status)> screenStarted;
    std::function<void(std::optional<fs::path>)> screenStopped;
    int screenStops = 0;
    model::Rect rect{{0, 0}, {1920, 1080}};
    // Empty until cursor recording is started, so a test can tell "not started" from any
    // rectangle.
    std::optional<model::Rect> cursorRect;
    std::vector<model::CursorEvent> cursorEvents;
    int cursorStops = 0;
    std::set<std::string> unreadable;
    std::map<std::string, double> durations;
    bool copyFails = false;
    std::vector<std::string> copies;
    std::optional<std::string> processedPrimary;

private:
    static int index(Camera camera) { return camera == Camera::primary ? 0 : 1; }
};

}  // namespace glimra::capture::testing
