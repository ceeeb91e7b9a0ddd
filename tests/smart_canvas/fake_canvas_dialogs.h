/*
 * Lets a test run a batch export without modal windows: each call returns at once and adds one
 * line of text to a shared list, in call order, which a test can compare as a whole.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"

namespace glimra::smart_canvas::testing {

// Answers the folder choice with `folder` (nothing: cancelled) and records every dialog shown.
class FakeCanvasDialogs final : public CanvasBatchDialogs {
public:
    std::optional<std::filesystem::path> chooseFolder(std::string_view message) override {
        events.push_back("choose: " + std::string(message));
        return folder;
    }
    // The style is not recorded, so the list cannot tell one kind of alert from another.
    void alert(AlertStyle, std::string_view message, std::string_view informative) override {
        events.push_back("alert: " + std::string(message) + " / " + std::string(informative));
    }
    void revealFolder(const std::filesystem::path& shown) override { events.push_back("reveal: " + shown.string()); }

    std::optional<std::filesystem::path> folder;
    std::vector<std::string> events;
};

}  // namespace glimra::smart_canvas::testing
