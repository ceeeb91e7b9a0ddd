// The system asks the program to end (SIGTERM at logout or shutdown, SIGINT, SIGHUP) and no one
// answers: from every state the window can be in, each dialog a quit can show among them, it quits
// with the running take stopped and written whole, the session's takes left in their folder, and
// the open editor's last edit on disk, also one made a moment before. The signal's way into the
// main loop is the program's (tests/platform/dispatch and the program test below); here the window
// takes the quit it starts. The desktop session's request to save saves and ends nothing.
#include <csignal>
#include <string>

#include <QFileDialog>
#include <QSessionManager>
#include <QTimer>

#include "Glimra/app/main_panel.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/model/project_file_io.h"
#include "Glimra/model/recovered_projects.h"
#include "platform/dispatch/stop_signals.h"
#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/app/glimra_program.h"
#include "tests/app/recorder_app_fixture.h"
#include "tests/support/test_environment.h"

namespace glimra::app::testing {
namespace {

enum class Start {
    takes,              // takes recorded, none running
    takeRunning,        // one take saved and one still recording
    countdown,          // the countdown before a take runs
    questionOpen,       // Ctrl+Q asks about the takes
    timelineEdited,     // the session's editor (Timeline), renamed a moment ago
    openRecentEdited,   // a saved project (Open Recent), renamed a moment ago
    saveFails,          // as openRecentEdited, with its file unwritable
    unsavedAlertOpen,   // as saveFails, after Ctrl+Q > "Quit and Keep Clips" asked about the failed save
    chooserOpen,        // as unsavedAlertOpen, answered "Save Elsewhere…": the signal comes in its file chooser
    errorAlertOpen,     // a quit stopped, the "Error" alert telling why
    elsewhereAnswered,  // as unsavedAlertOpen, "Save Elsewhere…" answered as the signal comes
    nothingWritable,    // as saveFails, with the recovery folder unwritable too: the edits are lost
};

const char* nameOf(Start start) {
    static const char* names[] = {"Takes",          "TakeRunning",      "Countdown",         "QuestionOpen",
                                  "TimelineEdited", "OpenRecentEdited", "SaveFails",         "UnsavedAlertOpen",
                                  "ChooserOpen",    "ErrorAlertOpen",   "ElsewhereAnswered", "NothingWritable"};
    return names[static_cast<int>(start)];
}

bool asksAboutFailedSave(Start start) {
    return start == Start::unsavedAlertOpen || start == Start::chooserOpen || start == Start::elsewhereAnswered;
}
bool savesFail(Start start) {
    return start == Start::saveFails || start == Start::nothingWritable || asksAboutFailedSave(start);
}
bool editsSavedProject(Start start) {
    return start == Start::openRecentEdited || savesFail(start);
}

constexpr const char* kEdit = "Renamed a moment before the signal";

class QuitBySignalTest : public RecorderAppFixture, public ::testing::WithParamInterface<Start> {
protected:
    std::string projectText(const Uuid& id) const {
        std::ifstream saved(store->folders().projectFile(id));
        return {std::istreambuf_iterator<char>(saved), {}};
    }
    // The take plays to its end: its length is as recorded, and the frames read reach it.
    static void expectWholeTake(const fs::path& file, double atLeastSeconds) {
        SCOPED_TRACE(file.string());
        const auto probed = media::probeAsset(file.string());
        ASSERT_TRUE(probed.ok()) << media::errorName(probed.error());
        EXPECT_FALSE(probed->endsEarly());
        const double length = probed->duration.seconds();
        EXPECT_GE(length, atLeastSeconds);
        auto reader = media::VideoFrameReader::open(file.string());
        ASSERT_TRUE(reader.ok()) << media::errorName(reader.error());
        double last = -1;
        int frames = 0;
        for (auto frame = (*reader)->next(); frame.ok(); frame = (*reader)->next()) {
            last = frame->presentationTime().seconds();
            ++frames;
        }
        EXPECT_GT(frames, 10);
        EXPECT_GE(last, length - 0.5) << "the pictures stop before the take's length";
    }
    // The stop signal comes once a file chooser is open. The chooser runs its own event loop: the
    // quit that the signal's watcher posts to the main loop runs in there.
    void signalInNextFileChooser() {
        QObject::connect(&chooserWatch_, &QTimer::timeout, [this] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            chooserWatch_.stop();
            signalledInChooser_ = true;
            application->quitWithoutAsking("SIGTERM");
            // A chooser the signal leaves open fails the test rather than holding it up.
            QTimer::singleShot(20s, chooser, [this, chooser] {
                chooserOutlivedSignal_ = true;
                chooser->reject();
            });
        });
        chooserWatch_.start(10ms);
    }

