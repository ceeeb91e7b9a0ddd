// Quitting while the export sheet writes a movie: Ctrl+Q asks first, "Keep Exporting" leaves the
// export running and the window open, and "Cancel Export and Quit" quits, the export cancelled
// with nothing of it left beside the earlier movie of that name. A stop signal asks nothing and
// ends the export the same way. The export is the application's own, of a take long enough to
// still be writing while the window is answered.
#include <QMenu>

#include "Glimra/editor_window/editor_header_bar.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/editor_window/export_sheet.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/export/pip_export_job.h"
#include "tests/app/recorder_app_fixture.h"
#include "tests/editor/fake_preview_controller.h"
#include "tests/export/solid_clip_fixtures.h"

namespace glimra::app::testing {
namespace {

constexpr const char* kEarlierMovie = "the earlier movie of this name";

// The save panel answered with one file.
class FixedDestination final : public editor_window::FilePanels {
public:
    explicit FixedDestination(fs::path file) : file_(std::move(file)) {}
    std::optional<fs::path> chooseVideoFile(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<fs::path> chooseExportDestination(QWidget*, const fs::path&) override { return file_; }

private:
    fs::path file_;
};

// The export sheet's export through the editor, as the application's editor window has it.
class EditorExport final : public editor_window::ProjectExporter {
public:
    explicit EditorExport(std::weak_ptr<editor::TimelineEditor> editor) : editor_(std::move(editor)) {}
    void exportProject(const fs::path& destination, std::function<void(std::optional<std::string>)> done) override {
        if (const auto editor = editor_.lock())
            editor->exportProject(model::Url::fileUrl(destination.string()),
                                  [done = std::move(done)](const editor::ExportOutcome& outcome) {
                                      done(outcome ? std::optional(outcome->description) : std::nullopt);
                                  });
    }

private:
    std::weak_ptr<editor::TimelineEditor> editor_;
};

class QuitDuringExportTest : public RecorderAppFixture {
protected:
    void SetUp() override {
        editorViews = [this](std::shared_ptr<editor::TimelineEditor> editor, std::function<void()> onClose,
                             QWidget* parent) -> QWidget* {
            editor->setPreviewController(std::make_unique<editor::testing::FakePreviewController>());
            editor->setExporterFactory(exporter::makeExporterFactory(dispatcher));
            editor_window::EditorViewOptions options;
            options.projectStore = store.get();
            options.animated = false;
            options.filePanels = std::make_shared<FixedDestination>(destination);
            options.exporter = std::make_shared<EditorExport>(editor);
            options.beforeDestroy = [editor] { editor->setPreviewController(nullptr); };
            return new editor_window::EditorView(*editor, dispatcher, std::move(onClose), std::move(options), parent);
        };
        RecorderAppFixture::SetUp();
        fs::create_directories(destination.parent_path());
        std::ofstream(destination) << kEarlierMovie;
    }

    editor_window::EditorView* view() { return qobject_cast<editor_window::EditorView*>(widget().editorScreen()); }

