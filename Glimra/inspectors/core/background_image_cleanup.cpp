#include "Glimra/inspectors/core/background_image_cleanup.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"

namespace glimra::inspectors {

BackgroundImageCleanup::BackgroundImageCleanup(editor::TimelineEditor& editor) : editor_(editor) {
    // Every save ends with the flag falling back to false, whatever its outcome.
    saves_ = editor_.projectStore().isSaving().subscribe([this](bool saving) {
        if (!saving)
            collect();
    });
}

BackgroundImageCleanup::~BackgroundImageCleanup() {
    saves_ = {};
    collect();
}

void BackgroundImageCleanup::scheduleRemoval(const std::optional<std::string>& relativePath) {
    if (!relativePath)
        return;
    if (std::find(pending_.begin(), pending_.end(), *relativePath) == pending_.end())
        pending_.push_back(*relativePath);
    collect();
}

void BackgroundImageCleanup::collect() {
    if (pending_.empty())
        return;
    std::vector<std::string> kept;
    for (const std::string& path : pending_) {
        if (stillNamed(path))
            kept.push_back(path);
        else
            editor_.projectStore().removeCustomBackground(path, editor_.currentProject().id);
    }
    pending_ = std::move(kept);
}

bool BackgroundImageCleanup::stillNamed(const std::string& relativePath) const {
    const auto names = [&](const model::TimelineProject& project) {
        return project.background.customImageRelativePath == relativePath;
    };
    if (names(editor_.currentProject()))
        return true;
    for (const auto* stack : {&editor_.undoStack(), &editor_.redoStack()}) {
        for (const editor::ProjectSnapshot& snapshot : *stack) {
            if (names(snapshot.project))
                return true;
        }
    }
    model::ProjectManager& store = editor_.projectStore();
    if (store.isSaving().value())
        return true;  // a save in flight may carry the path; the next check sees its file
    if (store.pendingSave() && names(*store.pendingSave()))
        return true;
    return savedFileMayName(relativePath);
}

// A project never saved names nothing; a saved file that cannot be read or decoded is taken to name
// the image, so nothing is deleted on a guess.
bool BackgroundImageCleanup::savedFileMayName(const std::string& relativePath) const {
    const std::filesystem::path file = editor_.projectStore().folders().projectFile(editor_.currentProject().id);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return bool(error);
    const Result<std::string> text = readFile(file);
    if (!text)
        return true;
    const Result<json::Json> document = json::parse(*text);
    if (!document || !document->is_object())
        return true;
    const auto background = document->find("background");
    if (background == document->end() || !background->is_object())
        return false;
    const auto path = background->find("customImageRelativePath");
    return path != background->end() && path->is_string() && path->get<std::string>() == relativePath;
}

}  // namespace glimra::inspectors
