#pragma once

// The application's window on the real recording engine and a test camera, recording real files
// into a throwaway folder, with the project store of its own folder: the window as a user drives it
// to quit (Ctrl+Q, File > Quit, its close button) and the answers to its questions.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "Glimra/app/content_view_widget.h"
#include "Glimra/app/core/project_manager_store.h"
#include "Glimra/app/core/recording_manager_engine.h"
#include "Glimra/app/editor_view_factory.h"
#include "Glimra/app/glimra_app.h"
#include "Glimra/app/main_panel.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/capture/recording_manager.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/media/asset_probe.h"
#include "tests/app/app_test_support.h"
#include "tests/app/core/content_view_fixture.h"
#include "tests/app/core/test_camera_recorder.h"
#include "tests/remote_camera/pump.h"

namespace glimra::app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecorderAppFixture : public ContentViewFixtureOn<QtAppTest> {
protected:
    void SetUp() override {
        start();
        // Without a current project the window asks for one; skipped, the takes go to "Unsorted".
        ASSERT_TRUE(live([this] { return content().showingNewProjectPrompt.value(); }));
        content().skipNewSessionPrompt();
        QApplication::processEvents();
    }
    void TearDown() override { stop(); }

    // The program as it starts: its window on a camera, over the settings and the store as they are.
    void start() {
        camera = std::make_unique<TestCameraRecorder>(dispatcher, *settings);
        recorder = camera->engine.get();
        AppState::shared().projectIdToOpen.set(std::nullopt);
        GlimraApp::RecorderWindow recorderWindow{
            dispatcher, *recorder, *settings, *store,
            // No live preview: preview builds end at once.
            [this](model::TimelineProject project) {
                return std::make_shared<editor::TimelineEditor>(
                    dispatcher, std::move(project),
                    editor::TimelineEditorOptions{&notifications, environment, store.get()});
            }};
        recorderWindow.recoveryFolder = recoveryFolder;
        if (editorViews)
            recorderWindow.editorViews = editorViews;
        application = std::make_unique<GlimraApp>(
            app_, GlimraApp::Services{projects,
                                      audioDevices,
                                      {[] { return std::nullopt; }, [](std::optional<std::string>) {}},
                                      defaults,
                                      notifications,
                                      std::make_unique<NoUpdaterBackend>(),
                                      std::move(recorderWindow)});
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        ASSERT_TRUE(live([this] { return recorder->hasPrimaryVideo().value(); }));
    }
    void stop() {
        application.reset();
        recorder = nullptr;
        camera.reset();
        dispatcher.drain();
    }
    // The program ended and started again: a later run, which knows only what the store and the
    // settings hold.
    void restart() {
        stop();
        start();
    }

