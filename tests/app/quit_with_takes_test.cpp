// Quitting the application window while the session's takes are in no project yet: the takes are
// recorded by the real recording engine from a test camera into real files, the window is closed
// the ways a user closes it (Ctrl+Q, File > Quit, its close button), and each answer of the question
// is followed to what is left on disk. No answer deletes a take file.
#include <fstream>
#include <iterator>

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
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QuitWithTakesTest : public ContentViewFixtureOn<QtAppTest> {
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

TEST_F(QuitWithTakesTest, CtrlQAsksNamingTheFolderAndCancelKeepsTheWindow) {
    recordTake();
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 1u);
    const fs::path unsorted = settings->recordingDirectory();
    ASSERT_EQ(unsorted.filename(), "Unsorted");
    EXPECT_EQ(files[0].parent_path(), unsorted);

    pressCtrlQ();
    ASSERT_TRUE(live([this] { return question() != nullptr || !window().isVisible(); }, 5s));
    ASSERT_TRUE(question()) << "Ctrl+Q quit with the take in no project";
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(question()->text(), "1 clip is not in a project yet.");
    EXPECT_TRUE(question()->informativeText().contains(QString::fromStdString(unsorted.string())))
        << question()->informativeText().toStdString();
    QStringList buttons;
    for (QAbstractButton* shown : question()->buttons())
        buttons << shown->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Make Project and Quit", "Quit and Keep Clips"}));
    saveScreenshot(*question(), "quit-with-takes-question");

    answer("Cancel");
    waitABit(200ms);
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(question());
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_EQ(recorder->recordingSegments().value().size(), 1u);

    // Asked again each time, until answered otherwise.
    window().close();
    ASSERT_TRUE(live([this] { return question() != nullptr || !window().isVisible(); }, 5s));
    ASSERT_TRUE(question()) << "the close button did not ask after a cancelled quit";
    answer("Cancel");
    waitABit(100ms);
    EXPECT_TRUE(window().isVisible());
}

// A take still recording as the user quits is stopped and saved, then the window closes; the files
// stay where they are and no project is made.
TEST_F(QuitWithTakesTest, QuitAndKeepSavesTheRunningTakeAndLeavesTheFilesInTheirFolder) {
    recordTake();
    recordTake(false);
    window().close();
    ASSERT_TRUE(live([this] { return question() != nullptr || !window().isVisible(); }, 5s));
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->text(), "2 clips are not in a project yet.");
    EXPECT_TRUE(question()->informativeText().startsWith("The take still running is stopped and saved first."));
    answer("Quit and Keep Clips");
    ASSERT_TRUE(windowClosed());

    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 2u) << "the running take was not saved";
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(file.parent_path(), settings->recordingDirectory());
        EXPECT_GT(fs::file_size(file), 1000u) << file;
    }
    EXPECT_TRUE(store->recentProjects().value().empty()) << "a project was made although the user chose not to";
}

// "Make Project and Quit" from File > Quit: the session's project is written to the projects folder,
// listed among the recent projects and holds the take, then the window closes.
TEST_F(QuitWithTakesTest, MakeProjectSavesTheSessionsProjectThenQuits) {
    recordTake();
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 1u);
    window().quitAction()->trigger();
    answer("Make Project and Quit");
    ASSERT_TRUE(windowClosed());

    ASSERT_EQ(store->recentProjects().value().size(), 1u);
    const Uuid id = store->recentProjects().value().front().id;
    std::ifstream saved(store->folders().projectFile(id));
    const std::string text{std::istreambuf_iterator<char>(saved), {}};
    EXPECT_NE(text.find(files[0].filename().string()), std::string::npos) << "the project does not hold the take";
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_FALSE(recorder->isRecordingSessionActive().value());
}

}  // namespace
}  // namespace glimra::app::testing
