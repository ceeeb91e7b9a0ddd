#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Glimra/model/app_settings.h"
#include "Glimra/smart_canvas/core/smart_canvas_export_sheet.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "tests/smart_canvas/fake_canvas_dialogs.h"
#include "tests/support/test_environment.h"

namespace glimra::smart_canvas::testing {

// One format's export as the sheet's batch started it, waiting for the test to report on it.
struct PendingCanvasExport {
    CanvasRenderRequest request;
    std::filesystem::path output;
    std::function<void(double)> progress;
    std::function<void(CanvasOutcome)> completion;
};

// An export sheet over a project the test owns, with in-memory settings, fake dialogs that choose
// a throwaway folder, a manual main queue and, unless the test gives a real one, an exporter that
// only records what it was asked.
struct SheetHarness {
    SheetHarness() {
        dialogs->folder = folder;
        exporter = [this](CanvasRenderRequest request, std::filesystem::path output,
                          std::function<void(double)> progress, std::function<void(CanvasOutcome)> completion,
                          std::shared_ptr<CanvasExportControl>) {
            pending.push_back({std::move(request), std::move(output), std::move(progress), std::move(completion)});
        };
    }

    std::shared_ptr<SmartCanvasExportSheet> makeSheet() {
        SmartCanvasExportSheet::Services services;
        services.project = [this]() -> const model::TimelineProject& { return project; };
        services.settings = &settings;
        services.dispatcher = &dispatcher;
        services.exporter = exporter;
        services.dialogs = dialogs;
        services.dismiss = [this] { ++dismissals; };
        return SmartCanvasExportSheet::make(std::move(services));
    }

    // A project whose first track holds one clip of `source`.
    void useRecording(const std::filesystem::path& source, double seconds) {
        model::TimelineTrack track;
        track.type = model::TrackType::primary;
        model::TimelineClip clip;
        clip.sourceURL = model::Url::fileUrl(source.string());
        clip.sourceDuration = seconds;
        clip.endTime = seconds;
        track.clips.push_back(clip);
        project.tracks = {track};
    }

    std::filesystem::path home = glimra::testing::makeTempFolder("canvas-sheet");
    std::filesystem::path folder = [this] {
        std::filesystem::create_directories(home / "exports");
        return home / "exports";
    }();
    InMemoryUserDefaults store;
    model::AppSettings settings{store, FolderLocations::underHome(home)};
    dispatch::ManualDispatcher dispatcher;
    std::shared_ptr<FakeCanvasDialogs> dialogs = std::make_shared<FakeCanvasDialogs>();
    model::TimelineProject project;
    CanvasExporter exporter;
    std::vector<PendingCanvasExport> pending;
    int dismissals = 0;
};

}  // namespace glimra::smart_canvas::testing