    // Runs the engine's work and the window's events on the real clock until `predicate` holds.
    template <typename Predicate>
    bool live(Predicate predicate, std::chrono::seconds patience = 30s) {
        return TestCameraRecorder::runLive(dispatcher, predicate, patience, [] { QApplication::processEvents(); });
    }
    void waitABit(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        live([end] { return std::chrono::steady_clock::now() >= end; });
    }
    // Presses the record button, records about a second, and, with `stop`, presses it again and waits
    // for the take to be saved. A take after the session ended starts a new session.
    void recordTake(bool stop = true) {
        const size_t before =
            recorder->isRecordingSessionActive().value() ? recorder->recordingSegments().value().size() : 0;
        const std::vector<fs::path> earlier = filesIn(settings->recordingDirectory());
        content().toggleRecording();
        ASSERT_TRUE(live([this] { return recorder->isRecording().value(); }));
        // The take's file plays for a second: on a busy machine its first pictures may come late.
        ASSERT_TRUE(live([&] { return newFileHoldsASecond(earlier); }, 60s)) << "the take recorded no second";
        if (!stop)
            return;
        content().toggleRecording();
        ASSERT_TRUE(live([this, before] { return recorder->recordingSegments().value().size() == before + 1; }));
    }
    std::vector<fs::path> takeFiles() const { return camera->takeFiles(); }
    static std::vector<fs::path> filesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            files.push_back(entry.path());
        return files;
    }
    // Whether a file that was not among `earlier` in the recording folder plays for a second yet; the
    // file is read at most every tenth of a second.
    bool newFileHoldsASecond(const std::vector<fs::path>& earlier) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextLook_)
            return false;
        nextLook_ = now + 100ms;
        for (const fs::path& file : filesIn(settings->recordingDirectory())) {
            if (std::find(earlier.begin(), earlier.end(), file) != earlier.end())
                continue;
            const auto probed = media::probeAsset(file.string());
            if (probed.ok() && probed->duration.isValid() && probed->duration.seconds() >= 1.0)
                return true;
        }
        return false;
    }

    MainWindow& window() { return application->window(); }
    ContentView& content() { return *application->contentView(); }
    QMessageBox* question() {
        auto* widget = qobject_cast<ContentViewWidget*>(window().centralWidget());
        return widget ? widget->unfiledTakesAlert() : nullptr;
    }
    // The question is up, and then answered with the button named `button`.
    void answer(const QString& button) {
        ASSERT_TRUE(live([this] { return question() != nullptr; }, 5s)) << "the window did not ask";
        for (QAbstractButton* shown : question()->buttons())
            if (shown->text() == button) {
                shown->click();
                QApplication::processEvents();
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }
    void pressCtrlQ() {
        // The offscreen platform binds no keys to the standard Quit sequence; the X11 desktops bind Ctrl+Q.
        if (window().quitAction()->shortcut().isEmpty())
            window().quitAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        ASSERT_EQ(window().quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
        QApplication::processEvents();
    }
    bool windowClosed() {
        return live([this] { return !window().isVisible(); }, 20s);
    }

    ContentViewWidget& widget() { return *qobject_cast<ContentViewWidget*>(window().centralWidget()); }
    QMessageBox* unsavedAlert() { return widget().unsavedProjectAlert(); }
    std::shared_ptr<editor::TimelineEditor> editor() { return content().loadedEditor.value(); }

    // Clicks the button named `text` of `box`.
    static void click(QMessageBox* box, const QString& text) {
        ASSERT_TRUE(box);
        for (QAbstractButton* shown : box->buttons())
            if (shown->text() == text) {
                shown->click();
                QApplication::processEvents();
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }

    // A saved project the store lists, as one made in an earlier run.
    model::TimelineProject savedProject(const std::string& name) {
        model::TimelineProject project = model::TimelineProject::makeNew(name);
        bool saved = false;
        store->saveProject(project, [&](const Status& status) { saved = status.ok(); });
        EXPECT_TRUE(live([&] { return saved; }));
        return project;
    }
    // The project as the store reads it from its file; none when it cannot be read.
    std::optional<model::TimelineProject> storedProject(const Uuid& id) {
        std::optional<Result<model::TimelineProject>> read;
        store->openProjectWithReason(id, [&](Result<model::TimelineProject> project) { read = std::move(project); });
        if (!live([&] { return read.has_value(); }) || !*read)
            return std::nullopt;
        return std::move(*read).value();
    }
    void openRecent(const Uuid& id) {
        QMenu* menu = window().openRecentMenu();
        Q_EMIT menu->aboutToShow();
        const std::vector<model::ProjectMetadata> recent = store->recentProjects().value();
        for (size_t i = 0; i < recent.size(); ++i)
            if (recent[i].id == id) {
                menu->actions()[static_cast<int>(i)]->trigger();
                ASSERT_TRUE(live([&] { return content().isEditorMode() && editor()->currentProject().id == id; }));
                return;
            }
        FAIL() << "the project is not in Open Recent";
    }
    void pressTimeline() {
        QToolButton* timeline = widget().recorderScreen()->mainPanel()->timelineButton();
        ASSERT_TRUE(timeline->isVisible());
        timeline->click();
        ASSERT_TRUE(live([this] { return content().isEditorMode(); }));
    }
    // The editor screen's Close: back to the recorder once the project is saved.
    void closeEditorScreen() {
        auto* screen = qobject_cast<EditorPlaceholderView*>(widget().editorScreen());
        ASSERT_TRUE(screen);
        screen->closeButton()->click();
        ASSERT_TRUE(live([this] { return !content().showEditor.value(); }));
    }
    // The saved projects whose file names `file`.
    std::vector<Uuid> projectsHolding(const fs::path& file) const {
        std::vector<Uuid> holding;
        for (const model::ProjectMetadata& row : store->recentProjects().value()) {
            if (!fs::is_regular_file(store->folders().projectFile(row.id)))
                continue;
            std::ifstream saved(store->folders().projectFile(row.id));
            const std::string text{std::istreambuf_iterator<char>(saved), {}};
            if (text.find(file.filename().string()) != std::string::npos)
                holding.push_back(row.id);
        }
        return holding;
    }

    audio::FixedAudioDeviceList audioDevices;
    ProjectManagerStore projects{*store};
    std::unique_ptr<TestCameraRecorder> camera;
    RecordingManagerEngine* recorder = nullptr;
    std::unique_ptr<GlimraApp> application;
    // The editor screen start() gives the window; empty: the stand-in with a Close button.
    EditorViewFactory editorViews;

private:
    std::chrono::steady_clock::time_point nextLook_;
};

}  // namespace glimra::app::testing
