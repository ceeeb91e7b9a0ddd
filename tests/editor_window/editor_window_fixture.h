#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/application_editor_view.h"
#include "Glimra/editor_window/editor_view.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/fake_preview_controller.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_screens.h"

// The real editor window on a real editor, with a manual dispatcher, a fake live preview, a store
// in a throwaway Movies folder, and stand-ins for the file panels, the file browser and the export;
// placeholder panels unless a test asks for the application's own.
namespace glimra::editor_window::testing {

using editor::testing::makeClip;
using editor::testing::makeTrack;

// Answers the panels from queues the test fills; records each request.
class ScriptedFilePanels final : public FilePanels {
public:
    std::optional<std::filesystem::path> chooseVideoFile(QWidget*, const QString& message) override {
        videoMessages.push_back(message.toStdString());
        return take(videoAnswers);
    }
    std::optional<std::filesystem::path> chooseExportDestination(QWidget*,
                                                                 const std::filesystem::path& suggested) override {
        suggestedNames.push_back(suggested.filename().string());
        suggestedPaths.push_back(suggested);
        return take(exportAnswers);
    }
    std::vector<std::optional<std::filesystem::path>> videoAnswers, exportAnswers;
    std::vector<std::string> videoMessages, suggestedNames;
    std::vector<std::filesystem::path> suggestedPaths;

private:
    static std::optional<std::filesystem::path> take(std::vector<std::optional<std::filesystem::path>>& answers) {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Records each file it is asked to show; answers whether a file browser could show it.
class RecordingRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) override {
        revealed.push_back(file);
        if (done)
            done(canShow);
    }
    std::vector<std::filesystem::path> revealed;
    bool canShow = true;
};

inline QApplication& application() {
    return glimra::testing::makeTestApplication();
}

class EditorWindowTest : public ::testing::Test {
protected:
    EditorWindowTest() { application(); }
    ~EditorWindowTest() override {
        view.reset();
        editor.reset();
    }

    void open(model::TimelineProject project, QSize size = {1280, 860}) {
        view.reset();
        editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, std::move(project), editor::TimelineEditorOptions{&notifications, environment, store.get()});
        auto fake = std::make_unique<editor::testing::FakePreviewController>();
        preview = fake.get();
        editor->setPreviewController(std::move(fake));
        editor->playback().duration().set(editor->currentProject().duration());
        if (beforeView)
            beforeView();
        EditorViewOptions options;
        options.projectStore = store.get();
        options.filePanels = panels;
        options.revealer = revealer;
        options.exporter = exporter;
        options.animated = false;
        options.now = Instant::now;
        if (realPanels)
            options.makePanel = applicationPanels(*editor);
        options.makeCanvasExportDialog = makeCanvasExportDialog;
        view = std::make_unique<EditorView>(
            *editor, dispatcher, [this] { ++closes; }, options);
        view->resize(size);
        view->show();
        QApplication::processEvents();
    }
    void open(std::vector<model::TimelineTrack> tracks, QSize size = {1280, 860}) {
        model::TimelineProject project = model::TimelineProject::makeNew("Talk");
        project.tracks = std::move(tracks);
        open(std::move(project), size);
    }
    // One primary track of 0 ... 4 and 4 ... 10 s; with `second`, a secondary track too.
    void openTwoClips(bool second = false) {
        std::vector<model::TimelineTrack> tracks{
            makeTrack(model::TrackType::primary, {makeClip(0, 4), makeClip(4, 10)})};
        if (second)
            tracks.push_back(makeTrack(model::TrackType::secondary, {makeClip(0, 12)}));
        open(std::move(tracks));
    }

    const model::TimelineProject& project() const { return editor->currentProject(); }
    void settle() {
        dispatcher.drain();
        QApplication::processEvents();
    }
    void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), &press);
    }

    static void saveScreenshot(QWidget& widget, const std::string& name) {
        const std::filesystem::path folder = glimra::testing::throwawayRoot() / "screenshots";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + ".png")).string())));
    }

    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    std::function<std::optional<std::string>(const std::string&)> environment = [](const std::string&) {
        return std::optional<std::string>();
    };
    std::filesystem::path movies = glimra::testing::makeTempFolder("movies");
    std::unique_ptr<model::ProjectManager> store =
        std::make_unique<model::ProjectManager>(dispatcher, model::ProjectFolders(movies));
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<ProjectExporter> exporter;
    std::unique_ptr<editor::TimelineEditor> editor;
    editor::testing::FakePreviewController* preview = nullptr;
    // The canvas export sheet's dialog the next open() gives the view; the placeholder when empty.
    std::function<QDialog*(QWidget*, std::function<void()>)> makeCanvasExportDialog;
    std::unique_ptr<EditorView> view;
    // The application's inspectors and inline panels in place of placeholders.
    bool realPanels = false;
    // Runs in open() once the editor is made, before its window is: what the application does
    // before it opens the window (a load of the recorded files, say).
    std::function<void()> beforeView;
    int closes = 0;
};

}  // namespace glimra::editor_window::testing
