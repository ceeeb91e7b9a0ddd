#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/canvas_format.h"
#include "Glimra/model/caption_style.h"
#include "Glimra/model/naming_template.h"
#include "Glimra/model/recording_project.h"
#include "Glimra/model/setting_enums.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/user_defaults.h"

// The user's recording and export preferences, kept in the user defaults under 29 "glimra." keys,
// together with the recording projects: the base directory for recordings, the list of recording
// projects (kept in "projects.json" in the base directory) and the current one (kept nowhere).
//
// Every field publishes its values. Setting a stored field saves every setting at once, also when
// the value did not change: one batch, one file write, and the line "⚙️ Settings saved".
//
// Thread: main. The object is made, read and changed on the main thread only.
namespace glimra::model {

inline constexpr std::string_view kSettingsNotSaved = "Settings not saved";

// A write of the settings or of the projects list that failed: what was not saved ("Settings not
// saved") and why, naming the folder ("cannot create folder /home/a/.config/glimra: Permission
// denied").
struct StorageProblem {
    std::string what;  // kSettingsNotSaved or "Projects list not saved"
    std::string reason;
    bool operator==(const StorageProblem&) const = default;
};

class AppSettings {
public:
    using Clock = std::function<Instant()>;

    // Loads the stored settings, creates the base directory and reads "projects.json" from it.
    // Nothing is written to the store until a setting changes. `defaults` must outlive the object.
    AppSettings(UserDefaultsStore& defaults, const FolderLocations& locations, Clock clock = Instant::now);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The one instance of the program, on the standard user defaults; made at first use, never freed.
    static AppSettings& shared();

    const dispatch::Published<VideoQuality>& quality() const { return quality_; }
    const dispatch::Published<AspectRatio>& aspectRatio() const { return aspectRatio_; }
    const dispatch::Published<ExportFormat>& exportFormat() const { return exportFormat_; }
    const dispatch::Published<CameraOrientationMode>& cameraOrientationMode() const { return cameraOrientationMode_; }
    const dispatch::Published<TransitionType>& transition() const { return transition_; }
    const dispatch::Published<RecordingMode>& recordingMode() const { return recordingMode_; }
    const dispatch::Published<int64_t>& countdownSeconds() const { return countdownSeconds_; }
    const dispatch::Published<bool>& showCountdown() const { return showCountdown_; }
    const dispatch::Published<NamingTemplate>& namingTemplate() const { return namingTemplate_; }
    const dispatch::Published<std::optional<std::string>>& lastPrimaryDeviceUID() const {
        return lastPrimaryDeviceUID_;
    }
    const dispatch::Published<std::optional<std::string>>& lastSecondaryDeviceUID() const {
        return lastSecondaryDeviceUID_;
    }
    const dispatch::Published<std::optional<std::string>>& lastAudioDeviceUID() const { return lastAudioDeviceUID_; }
    // A write that failed, for the window: published once per failure, when a kind of write (the
    // settings, the projects list) fails after it worked or for another reason than before; none
    // again once the kind it names works. The settings keep working in memory either way.
    const dispatch::Published<std::optional<StorageProblem>>& storageProblem() const { return storageProblem_; }
    // From now on, until the token goes, a failed write of the settings store by any part of the
    // program counts as "Settings not saved" here too, and one that works again ends it. The
    // store's reports come from any thread; they reach this object through the main queue.
    [[nodiscard]] ObserverToken followStoreWrites(dispatch::Dispatcher& dispatcher);
    const dispatch::Published<bool>& screenShowCursor() const { return screenShowCursor_; }
    const dispatch::Published<bool>& screenCaptureAudio() const { return screenCaptureAudio_; }
    // "Display" or "Window".
    const dispatch::Published<std::string>& screenCaptureMode() const { return screenCaptureMode_; }
    const dispatch::Published<std::set<CanvasFormat>>& canvasSelectedFormats() const { return canvasSelectedFormats_; }
    const dispatch::Published<std::optional<CanvasBackground>>& canvasBackground() const { return canvasBackground_; }
    const dispatch::Published<std::optional<std::string>>& captionPresetId() const { return captionPresetId_; }
    const dispatch::Published<std::optional<CaptionStyleConfig>>& captionStyleConfig() const {
        return captionStyleConfig_;
    }
    const dispatch::Published<bool>& captionRemoveFillers() const { return captionRemoveFillers_; }
    const dispatch::Published<int64_t>& captionWordsPerSegment() const { return captionWordsPerSegment_; }
    const dispatch::Published<double>& captionMaxDuration() const { return captionMaxDuration_; }
    const dispatch::Published<float>& captionMinConfidence() const { return captionMinConfidence_; }
    const dispatch::Published<std::optional<Project>>& currentProject() const { return currentProject_; }
    const dispatch::Published<std::vector<Project>>& projects() const { return projects_; }
    const dispatch::Published<std::filesystem::path>& baseDirectory() const { return baseDirectory_; }
    // Set only while the stored settings are read; saving waits until it is clear.
    bool isLoading() const { return isLoading_; }