    QTimer chooserWatch_;
    bool signalledInChooser_ = false;
    bool chooserOutlivedSignal_ = false;
};

TEST_P(QuitBySignalTest, QuitsWithTheTakesWholeAndTheLastEditOnDisk) {
    const Start start = GetParam();
    std::optional<model::TimelineProject> other;
    if (editsSavedProject(start))
        other = savedProject("Demo");

    recordTake();
    Uuid edited;
    switch (start) {
        case Start::takes:
            break;
        case Start::takeRunning:
            recordTake(false);
            break;
        case Start::countdown:
            settings->setShowCountdown(true);
            content().toggleRecording();
            ASSERT_TRUE(content().showingCountdown.value());
            break;
        case Start::questionOpen:
            pressCtrlQ();
            ASSERT_TRUE(live([this] { return question() != nullptr; }, 10s));
            break;
        case Start::timelineEdited:
            pressTimeline();
            break;
        case Start::errorAlertOpen:
            recorder->errorMessage().set("Glimra did not quit. The session's clips are in no project yet: a test");
            ASSERT_TRUE(live([this] { return widget().errorAlert() != nullptr; }, 10s));
            break;
        case Start::openRecentEdited:
        case Start::saveFails:
        case Start::unsavedAlertOpen:
        case Start::chooserOpen:
        case Start::elsewhereAnswered:
        case Start::nothingWritable:
            openRecent(other->id);
            break;
    }
    if (start == Start::timelineEdited || editsSavedProject(start)) {
        // Inside the autosave's quiet time: nothing has written it yet.
        editor()->renameProject(kEdit);
        edited = editor()->currentProject().id;
    }
    if (savesFail(start)) {
        // The project file's place is a folder: every save of the project fails.
        fs::remove(store->folders().projectFile(edited));
        fs::create_directories(store->folders().projectFile(edited));
    }
    if (start == Start::nothingWritable) {
        // A file where the recovery folder should be: no copy can be kept either.
        fs::create_directories(recoveryFolder.parent_path());
        std::ofstream(recoveryFolder) << "in the way";
    }
    if (asksAboutFailedSave(start)) {
        pressCtrlQ();
        answer("Quit and Keep Clips");
        ASSERT_TRUE(live([this] { return widget().unsavedProjectAlert() != nullptr; }, 20s));
    }

    // A file chooser that opens gets the signal, in the rows where it is open before the signal.
    signalInNextFileChooser();
    if (start == Start::chooserOpen) {
        click(unsavedAlert(), QStringLiteral("Save Elsewhere\u2026"));
    } else if (start == Start::elsewhereAnswered) {
        // The answer runs after the signal's quit, while the save that quit started is under way.
        for (QAbstractButton* button : unsavedAlert()->buttons())
            if (button->text() == QStringLiteral("Save Elsewhere\u2026"))
                button->click();
        application->quitWithoutAsking("SIGTERM");
        QApplication::processEvents();
    } else {
        application->quitWithoutAsking("SIGTERM");
    }
    ASSERT_TRUE(windowClosed()) << "the window did not end";
    EXPECT_EQ(signalledInChooser_, start == Start::chooserOpen) << "a file chooser opened after the signal";
    EXPECT_FALSE(chooserOutlivedSignal_) << "the file chooser stayed open after the signal";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a dialog is still open";
    EXPECT_TRUE(content().quittingWithoutAsking());
    EXPECT_FALSE(content().unfiledTakesQuestion.value());
    EXPECT_FALSE(content().unsavedProjectQuestion.value());
    EXPECT_FALSE(recorder->isRecording().value());
    // No take starts after the signal: the countdown was stopped.
    EXPECT_FALSE(content().showingCountdown.value());
    EXPECT_EQ(content().countdown().countdown(), nullptr);

    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), start == Start::takeRunning ? 2u : 1u) << "the running take was not saved";
    for (const fs::path& file : files) {
        EXPECT_EQ(file.parent_path(), settings->recordingDirectory());
        expectWholeTake(file, 1.0);
        // As "Quit and Keep Clips": the takes stay in their folder, in no project, unless the
        // session's editor already held them.
        EXPECT_EQ(projectsHolding(file).size(), start == Start::timelineEdited ? 1u : 0u) << file;
    }
    if (start == Start::timelineEdited || start == Start::openRecentEdited) {
        EXPECT_NE(projectText(edited).find(kEdit), std::string::npos) << "the last edit is not on disk";
    }
    if (savesFail(start)) {
        // Nothing could write it, also on the one more try where it was; the quit went on all the
        // same, told why in the log, and the saved file is as it was.
        EXPECT_TRUE(logged("The project could not be saved as Glimra quit without asking: " + std::string(kEdit)));
        EXPECT_FALSE(logged("no file was chosen")) << "the chooser's closing was taken as the answer";
        EXPECT_TRUE(fs::is_directory(store->folders().projectFile(edited)));
        fs::remove(store->folders().projectFile(edited));
    }
    // Only a quit that loses edits ends with a failure status.
    EXPECT_EQ(application->exitStatus(0), start == Start::nothingWritable ? EXIT_FAILURE : 0);
    if (start == Start::nothingWritable) {
        EXPECT_TRUE(logged("The project's latest changes could not be kept in " + recoveryFolder.string() +
                           " either; they are lost"));
        EXPECT_TRUE(fs::is_regular_file(recoveryFolder));
    } else if (savesFail(start)) {
        // The edits are kept in the recovery folder for the next start, once.
        const std::vector<fs::path> copies = model::RecoveredProjects(recoveryFolder).untold();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(model::ProjectFileIO::read(copies.front()).value().name, kEdit);
        EXPECT_TRUE(logged("The project's latest changes are kept in " + copies.front().string()));
    } else {
        EXPECT_FALSE(fs::exists(recoveryFolder)) << "a project that was saved was kept again";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QuitBySignalTest,
                         ::testing::Values(Start::takes, Start::takeRunning, Start::countdown, Start::questionOpen,
                                           Start::timelineEdited, Start::openRecentEdited, Start::saveFails,
                                           Start::unsavedAlertOpen, Start::chooserOpen, Start::errorAlertOpen,
                                           Start::elsewhereAnswered, Start::nothingWritable),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

using RecoveredEditsTest = QuitBySignalTest;

// The signal comes in the "Save Elsewhere" chooser of a project whose file cannot be written: the
// next start tells where its edits were kept and opens them on request, into the store, which takes
// writes again by then. The copy stays, and a later start tells of it no more.
TEST_F(RecoveredEditsTest, TheNextStartTellsWhereTheEditsAreAndOpensThem) {
    const model::TimelineProject other = savedProject("Demo");
    recordTake();
    openRecent(other.id);
    editor()->renameProject(kEdit);
    const fs::path projectFile = store->folders().projectFile(other.id);
    fs::remove(projectFile);
    fs::create_directories(projectFile);
    pressCtrlQ();
    answer("Quit and Keep Clips");
    ASSERT_TRUE(live([this] { return widget().unsavedProjectAlert() != nullptr; }, 20s));
    signalInNextFileChooser();
    click(unsavedAlert(), QStringLiteral("Save Elsewhere\u2026"));
    ASSERT_TRUE(windowClosed()) << "the window did not end";
    ASSERT_TRUE(signalledInChooser_);
    const std::vector<fs::path> copies = model::RecoveredProjects(recoveryFolder).untold();
    ASSERT_EQ(copies.size(), 1u);

    fs::remove(projectFile);
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(live([this] { return widget().recoveredProjectAlert() != nullptr; }, 10s)) << "the start told nothing";
    // Over its window, about its middle, as the other alerts open.
    QMessageBox* alert = widget().recoveredProjectAlert();
    ASSERT_TRUE(live([&] { return alert->isVisible(); }, 10s));
    const QRect frame = window().frameGeometry();
    const QPoint offset = alert->frameGeometry().center() - frame.center();
    EXPECT_LE(std::abs(offset.x()), frame.width() / 8)
        << "alert at " << alert->frameGeometry().x() << "," << alert->frameGeometry().y() << ", window at " << frame.x()
        << "," << frame.y();
    EXPECT_LE(std::abs(offset.y()), frame.height() / 8);
    EXPECT_TRUE(
        widget().recoveredProjectAlert()->informativeText().contains(QString::fromStdString(copies.front().string())))
        << widget().recoveredProjectAlert()->informativeText().toStdString();
    click(widget().recoveredProjectAlert(), QStringLiteral("Open"));
    ASSERT_TRUE(live([this] { return content().isEditorMode() && editor()->currentProject().name == kEdit; }))
        << "the kept edits did not open";
    EXPECT_EQ(editor()->currentProject().id, other.id);
    EXPECT_TRUE(live([&] { return projectText(other.id).find(kEdit) != std::string::npos; }))
        << "the kept edits did not go into the store";
    EXPECT_TRUE(fs::is_regular_file(copies.front())) << "the copy did not stay";

    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(live([this] { return content().showingNewProjectPrompt.value(); }));
    EXPECT_EQ(widget().recoveredProjectAlert(), nullptr) << "the copy was told again";
    EXPECT_FALSE(content().recoveredProject.value());
}

using SessionSaveRequestTest = QuitBySignalTest;

// The desktop session asks the program to save (commitDataRequest), which another program may yet
// cancel: the open project's last edit is written, the take goes on, nothing is asked and nothing
// ends; the stop signal of a logout that goes ahead then quits with the take whole.
TEST_F(SessionSaveRequestTest, SavesTheOpenProjectAndQuitsOnlyOnTheSignalThatFollows) {
#ifdef QT_NO_SESSIONMANAGER
    GTEST_SKIP() << "Qt without session management";
#else
    const model::TimelineProject other = savedProject("Demo");
    recordTake();
    recordTake(false);
    openRecent(other.id);
    editor()->renameProject(kEdit);
    ASSERT_EQ(projectText(other.id).find(kEdit), std::string::npos);

    auto* manager = app_.findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    Q_EMIT app_.commitDataRequest(*manager);
    ASSERT_TRUE(live([&] { return projectText(other.id).find(kEdit) != std::string::npos; }))
        << "the open project was not saved";
    EXPECT_FALSE(editor()->needsSaving());
    // Still up, asking nothing, the take running, the project open: a cancelled logout goes on here.
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(content().quittingWithoutAsking());
    EXPECT_TRUE(recorder->isRecording().value());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(editor()->currentProject().id, other.id);
    EXPECT_EQ(recorder->recordingSegments().value().size(), 1u) << "the running take was stopped";

    application->quitWithoutAsking("SIGTERM");
    ASSERT_TRUE(windowClosed());
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 2u) << "the running take was not saved";
    for (const fs::path& file : files)
        expectWholeTake(file, 1.0);
#endif
}

