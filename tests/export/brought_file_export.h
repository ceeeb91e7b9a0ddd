#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/export/pip_export_job.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/asset_probe.h"
#include "tests/support/test_environment.h"

// Files as users bring them, imported into an editor by its real media intake and exported from it,
// as the editor's own export call does.
namespace glimra::exporter::testing {

class BroughtFilesExportTest : public ::testing::Test {
protected:
    // Imports the file as the import does, then exports the project from the editor.
    void importAndExport(const std::filesystem::path& source, const std::filesystem::path& destination) {
        auto editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, model::TimelineProject::makeNew("Brought"),
            editor::TimelineEditorOptions{&notifications,
                                          [](const std::string&) { return std::optional<std::string>(); }, &store});
        editor->setExporterFactory(makeExporterFactory(dispatcher));
        editor::ImportedVideos videos;
        videos.cameraFile = model::Url::fileUrl(source.string());
        editor->loadVideos(videos, [this] { mainExecutor.quit(); });
        mainExecutor.run();
        refusal = editor->intakeRefusal().value();
        if (editor->currentProject().tracks.empty())  // the load left the file out
            return;
        ASSERT_EQ(editor->currentProject().tracks.size(), 1u);
        clip = editor->currentProject().tracks.front().clips.front();
        exportFrom(*editor, destination);
    }

    // Imports and exports a file that plays `length` seconds: the clip, and the movie written, are
    // as long. The movie is `exportedMovie`.
    void exportWhole(const std::filesystem::path& source, double length) {
        exportedMovie = folder / (source.filename().string() + ".exported.mp4");
        importAndExport(source, exportedMovie);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, length, 0.1);
        const auto written = media::probeAsset(exportedMovie.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), length, 0.1);
    }

    // Exports a project as stored, without loading its files.
    void exportProject(model::TimelineProject project, const std::filesystem::path& destination) {
        editor::TimelineEditor editor(
            dispatcher, std::move(project),
            editor::TimelineEditorOptions{&notifications,
                                          [](const std::string&) { return std::optional<std::string>(); }, &store});
        editor.setExporterFactory(makeExporterFactory(dispatcher));
        exportFrom(editor, destination);
    }

    void exportFrom(editor::TimelineEditor& editor, const std::filesystem::path& destination) {
        outcome.reset();
        editor.exportProject(model::Url::fileUrl(destination.string()), [this](editor::ExportOutcome ended) {
            outcome = std::move(ended);
            mainExecutor.quit();
        });
        mainExecutor.run();
        ASSERT_TRUE(outcome);
    }

    std::filesystem::path folder = ::glimra::testing::makeTempFolder("brought-export");
    dispatch::RunLoopMainExecutor mainExecutor;  // this thread is the main thread
    dispatch::RealDispatcher dispatcher{mainExecutor};
    NotificationCenter notifications;
    model::ProjectManager store{dispatcher, model::ProjectFolders(folder / "Movies")};
    model::TimelineClip clip;
    std::optional<editor::ExportOutcome> outcome;
    std::optional<std::string> refusal;   // why the last load left its file out
    std::filesystem::path exportedMovie;  // what exportWhole() wrote
};

}  // namespace glimra::exporter::testing