    // Each of these saves every setting afterwards.
    void setQuality(VideoQuality value) { assign(quality_, value); }
    void setAspectRatio(AspectRatio value) { assign(aspectRatio_, value); }
    void setExportFormat(ExportFormat value) { assign(exportFormat_, value); }
    void setCameraOrientationMode(CameraOrientationMode value) { assign(cameraOrientationMode_, value); }
    void setTransition(TransitionType value) { assign(transition_, value); }
    void setRecordingMode(RecordingMode value) { assign(recordingMode_, value); }
    void setCountdownSeconds(int64_t value) { assign(countdownSeconds_, value); }
    void setShowCountdown(bool value) { assign(showCountdown_, value); }
    void setNamingTemplate(NamingTemplate value) { assign(namingTemplate_, std::move(value)); }
    void setLastPrimaryDeviceUID(std::optional<std::string> value) { assign(lastPrimaryDeviceUID_, std::move(value)); }
    void setLastSecondaryDeviceUID(std::optional<std::string> value) {
        assign(lastSecondaryDeviceUID_, std::move(value));
    }
    void setLastAudioDeviceUID(std::optional<std::string> value) { assign(lastAudioDeviceUID_, std::move(value)); }
    void setScreenShowCursor(bool value) { assign(screenShowCursor_, value); }
    void setScreenCaptureAudio(bool value) { assign(screenCaptureAudio_, value); }
    void setScreenCaptureMode(std::string value) { assign(screenCaptureMode_, std::move(value)); }
    void setCanvasSelectedFormats(std::set<CanvasFormat> value) { assign(canvasSelectedFormats_, std::move(value)); }
    void setCanvasBackground(std::optional<CanvasBackground> value) { assign(canvasBackground_, std::move(value)); }
    void setCaptionPresetId(std::optional<std::string> value) { assign(captionPresetId_, std::move(value)); }
    void setCaptionStyleConfig(std::optional<CaptionStyleConfig> value) {
        assign(captionStyleConfig_, std::move(value));
    }
    void setCaptionRemoveFillers(bool value) { assign(captionRemoveFillers_, value); }
    void setCaptionWordsPerSegment(int64_t value) { assign(captionWordsPerSegment_, value); }
    void setCaptionMaxDuration(double value) { assign(captionMaxDuration_, value); }
    void setCaptionMinConfidence(float value) { assign(captionMinConfidence_, value); }
    void setBaseDirectory(std::filesystem::path value) { assign(baseDirectory_, std::move(value)); }
    // These two are not settings: they save nothing.
    void setCurrentProject(std::optional<Project> value) { currentProject_.set(std::move(value)); }
    void setProjects(std::vector<Project> value) { projects_.set(std::move(value)); }

