#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/preview_controller.h"

// A live preview for tests: records every request; rebuilds end when the test says so.
namespace glimra::editor::testing {

class FakePreviewController final : public PreviewController {
public:
    void schedulePreviewRebuild(PreviewRebuildReason reason, std::function<void()> done) override {
        rebuilds.push_back(reason);
        if (done)
            waiting.push_back(std::move(done));
    }
    void applyAudioOutputDevice(std::optional<std::string> deviceUID) override {
        outputDevices.push_back(std::move(deviceUID));
    }
    void tearDownPreviewPlayer() override { ++teardowns; }

    // Ends every build still waited for.
    void finishBuilds() {
        auto done = std::move(waiting);
        waiting.clear();
        for (auto& callback : done)
            callback();
    }

    std::vector<PreviewRebuildReason> rebuilds;
    std::vector<std::function<void()>> waiting;
    std::vector<std::optional<std::string>> outputDevices;
    int teardowns = 0;
};

}  // namespace glimra::editor::testing
