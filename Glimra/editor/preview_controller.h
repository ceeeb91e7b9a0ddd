#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Glimra/editor/preview_rebuild_reason.h"

// The live preview as the editor asks it for work: rebuilds after edits, the output device and the
// teardown of the player. The live preview implements it
// around one editor; tests use a fake that records the requests.
//
// Thread: main, for every call and every callback.
namespace glimra::editor {

class PreviewController {
public:
    virtual ~PreviewController() = default;

    // Asks for a rebuild covering `reason`. `done`, when given, is called on the main thread once the
    // build this request started has ended, or at once when there was nothing to do. Callers that do
    // not wait pass none. Never fails.
    virtual void schedulePreviewRebuild(PreviewRebuildReason reason, std::function<void()> done) = 0;
    // Routes the preview's sound to the device (nothing: the stored choice), after resolving it;
    // nothing without a player.
    virtual void applyAudioOutputDevice(std::optional<std::string> deviceUID) = 0;
    // Detaches and releases the preview player.
    virtual void tearDownPreviewPlayer() = 0;
};

}  // namespace glimra::editor
