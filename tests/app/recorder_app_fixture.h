#pragma once

// The application's window on the real recording engine and a test camera, recording real files
// into a throwaway folder, with the project store of its own folder: the window as a user drives it
// to quit (Ctrl+Q, File > Quit, its close button) and the answers to its questions.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "Glimra/app/content_view_widget.h"
#include "Glimra/app/core/project_manager_store.h"
#include "Glimra/app/core/recording_manager_engine.h"
#include "Glimra/app/glimra_app.h"
#include "Glimra/capture/recording_manager.h"
#include "platform/capture/capture_device_provider.h"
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
        camera = std::make_unique<TestCameraRecorder>(dispatcher, *settings);
        recorder = camera->engine.get();
        AppState::shared().projectIdToOpen.set(std::nullopt);
        application = std::make_unique<GlimraApp>(
            app_, GlimraApp::Services{projects,
                                      audioDevices,
                                      {[] { return std::nullopt; }, [](std::optional<std::string>) {}},
                                      defaults,
                                      notifications,
                                      std::make_unique<NoUpdaterBackend>(),
                                      GlimraApp::RecorderWindow{dispatcher, *recorder, *settings, *store,
                                                                // No live preview: preview builds end at once.
                                                                [this](model::TimelineProject project) {
                                                                    return std::make_shared<editor::TimelineEditor>(
                                                                        dispatcher, std::move(project),
                                                                        editor::TimelineEditorOptions{
                                                                            &notifications, environment, store.get()});
                                                                }}});
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        ASSERT_TRUE(live([this] { return recorder->hasPrimaryVideo().value(); }));
        // Without a current project the window asks for one; skipped, the takes go to "Unsorted".
        ASSERT_TRUE(live([this] { return content().showingNewProjectPrompt.value(); }));
        content().skipNewSessionPrompt();
        QApplication::processEvents();
    }
    void TearDown() override {
        application.reset();
        recorder = nullptr;
        camera.reset();
        dispatcher.drain();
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
    // for the take to be saved.
    void recordTake(bool stop = true) {
        const size_t before = recorder->recordingSegments().value().size();
        content().toggleRecording();
        ASSERT_TRUE(live([this] { return recorder->isRecording().value(); }));
        waitABit(1200ms);
        if (!stop)
            return;
        content().toggleRecording();
        ASSERT_TRUE(live([this, before] { return recorder->recordingSegments().value().size() == before + 1; }));
    }
    std::vector<fs::path> takeFiles() const { return camera->takeFiles(); }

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

    audio::FixedAudioDeviceList audioDevices;
    ProjectManagerStore projects{*store};
    std::unique_ptr<TestCameraRecorder> camera;
    RecordingManagerEngine* recorder = nullptr;
    std::unique_ptr<GlimraApp> application;
};

}  // namespace glimra::app::testing
