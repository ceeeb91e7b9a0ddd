/*
 * Holds the recording projects in memory, mirrors them to a file in the base directory and tracks
 * which kinds of write are failing. A new project is published first and written afterwards, so a
 * disk error does not take it away from the running program. A list file that could not be read is
 * remembered at start and moved aside before the first write to the same path. Failures of the
 * list and of the settings store meet in reportStorageProblem, and successes in noteStorageWorked,
 * which together decide what the window is told.
 */
#include "Glimra/model/app_settings.h"

#include <system_error>

#include "Glimra/model/project_file_io.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectListFile = "projects.json";
constexpr std::string_view kProjectListNotSaved = "Projects list not saved";

}  // namespace

AppSettings::AppSettings(UserDefaultsStore& defaults, const FolderLocations& locations, Clock clock)
    : defaults_(defaults), clock_(std::move(clock)), baseDirectory_(locations.movies / "Glimra") {
    // The order matters: the next two steps use baseDirectory_, so the settings are loaded before
    // the folder is created and the list read from it.
    loadSettings();
    ensureBaseDirectory();
    readProjectList();
}

AppSettings& AppSettings::shared() {
    static AppSettings* settings = new AppSettings(standardUserDefaults(), FolderLocations::fromEnvironment());
    return *settings;
}

void AppSettings::ensureBaseDirectory() const {
    // A failure shows when the recording engine writes into the folder.
    (void)createDirectories(baseDirectory_.value());
}

void AppSettings::createProject(std::string name) {
    Project project;
    project.name = std::move(name);
    project.createdAt = clock_();
    std::vector<Project> list = projects_.value();
    list.push_back(project);
    // Published before the current project, so an observer of currentProject_ already finds the
    // new project in the list.
    projects_.set(std::move(list));
    currentProject_.set(project);
    // A failure shows when the recording engine writes into the folder.
    (void)createDirectories(baseDirectory_.value() / projectFolderName(project));
    writeProjectList();
}

fs::path AppSettings::recordingDirectory() const {
    const std::optional<Project>& current = currentProject_.value();
    return baseDirectory_.value() / (current ? projectFolderName(*current) : std::string("Unsorted"));
}

std::string AppSettings::generateFileName() const {
    const std::optional<Project>& current = currentProject_.value();
    return generateBaseName(namingTemplate_.value(), current ? std::optional(current->name) : std::nullopt,
                            quality_.value(), clock_());
}

void AppSettings::readProjectList() {
    const fs::path file = baseDirectory_.value() / kProjectListFile;
    Result<std::string> text = readRegularFile(file, kMaxListFileBytes);
    if (!text) {
        // A missing file is normal on a first run and leaves the list empty. Any other error marks
        // the file, so that writeProjectList does not replace entries it never saw.
        if (text.error().code != std::errc::no_such_file_or_directory)
            unreadableProjectList_ = file;
        return;
    }
    Result<std::vector<Project>> list = decodeProjectList(*text);
    if (!list) {
        unreadableProjectList_ = file;
        return;
    }
    projects_.set(std::move(*list));
}

void AppSettings::writeProjectList() {
    const fs::path file = baseDirectory_.value() / kProjectListFile;
    // Compares paths because the base directory can change after the start: a list in another
    // folder is not the marked file, and the mark stays for the old one.
    if (unreadableProjectList_ == file) {
        Result<fs::path> aside = setFileAside(file);
        // If this fails, the mark is kept and nothing is written, so the old file stays in place
        // and the next write tries again.
        if (!aside) {
            reportStorageProblem(std::string(kProjectListNotSaved), aside.error());
            return;
        }
        if (!aside->empty())
            logMessage(LogCategory::warning, "Set aside the unreadable projects list as " + logSafe(aside->string()));
        unreadableProjectList_.reset();
    }
    Result<std::string> text = encodeProjectList(projects_.value());
    if (!text) {
        reportStorageProblem(std::string(kProjectListNotSaved), text.error());
        return;
    }
    if (Status written = writeFileAtomically(file, *text); !written)
        reportStorageProblem(std::string(kProjectListNotSaved), written.error());
    else
        noteStorageWorked(std::string(kProjectListNotSaved));
}

void AppSettings::reportStorageProblem(std::string what, const Error& error) {
    // Logged before the check for repeats: the log gets every failure, the window only a new
    // reason.
    logMessage(LogCategory::error, what + ": " + logSafe(error.message));
    std::string reason = error.message;
    // Only a plain a to z is raised: "cannot create" becomes "Cannot create", while a reason
    // starting with a slash or a non-ASCII letter stays as it is.
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    std::string& told = failingWrites_[what];
    if (told == reason)
        return;
    told = reason;
    storageProblem_.set(StorageProblem{std::move(what), std::move(reason)});
}

void AppSettings::noteStorageWorked(const std::string& what) {
    if (failingWrites_.erase(what) == 0)
        return;
    // Both kinds of write share one published problem, so it is cleared only if it names this
    // kind. When the settings work again while the projects list problem is shown, that one stays.
    if (const std::optional<StorageProblem>& shown = storageProblem_.value(); shown && shown->what == what)
        storageProblem_.set(std::nullopt);
}

ObserverToken AppSettings::followStoreWrites(dispatch::Dispatcher& dispatcher) {
    // The token ends the observation but not a task already queued, hence the weak pointer: the
    // task checks it on the main thread, where the object lives, before using `this`. The
    // dispatcher is held by reference and has to outlive the observation.
    return defaults_.observeWriteProblems(
        [this, &dispatcher, alive = std::weak_ptr<bool>(alive_)](const std::optional<std::string>& reason) {
            // The reason is copied, as the task runs after the callback may have returned; no
            // reason means that a write worked.
            dispatcher.mainQueue().async([this, alive, reason] {
                if (!alive.lock())
                    return;
                if (reason)
                    reportStorageProblem(std::string(kSettingsNotSaved), Error{*reason, {}});
                else
                    noteStorageWorked(std::string(kSettingsNotSaved));
            });
        });
}

}  // namespace glimra::model
