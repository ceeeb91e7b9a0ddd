#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/capture/recording_manager.h"
#include "Glimra/model/app_settings.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "tests/capture/captured_log.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

// The recording engine over stand-in track producers, a manual dispatcher and a wall clock set by
// hand: a test starts, stops and finishes takes and plays the producers' part (a movie file
// started or finished, the screen's first frame, its stop) step by step.
namespace glimra::capture::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
        std::optional<Error> startError;
    };

    Status startMovieRecording(Camera camera, const fs::path& file, MovieFileOutput::Delegate delegate) override {
        Movie& movie = movies[index(camera)];
        if (movie.startError)
            return *movie.startError;
        movie = {true, file, std::move(delegate), movie.starts + 1, movie.stops, std::nullopt};
        return Status::success();
    }
    void stopMovieRecording(Camera camera) override {
        movies[index(camera)].recording = false;
        ++movies[index(camera)].stops;
    }
    bool isMovieRecording(Camera camera) const override { return movies[index(camera)].recording; }

    bool isSecondarySessionRunning() const override { return secondaryRunning; }
    void startSecondarySession() override { secondaryRunning = secondaryStartsOnRequest; }
    VideoConnection secondaryConnection() const override { return connection; }
    void enableSecondaryConnection() override { connection.enabled = connection.enabled || enablesOnRequest; }
    void enableSecondaryPassthrough() override { ++passthroughs; }

    void startRemoteCameraRecording(const fs::path& file, const std::shared_ptr<remote_camera::RemoteCameraSource>&,
                                    const remote_camera::FrameSize& resolution, model::ExportFormat) override {
        phone.push_back("start " + file.filename().string() + " " + std::to_string(int(resolution.width)) + "x" +
                        std::to_string(int(resolution.height)));
    }
    void stopRemoteCameraRecording() override { phone.push_back("stop"); }
    void cancelRemoteCameraRecording() override { phone.push_back("cancel"); }
    void stopLocalBackup(const std::string& id) override { backupCommands.push_back("stop " + id); }
    void deleteLocalBackup(const std::string& id) override { backupCommands.push_back("delete " + id); }

    bool hasScreenService() const override { return screenService; }
    void startScreenCapture(const fs::path& file, model::VideoQuality, std::function<void()> onFirstFrame,
                            std::function<void(Status)> completion) override {
        screenFile = file;
        firstFrame = std::move(onFirstFrame);
        screenStarted = std::move(completion);
    }
    void stopScreenCapture(std::function<void(std::optional<fs::path>)> completion) override {
        ++screenStops;
        screenStopped = std::move(completion);
    }
    model::Rect screenCaptureRect() const override { return rect; }

    void startCursorEvents(const model::Rect& captureRect) override { cursorRect = captureRect; }
    std::vector<model::CursorEvent> stopCursorEvents() override {
        ++cursorStops;
        return cursorEvents;
    }

    // A file is a readable movie when it exists and is not marked unreadable.
    bool isValidVideoFile(const fs::path& file) override {
        return fs::exists(file) && !unreadable.contains(file.filename().string());
    }
    std::optional<double> validatedVideoDuration(const fs::path& file) override {
        const auto found = durations.find(file.filename().string());
        return found == durations.end() ? std::nullopt : std::optional(found->second);
    }
    double resolvedDurationSeconds(const fs::path& file) override { return validatedVideoDuration(file).value_or(60); }
    Status copyFile(const fs::path& from, const fs::path& to) override {
        copies.push_back(to.filename().string());
        if (copyFails)
            return Error{"no space left", std::make_error_code(std::errc::no_space_on_device)};
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return Status::success();
    }
    std::optional<fs::path> postProcessPrimaryFile(const fs::path& file, const std::optional<DeviceIdentity>&,
                                                   const ContinuityTakeStart&, model::ExportFormat) override {
        return processedPrimary ? std::optional(file.parent_path() / *processedPrimary) : std::nullopt;
    }
    void logTrackDuration(const fs::path&, const std::string&) override {}
    void logVideoTrackGeometry(const fs::path&, const std::string&) override {}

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
    std::function<void()> firstFrame;
    std::function<void(Status)> screenStarted;
    std::function<void(std::optional<fs::path>)> screenStopped;
    int screenStops = 0;
    model::Rect rect{{0, 0}, {1920, 1080}};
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