    // Half an hour of a still picture at one frame a second, quick to make; its export, at the
    // project's frame rate or at the take's, takes far longer than the window takes to be answered.
    static std::string longTake() {
        const fs::path take = glimra::testing::throwawayRoot() / "quit-during-export.mov";
        if (!fs::exists(take))
            exporter::testing::runFfmpeg({"-f", "lavfi", "-i", "color=c=steelblue:s=1280x720:r=1", "-t", "1800", "-c:v",
                                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", take.string()});
        return take.string();
    }

    // A project of the long take open in the editor, and its export running from the sheet: its
    // movie is being written.
    void startExport() {
        const std::string take = longTake();
        {
            auto opened = std::make_shared<editor::TimelineEditor>(
                dispatcher, model::TimelineProject::makeNew("Long Take"),
                editor::TimelineEditorOptions{&notifications, environment, store.get()});
            editor::ImportedVideos videos;
            videos.cameraFile = model::Url::fileUrl(take);
            bool loaded = false;
            opened->loadVideos(videos, [&] { loaded = true; });
            ASSERT_TRUE(live([&] { return loaded; }));
            ASSERT_GT(opened->currentProject().duration(), 60);
            content().presentLoadedEditor(opened);
        }
        ASSERT_TRUE(live([this] { return content().isEditorMode() && view(); }));
        editor_window::EditorView& editorView = *view();
        editorView.headerBar().exportButton().click();
        auto* menu = editorView.headerBar().findChild<QMenu*>();
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Quick Export"))
                action->trigger();
        menu->hide();
        sheet = editorView.exportSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        sheet->exportButton().click();
        ASSERT_TRUE(live([this] { return editor()->isExporting().value() && filesIn(folder()).size() == 2; }))
            << "the export did not start writing";
    }

    // Ctrl+Q where the keyboard is: in the export sheet.
    void pressCtrlQInSheet() {
        if (window().quitAction()->shortcut().isEmpty())
            window().quitAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.data(), Qt::Key_Q,
                        Qt::ControlModifier);
    }
    QMessageBox* exportQuestion() { return widget().exportInProgressAlert(); }

    // The program has ended: the window and its editor are gone, and with them the export.
    void expectNoPartialMovie() {
        stop();
        EXPECT_EQ(filesIn(folder()), std::vector<fs::path>{destination}) << "the cancelled export left a file";
        std::ifstream earlier(destination);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), kEarlierMovie);
    }
    fs::path folder() const { return destination.parent_path(); }

    fs::path destination = home / "exports" / "Long Take.mov";
    QPointer<editor_window::ExportSheet> sheet;
};

TEST_F(QuitDuringExportTest, CtrlQAsksAndQuitsOnlyWhenTheUserCancelsTheExport) {
    ASSERT_NO_FATAL_FAILURE(startExport());

    ASSERT_NO_FATAL_FAILURE(pressCtrlQInSheet());
    ASSERT_TRUE(live([this] { return exportQuestion() != nullptr; }, 20s)) << "Ctrl+Q did not ask";
    EXPECT_EQ(exportQuestion()->text(), QStringLiteral("An export is in progress."));
    EXPECT_EQ(exportQuestion()->defaultButton()->text(), QStringLiteral("Keep Exporting"));
    click(exportQuestion(), QStringLiteral("Keep Exporting"));
    ASSERT_TRUE(live([this] { return exportQuestion() == nullptr && !content().exportInProgressQuestion.value(); }));
    const double progress = editor()->exportProgress().value();
    ASSERT_TRUE(live([&] { return editor()->exportProgress().value() > progress; })) << "the export does not go on";
    EXPECT_TRUE(window().isVisible()) << "the window quit though the user kept exporting";
    EXPECT_TRUE(editor()->isExporting().value()) << "the export stopped though the user kept it";

    ASSERT_NO_FATAL_FAILURE(pressCtrlQInSheet());
    ASSERT_TRUE(live([this] { return exportQuestion() != nullptr; }, 20s)) << "a second Ctrl+Q did not ask again";
    click(exportQuestion(), QStringLiteral("Cancel Export and Quit"));
    ASSERT_TRUE(windowClosed()) << "the window did not quit";
    expectNoPartialMovie();
}

TEST_F(QuitDuringExportTest, AStopSignalQuitsWithoutAskingAndCancelsTheExport) {
    ASSERT_NO_FATAL_FAILURE(startExport());
    application->quitWithoutAsking("SIGTERM");
    ASSERT_TRUE(windowClosed()) << "the window did not end";
    EXPECT_EQ(exportQuestion(), nullptr);
    EXPECT_FALSE(content().exportInProgressQuestion.value());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a dialog is still open";
    expectNoPartialMovie();
}

}  // namespace
}  // namespace glimra::app::testing