    // Creates the base directory and the folders above it; a failure shows later, when a take is
    // written there.
    void ensureBaseDirectory() const;
    // Appends a new project of this name to the list and makes it the current one, creates its
    // folder and rewrites "projects.json" with the whole list. A "projects.json" that could not be
    // read at start is renamed aside first, so that its entries are not lost.
    void createProject(std::string name);
    // Where the next takes go: the current project's folder in the base directory, or "Unsorted"
    // there when there is no current project. Creates nothing.
    std::filesystem::path recordingDirectory() const;
    // The base name for the take files of a recording session that starts now (no extension).
    std::string generateFileName() const;

    // Reads every stored setting that its rule accepts; what it does not accept leaves the field as
    // it is and stays in the store. Prints "⚙️ Settings loaded".
    void loadSettings();
    // Writes every setting in one batch, unless loading.
    void saveSettings();

private:
    template <typename T>
    void assign(dispatch::Published<T>& field, T value) {
        field.set(std::move(value));
        saveSettings();
    }
    void readProjectList();
    void writeProjectList();
    // Logs a failed write and publishes it, unless the same kind failed for the same reason last.
    void reportStorageProblem(std::string what, const Error& error);
    // A kind of write worked: its next failure is told again.
    void noteStorageWorked(const std::string& what);

    UserDefaultsStore& defaults_;
    Clock clock_;

    dispatch::Published<VideoQuality> quality_{VideoQuality::hd1080};
    dispatch::Published<AspectRatio> aspectRatio_{AspectRatio::vertical};
    dispatch::Published<ExportFormat> exportFormat_{ExportFormat::mov};
    dispatch::Published<CameraOrientationMode> cameraOrientationMode_{CameraOrientationMode::automatic};
    dispatch::Published<TransitionType> transition_{TransitionType::crossfade};
    dispatch::Published<RecordingMode> recordingMode_{RecordingMode::cameraOnly};
    dispatch::Published<int64_t> countdownSeconds_{3};
    dispatch::Published<bool> showCountdown_{true};
    dispatch::Published<NamingTemplate> namingTemplate_;
    dispatch::Published<std::optional<std::string>> lastPrimaryDeviceUID_;
    dispatch::Published<std::optional<std::string>> lastSecondaryDeviceUID_;
    dispatch::Published<std::optional<std::string>> lastAudioDeviceUID_;
    dispatch::Published<std::optional<StorageProblem>> storageProblem_;
    dispatch::Published<bool> screenShowCursor_{true};
    dispatch::Published<bool> screenCaptureAudio_{false};
    dispatch::Published<std::string> screenCaptureMode_{"Display"};
    dispatch::Published<std::set<CanvasFormat>> canvasSelectedFormats_{
        {CanvasFormat::youtubeShort, CanvasFormat::tiktok, CanvasFormat::instagramPost}};
    dispatch::Published<std::optional<CanvasBackground>> canvasBackground_;
    dispatch::Published<std::optional<std::string>> captionPresetId_;
    dispatch::Published<std::optional<CaptionStyleConfig>> captionStyleConfig_;
    dispatch::Published<bool> captionRemoveFillers_{true};
    dispatch::Published<int64_t> captionWordsPerSegment_{5};
    dispatch::Published<double> captionMaxDuration_{3.0};
    dispatch::Published<float> captionMinConfidence_{0.0f};
    dispatch::Published<std::optional<Project>> currentProject_;
    dispatch::Published<std::vector<Project>> projects_;
    dispatch::Published<std::filesystem::path> baseDirectory_;
    bool isLoading_ = false;
    // A "projects.json" that was there at start but could not be read; set aside before the list
    // replaces it.
    std::optional<std::filesystem::path> unreadableProjectList_;
    // The kinds of write that fail now, with the reason told.
    std::map<std::string, std::string> failingWrites_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace glimra::model
