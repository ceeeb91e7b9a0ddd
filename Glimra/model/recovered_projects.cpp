#include "Glimra/model/recovered_projects.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "Glimra/model/model_json.h"
#include "Glimra/model/project_file_io.h"
#include "Glimra/model/project_media_files.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToldFileName = "told.json";
constexpr const char* kExtension = ".glimra";
// Names tried for one copy: the plain one, then " 2" up to this.
constexpr int kMaxNameTries = 100;
// A project's name is cut to this many bytes in a file name, which the file system limits to 255.
constexpr size_t kMaxStemBytes = 120;

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cutAtCharacter(std::string text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// The start of a copy's file name: the project's name as a file name, cut to fit, without leading
// dots, which would hide the copy from the folder's listing (and from untold()).
std::string copyStem(const std::string& projectName) {
    std::string stem = cutAtCharacter(fileNameFromTitle(projectName), kMaxStemBytes);
    stem.erase(0, stem.find_first_not_of('.'));
    return stem.empty() ? fileNameFromTitle("") : stem;
}

bool isCopyName(const std::string& name) {
    return name.size() > std::char_traits<char>::length(kExtension) && name.ends_with(kExtension) &&
           !name.starts_with(".");
}

}  // namespace

fs::path RecoveredProjects::folderIn(const FolderLocations& locations) {
    return locations.appDataFolder() / "Recovered Projects";
}

Result<fs::path> RecoveredProjects::keep(const TimelineProject& project, Instant now) const {
    const Result<std::string> text = encodeProjectDocument(project, DateCoding::iso8601);
    if (!text)
        return text.error();
    if (Status made = createDirectories(folder_); !made)
        return made.error();
    const std::string stem = copyStem(project.name) + " " + now.localDateString() + " " + now.localTimeString();
    Error last{"no name was tried"};
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        const fs::path file = folder_ / (stem + (attempt == 1 ? "" : " " + std::to_string(attempt)) + kExtension);
        Status written = writeNewFileAtomically(file, *text);
        if (written)
            return file;
        last = written.error();
        if (last.code != std::errc::file_exists)
            break;
    }
    return last;
}

std::vector<std::string> RecoveredProjects::toldNames() const {
    const Result<std::string> text = readRegularFile(folder_ / kToldFileName, kMaxListFileBytes);
    if (!text)
        return {};
    Result<std::vector<std::string>> names = json::decodeDocument(*text, json::decodeValue<std::vector<std::string>>);
    return names ? std::move(names).value() : std::vector<std::string>{};
}

std::vector<fs::path> RecoveredProjects::untold() const {
    const std::vector<std::string> told = toldNames();
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        if (!isCopyName(name) || !it->is_regular_file(kind) || it->is_symlink(kind))
            continue;
        if (std::find(told.begin(), told.end(), name) != told.end())
            continue;
        found.emplace_back(it->last_write_time(kind), it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> copies;
    for (size_t i = 0; i < found.size() && i < kMaxListed; ++i)
        copies.push_back(std::move(found[i].second));
    return copies;
}

Status RecoveredProjects::markTold(const fs::path& copy) const {
    std::vector<std::string> told = toldNames();
    told.push_back(copy.filename().string());
    // Only the names of copies still there, each once: the list never outgrows the folder.
    std::vector<std::string> kept;
    for (const std::string& name : told) {
        std::error_code error;
        if (std::find(kept.begin(), kept.end(), name) == kept.end() && fs::exists(folder_ / name, error))
            kept.push_back(name);
    }
    const Result<std::string> text = json::encode(json::Json(kept));
    if (!text)
        return text.error();
    return writeFileAtomically(folder_ / kToldFileName, *text);
}

}  // namespace glimra::model