// SIGTERM (logout, shutdown), SIGINT (Ctrl+C) and SIGHUP (its terminal closed) quit the program as
// the user would, with status 0.
TEST(GlimraProgramSignalsTest, EachStopSignalQuitsTheProgramWithStatusZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = dispatch::StopSignals::nameOf(signal);
        SCOPED_TRACE(name);
        glimra::testing::GlimraProgram program;
        ASSERT_TRUE(program.printed("Glimra started")) << program.output();
        program.signal(signal);
        const int status = program.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << program.output();
        EXPECT_NE(program.output().find("Quitting without asking: " + name), std::string::npos) << program.output();
        EXPECT_NE(program.output().find("Glimra quit"), std::string::npos) << program.output();
    }
}

// A second signal while the quit runs ends the program at once: the program is held stopped while
// both arrive, so the second is read before the first quit can end.
TEST(GlimraProgramSignalsTest, ASecondSignalWhileQuittingEndsTheProgramAtOnce) {
    glimra::testing::GlimraProgram program;
    ASSERT_TRUE(program.printed("Glimra started")) << program.output();
    program.signal(SIGSTOP);
    ASSERT_TRUE(program.waitUntilStopped());
    program.signal(SIGINT);
    program.signal(SIGTERM);
    program.signal(SIGCONT);
    const int status = program.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << program.output();
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << program.output();
    EXPECT_NE(program.output().find("SIGTERM while stopping: ending at once"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace glimra::app::testing
