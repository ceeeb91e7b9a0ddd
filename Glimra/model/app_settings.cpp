#include "Glimra/model/app_settings.h"

#include <system_error>

#include "Glimra/model/project_file_io.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectListFile = "projects.json";

}  // namespace

AppSettings::AppSettings(UserDefaultsStore& defaults, const FolderLocations& locations, Clock clock)
    : defaults_(defaults), clock_(std::move(clock)), baseDirectory_(locations.movies / "Glimra") {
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
    if (unreadableProjectList_ == file) {
        Result<fs::path> aside = setFileAside(file);
        if (!aside) {
            reportStorageProblem("Projects list not saved", aside.error());
            return;
        }
        if (!aside->empty())
            logMessage(LogCategory::warning, "Set aside the unreadable projects list as " + logSafe(aside->string()));
        unreadableProjectList_.reset();
    }
    Result<std::string> text = encodeProjectList(projects_.value());
    if (!text) {
        reportStorageProblem("Projects list not saved", text.error());
        return;
    }
    if (Status written = writeFileAtomically(file, *text); !written)
        reportStorageProblem("Projects list not saved", written.error());
}

void AppSettings::reportStorageProblem(std::string what, const Error& error) {
    logMessage(LogCategory::error, what + ": " + logSafe(error.message));
    std::string reason = error.message;
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    storageProblem_.set(StorageProblem{std::move(what), std::move(reason)});
}

}  // namespace glimra::model
