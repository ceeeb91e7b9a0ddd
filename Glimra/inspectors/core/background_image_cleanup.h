#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "platform/dispatch/published.h"

// Deletes the stored background images that the project let go of (replaced, removed, or dropped
// for a preset), but only once nothing can bring them back: the project as it stands, every undo
// and redo snapshot and the project file saved on disk all name another image or none. Until then
// the file stays, so undo and the saved project never point at nothing. The check runs when an image is
// handed over, after each save of the store and when the owner goes; the deletion itself is the store's own, which
// refuses every path that is not a regular file of this project's backgrounds folder.
//
// Thread: main (the editor's thread).
namespace glimra::inspectors {

class BackgroundImageCleanup {
public:
    // The editor must outlive this object.
    explicit BackgroundImageCleanup(editor::TimelineEditor& editor);
    ~BackgroundImageCleanup();
    BackgroundImageCleanup(const BackgroundImageCleanup&) = delete;
    BackgroundImageCleanup& operator=(const BackgroundImageCleanup&) = delete;

    // Marks the image for deletion; an absent path is ignored.
    void scheduleRemoval(const std::optional<std::string>& relativePath);
    // Deletes the marked images nothing names any more; the others stay marked.
    void collect();

    const std::vector<std::string>& pending() const { return pending_; }

private:
    // Whether the current project, the history or the saved file may still use the path.
    bool stillNamed(const std::string& relativePath) const;
    bool savedFileMayName(const std::string& relativePath) const;

    editor::TimelineEditor& editor_;
    std::vector<std::string> pending_;
    dispatch::Subscription saves_;
};

}  // namespace glimra::inspectors
