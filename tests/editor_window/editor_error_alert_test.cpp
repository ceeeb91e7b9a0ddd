// What the editor has to tell reaches the window, naming the file and saying why: a file the "Add
// media" button could not load while the preview plays, the files a load left out, and a recording
// that stops an export. Through the window's controls, the editor's real media intake on files made
// here, and the editor's real export.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_error_alert.h"
#include "Glimra/editor_window/export_sheet.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/export/pip_export_job.h"
#include "tests/editor/fake_preview_player.h"
#include "tests/editor_window/editor_window_fixture.h"
#include "tests/support/media_fixtures.h"

namespace glimra::editor_window {
namespace {

namespace fs = std::filesystem;
using model::TrackType;
using testing::makeTrack;

// The export sheet's export through the editor's own export operation, as the application's window
// makes it.
class ExportThroughEditor final : public ProjectExporter {
public:
    explicit ExportThroughEditor(std::unique_ptr<editor::TimelineEditor>& editor) : editor_(editor) {}
    void exportProject(const fs::path& destination, std::function<void(std::optional<std::string>)> done) override {
        editor_->exportProject(model::Url::fileUrl(destination.string()),
                               [done = std::move(done)](const editor::ExportOutcome& outcome) {
                                   done(outcome ? std::optional<std::string>(outcome->description) : std::nullopt);
                               });
    }

private:
    std::unique_ptr<editor::TimelineEditor>& editor_;
};

class EditorErrorAlertTest : public testing::EditorWindowTest {
protected:
    // A small movie of `seconds`; at 0 its header holds tracks but not one picture or sample, as a
    // recording that failed at once leaves it: its length reads 0.
    fs::path movie(const std::string& name, double seconds) {
        const fs::path path = folder / name;
        EXPECT_EQ(glimra::testing::writeTestClip(path, {.seconds = seconds}), "");
        return path;
    }
    static model::TimelineClip clipOfFile(const fs::path& file, double seconds) {
        model::TimelineClip clip = testing::makeClip(0, seconds);
        clip.sourceURL = model::Url::fileUrl(file.string());
        clip.sourceDuration = seconds;
        return clip;
    }
    // Runs the manual queues, the clock (the intake pauses between its looks at a file) and Qt's
    // events until `done`.
    bool pump(const std::function<bool()>& done) {
        for (int turn = 0; turn < 500 && !done(); ++turn) {
            dispatcher.drain();
            dispatcher.advance(std::chrono::milliseconds(120));
            QApplication::processEvents();
            if (!done())
                QTest::qWait(5);
        }
        return done();
    }
    QMessageBox* shownAlert() const {
        QMessageBox* alert = view->errorAlert().alert();
        return alert != nullptr && alert->isVisible() ? alert : nullptr;
    }
    void closeAlert() {
        shownAlert()->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
    }

    fs::path folder = glimra::testing::makeTempFolder("editor-errors");
};

TEST_F(EditorErrorAlertTest, AFileThatCannotBeAddedIsToldOverThePlayingPreview) {
    const fs::path camera = movie("camera.mov", 1);
    const fs::path empty = movie("empty.mp4", 0);
    open({makeTrack(TrackType::primary, {clipOfFile(camera, 1)})});
    editor->playback().attachPlayer(std::make_shared<editor::testing::FakePreviewPlayer>());
    panels->videoAnswers = {empty};
    QTest::mouseClick(&view->timelineToolbar().addMediaButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return shownAlert() != nullptr; })) << "nothing told the user";
    EXPECT_EQ(shownAlert()->informativeText().toStdString(),
              "Could not load video file \u201cempty.mp4\u201d. Its length cannot be read.");
    EXPECT_FALSE(view->preview().errorView().isVisible()) << "the picture stays; the alert tells it";
    EXPECT_EQ(project().tracks.size(), 1u);
    saveScreenshot(*shownAlert(), "editor-add-media-refused");

    closeAlert();
    EXPECT_FALSE(shownAlert());
    EXPECT_FALSE(editor->errorMessage().value()) << "what was told is cleared";

    // The same refusal again is told again.
    panels->videoAnswers = {empty};
    QTest::mouseClick(&view->timelineToolbar().addMediaButton(), Qt::LeftButton);
    EXPECT_TRUE(pump([&] { return shownAlert() != nullptr; }));
}

TEST_F(EditorErrorAlertTest, FilesALoadLeftOutAreToldWhenTheWindowOpens) {
    const fs::path camera = movie("camera.mov", 1);
    const fs::path screen = movie("screen.mp4", 0);
    // As the application does after a recording: the files are loaded, then the window opens.
    beforeView = [&] {
        editor::ImportedVideos videos;
        videos.cameraFile = model::Url::fileUrl(camera.string());
        videos.screenFile = model::Url::fileUrl(screen.string());
        bool loaded = false;
        editor->loadVideos(videos, [&loaded] { loaded = true; });
        for (int turn = 0; turn < 100 && !loaded; ++turn) {
            dispatcher.drain();
            dispatcher.advance(std::chrono::milliseconds(120));
            preview->finishBuilds();
        }
        ASSERT_TRUE(loaded);
    };
    open(model::TimelineProject::makeNew("Recorded"));
    ASSERT_EQ(project().tracks.size(), 1u) << "no empty clip for the screen";
    EXPECT_EQ(project().tracks[0].type, TrackType::primary);
    ASSERT_TRUE(pump([&] { return shownAlert() != nullptr; })) << "nothing told the user";
    EXPECT_EQ(shownAlert()->informativeText().toStdString(),
              "\u201cscreen.mp4\u201d cannot be imported. Its length cannot be read.");
    saveScreenshot(*shownAlert(), "editor-load-left-out");
    closeAlert();
    EXPECT_FALSE(editor->intakeRefusal().value());
}

TEST_F(EditorErrorAlertTest, TheExportSheetNamesTheRecordingThatCannotBeReadAndWhy) {
    const fs::path take = movie("take.mov", 1);
    exporter = std::make_shared<ExportThroughEditor>(editor);
    open({makeTrack(TrackType::primary, {clipOfFile(take, 1)})});
    editor->setExporterFactory(exporter::makeExporterFactory(dispatcher));
    // The recording was overwritten after it was imported.
    glimra::testing::writeTextFile(take, "not a movie any more");
    view->setShowingExportSheet(true);
    ExportSheet& sheet = *view->exportSheet();
    panels->exportAnswers = {folder / "Talk.mov"};
    QTest::mouseClick(&sheet.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return sheet.exportError().has_value(); }));
    EXPECT_EQ(*sheet.exportError(),
              "The movie could not be exported because \u201ctake.mov\u201d cannot be read. The file is not in a "
              "supported media format.");
    EXPECT_TRUE(sheet.errorLabel().isVisible());
    EXPECT_FALSE(fs::exists(folder / "Talk.mov"));
    saveScreenshot(sheet, "export-source-unreadable");
}

}  // namespace
}  // namespace glimra::editor_window