class RecordingEngineTest : public ::testing::Test {
protected:
    RecordingEngineTest() {
        home_ = glimra::testing::makeTempFolder("engine_home");
        settings_ = std::make_unique<model::AppSettings>(defaults_, FolderLocations::underHome(home_), [this] {
            // A new second per base name, so every session is named apart.
            return Instant(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + ++names_)));
        });
        devices_.setDevices({camera_}, {});
        makeEngine();
    }
    ~RecordingEngineTest() override {
        engine_.reset();
        dispatcher_.drain();
    }

    void makeEngine() {
        engine_.reset();
        engine_ = std::make_unique<RecordingManager>(RecordingManager::Dependencies{
            dispatcher_,
            devices_,
            *settings_,
            {},
            {},
            {},
            [this](RecordingManager&) {
                auto tracks = std::make_unique<FakeTracks>();
                tracks_ = tracks.get();
                return tracks;
            },
            [this] { return wall_; },
        });
        engine_->setPrimaryVideoDevice(camera_);
        dispatcher_.drain();
    }

    RecordingManager& engine() { return *engine_; }
    FakeTracks& tracks() { return *tracks_; }
    fs::path folder() const { return settings_->recordingDirectory(); }

    void setMode(model::RecordingMode mode, bool screen = true) {
        settings_->setRecordingMode(mode);
        engine_->setScreenCaptureEnabled(screen);
    }
    // Moves the wall clock and the dispatcher's clock together.
    void wait(std::chrono::milliseconds span) {
        wall_ = wall_ + span;
        dispatcher_.advance(span);
    }
    void drain() { dispatcher_.drain(); }

    // The producers' part.
    void cameraStarted(Camera camera) {
        const auto& movie = tracks_->movies[camera == Camera::primary ? 0 : 1];
        movie.delegate.didStartRecording(movie.file.string());
        drain();
    }
    // Writes the file (unless told not to) and reports it finished.
    void cameraFinished(Camera camera, std::optional<Error> error = std::nullopt, bool write = true) {
        const auto& movie = tracks_->movies[camera == Camera::primary ? 0 : 1];
        if (write)
            glimra::testing::writeTextFile(movie.file, "movie");
        movie.delegate.didFinishRecording({movie.file.string(), std::move(error)});
        drain();
    }
    void firstScreenFrame() {
        tracks_->firstFrame();
        drain();
    }
    void screenStartReturns(Status status = Status::success()) {
        tracks_->screenStarted(std::move(status));
        drain();
    }
    // The screen service stops; writes the planned screen file when asked.
    void screenStops(bool writeFile) {
        if (writeFile)
            glimra::testing::writeTextFile(tracks_->screenFile, "screen");
        tracks_->screenStopped(writeFile ? std::optional(tracks_->screenFile) : std::nullopt);
        drain();
    }

    // A whole camera take: start, both events of the primary movie, stop.
    void recordCameraTake(std::chrono::milliseconds length = 2000ms) {
        engine_->startRecording();
        drain();
        cameraStarted(Camera::primary);
        wait(length);
        engine_->stopRecording(false);
        cameraFinished(Camera::primary);
    }

    dispatch::ManualDispatcher dispatcher_;
    InMemoryUserDefaults defaults_;
    fs::path home_;
    int names_ = 0;
    std::unique_ptr<model::AppSettings> settings_;
    TestCaptureDeviceProvider devices_;
    CaptureDevice camera_ = [] {
        CaptureDevice device = makeTestCamera("Desk Camera", {{640, 480}, {1280, 720}});
        device.uniqueID = "camera-1";
        return device;
    }();
    Instant wall_ = Instant(std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000)));
    FakeTracks* tracks_ = nullptr;
    std::unique_ptr<RecordingManager> engine_;
};

}  // namespace glimra::capture::testing
