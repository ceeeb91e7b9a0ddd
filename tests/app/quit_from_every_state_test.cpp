// Quitting with the session's takes in no project yet, from every state the window can be in: the
// recorder alone, a take still recording, the session's editor opened with Timeline (on screen with
// every take, or closed back to the recorder and a take recorded since), and a saved project opened
// with Open Recent. Each answer of the question is followed with the save of the editor that was
// open working, failing and then cancelled, and failing and then tried again; the window either
// ends, or stays and asks again at the next Ctrl+Q, and the takes end in one project or in their
// folder, as the answer said. Takes that the session's editor holds are not asked about.
//
// The editor screen of these windows is the stand-in with a Close button, so the edit that the
// open project holds is made through the editor itself (a rename).
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/takes_section.h"
#include "tests/app/recorder_app_fixture.h"

namespace glimra::app::testing {
namespace {

enum class Start { recorder, takeRunning, timeline, timelineClosed, openRecent };
// `none`: no question, every take is in the session's project.
enum class Answer { makeProject, quitAndKeep, cancel, none };
// The save of the project that was open as the user quits: it works, or it fails and the user
// cancels or (once the disk takes it) saves again.
enum class Save { works, failsThenCancel, failsThenSaveAgain };

struct Row {
    Start start;
    Answer answer;
    Save save;
};

std::string nameOf(const Row& row) {
    static const char* starts[] = {"Recorder", "TakeRunning", "Timeline", "TimelineClosed", "OpenRecent"};
    static const char* answers[] = {"MakeProject", "QuitAndKeep", "Cancel", "NoQuestion"};
    static const char* saves[] = {"SaveWorks", "SaveFailsThenCancel", "SaveFailsThenSaveAgain"};
    return std::string(starts[static_cast<int>(row.start)]) + answers[static_cast<int>(row.answer)] +
           saves[static_cast<int>(row.save)];
}

bool hasOpenEditor(Start start) {
    return start == Start::timeline || start == Start::timelineClosed || start == Start::openRecent;
}

// The editor was opened from the session's takes.
bool fromTakes(Start start) {
    return start == Start::timeline || start == Start::timelineClosed;
}

// Every answer from every state; the three outcomes of the save where an editor is open and the
// answer saves it.
std::vector<Row> rows() {
    std::vector<Row> all;
    for (const Start start :
         {Start::recorder, Start::takeRunning, Start::timeline, Start::timelineClosed, Start::openRecent})
        for (const Answer answer : {Answer::makeProject, Answer::quitAndKeep, Answer::cancel, Answer::none})
            for (const Save save : {Save::works, Save::failsThenCancel, Save::failsThenSaveAgain})
                if ((answer == Answer::none) == (start == Start::timeline) &&
                    (save == Save::works || (hasOpenEditor(start) && answer != Answer::cancel)))
                    all.push_back({start, answer, save});
    return all;
}

class QuitFromEveryStateTest : public RecorderAppFixture, public ::testing::WithParamInterface<Row> {
protected:
    // Makes the project file's place a folder, so that every save of the project fails.
    void breakSaves(const Uuid& id) {
        blocked_ = store->folders().projectFile(id);
        fs::remove(blocked_);
        fs::create_directories(blocked_);
    }
    void mendSaves() { fs::remove(blocked_); }

    // Ctrl+Q is never lost: it ends the window or shows a question.
    void expectCtrlQAnswers() {
        pressCtrlQ();
        EXPECT_TRUE(live([this] { return question() || unsavedAlert() || !window().isVisible(); }, 10s))
            << "Ctrl+Q did nothing";
    }

    fs::path blocked_;
};

TEST_P(QuitFromEveryStateTest, EndsOrStaysWithAWorkingQuitAndTheTakesInOneProjectOrTheirFolder) {
    const Row row = GetParam();
    const bool fails = row.save != Save::works;
    std::optional<model::TimelineProject> other;
    if (row.start == Start::openRecent)
        other = savedProject("Demo");

    recordTake();
    Uuid shownId;
    if (fromTakes(row.start)) {
        // The session's editor, then back to the recorder for a second take; Timeline again adds it.
        pressTimeline();
        shownId = editor()->currentProject().id;
        closeEditorScreen();
        recordTake();
        if (row.start == Start::timeline) {
            pressTimeline();
            ASSERT_TRUE(live([this] { return editor()->currentProject().tracks.front().clips.size() == 2; }))
                << "the take recorded after Timeline is not in the session's editor";
        }
    } else {
        recordTake(row.start != Start::takeRunning);
        if (row.start == Start::openRecent) {
            openRecent(other->id);
            shownId = other->id;
        }
    }
    if (hasOpenEditor(row.start) && fails) {
        editor()->renameProject("Edited");
        breakSaves(shownId);
    }

    pressCtrlQ();
    if (row.answer == Answer::none) {
        ASSERT_TRUE(live([this] { return question() || unsavedAlert() || !window().isVisible(); }, 10s));
        ASSERT_FALSE(question()) << "asked about takes the session's editor holds";
    } else {
        ASSERT_TRUE(live([this] { return question() != nullptr; }, 10s)) << "the window did not ask";
        // Only the take recorded since the session's editor was open is in no project.
        const bool adds = row.start == Start::timelineClosed;
        EXPECT_EQ(question()->text(), adds ? "1 clip is not in a project yet." : "2 clips are not in a project yet.");
        answer(row.answer == Answer::makeProject   ? (adds ? "Add to Project and Quit" : "Make Project and Quit")
               : row.answer == Answer::quitAndKeep ? "Quit and Keep Clips"
                                                   : "Cancel");
    }

    bool asked = false;
    if (fails && row.answer != Answer::cancel) {
        ASSERT_TRUE(live([this] { return unsavedAlert() || !window().isVisible(); }, 20s));
        ASSERT_TRUE(unsavedAlert()) << "quit past a project that could not be saved";
        asked = true;
        if (row.save == Save::failsThenSaveAgain) {
            mendSaves();
            click(unsavedAlert(), "Save Again");
        } else {
            click(unsavedAlert(), "Cancel");
        }
    }

    const bool ends = row.answer != Answer::cancel && row.save != Save::failsThenCancel;
    if (ends) {
        ASSERT_TRUE(windowClosed()) << "the window did not end";
    } else {
        waitABit(300ms);
        ASSERT_TRUE(window().isVisible());
    }
    EXPECT_TRUE(asked == fails || row.answer == Answer::cancel);
    if (!ends && row.start == Start::takeRunning) {
        // Cancelled: the take records on until the user stops it.
        EXPECT_TRUE(recorder->isRecording().value());
        content().toggleRecording();
        ASSERT_TRUE(live([this] { return recorder->recordingSegments().value().size() == 2; }));
    }

    // The takes: every file is where it was recorded, and at most one project names them; the
    // session's project, when the user made it.
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 2u) << "the running take was not saved";
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(file.parent_path(), settings->recordingDirectory());
    }
    const std::vector<Uuid> holding = projectsHolding(files[0]);
    EXPECT_LE(holding.size(), 1u) << "two projects hold the session's takes";
    if (ends && (row.answer == Answer::makeProject || row.answer == Answer::none)) {
        ASSERT_EQ(holding.size(), 1u) << "the session's project was not written";
        EXPECT_EQ(projectsHolding(files[1]), holding);
        if (fromTakes(row.start)) {
            EXPECT_EQ(holding.front(), shownId) << "the editor opened from the takes is not the session's project";
        }
    }
    if (ends && row.answer == Answer::quitAndKeep && !hasOpenEditor(row.start)) {
        EXPECT_TRUE(holding.empty()) << "a project was made although the user chose not to";
    }
    if (ends && row.answer == Answer::quitAndKeep && row.start == Start::timelineClosed) {
        EXPECT_EQ(holding, std::vector<Uuid>{shownId}) << "the session's project lost its take";
        EXPECT_TRUE(projectsHolding(files[1]).empty()) << "the clip kept in its folder is in a project";
    }
    if (ends)
        return;

    // Staying: the session's takes are asked about again unless they are in the session's project,
    // "Done" still ends the session, and nothing quits on its own meanwhile.
    const bool sessionGoesOn = row.answer == Answer::cancel || row.answer == Answer::quitAndKeep ||
                               row.answer == Answer::none || !fromTakes(row.start);
    EXPECT_EQ(recorder->isRecordingSessionActive().value(), sessionGoesOn);
    if (sessionGoesOn) {
        // Only the editor opened from the takes holds them, as its project.
        if (!fromTakes(row.start)) {
            EXPECT_TRUE(holding.empty());
        }
        EXPECT_EQ(recorder->recordingSegments().value().size(), 2u);
    }
    if (row.start == Start::timeline || row.start == Start::openRecent) {
        EXPECT_TRUE(content().isEditorMode()) << "the editor that was open went away";
    }
    expectCtrlQAnswers();
    ASSERT_TRUE(window().isVisible());
    if (sessionGoesOn && row.start != Start::timeline) {
        ASSERT_TRUE(question()) << "the takes were not asked about again";
        answer("Cancel");
    } else {
        ASSERT_TRUE(unsavedAlert()) << "the project that could not be saved was not asked about again";
        click(unsavedAlert(), "Cancel");
    }
    waitABit(300ms);
    ASSERT_TRUE(window().isVisible());
    if (sessionGoesOn) {
        // Back to the recorder and "Done": the session ends in its editor; no quit follows it.
        if (fails)
            mendSaves();
        if (content().isEditorMode())
            closeEditorScreen();
        widget().recorderScreen()->takesSection()->doneButton()->click();
        ASSERT_TRUE(live([this] { return content().isEditorMode() && !recorder->isRecordingSessionActive().value(); }))
            << "Done did not end the session";
        waitABit(500ms);
        EXPECT_TRUE(window().isVisible()) << "a quit went on after the user had cancelled it";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QuitFromEveryStateTest, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return nameOf(info.param); });

// Ctrl+Q pressed in a sheet, which is a window of its own over the main window, quits as it does
// elsewhere: over the projects sheet (opened with its button) it asks about the session's take and,
// cancelled, leaves the window and the sheet up; over the new session prompt of a later start,
// with nothing to ask about, it ends the program.
class QuitOverASheetTest : public RecorderAppFixture {
protected:
    void pressCtrlQIn(QWidget* sheet) {
        if (window().quitAction()->shortcut().isEmpty())
            window().quitAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Q,
                        Qt::ControlModifier);
        QApplication::processEvents();
    }
};

TEST_F(QuitOverASheetTest, CtrlQInASheetAsksOrQuits) {
    recordTake();
    widget().recorderScreen()->mainPanel()->projectsButton()->click();
    ASSERT_TRUE(live([this] { return widget().projectsSheet() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(pressCtrlQIn(widget().projectsSheet()));
    ASSERT_TRUE(live([this] { return question() != nullptr; }, 10s)) << "Ctrl+Q over the projects sheet did nothing";
    answer("Cancel");
    waitABit(300ms);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(widget().projectsSheet());

    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(live([this] { return widget().newSessionSheet() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(pressCtrlQIn(widget().newSessionSheet()));
    EXPECT_TRUE(windowClosed()) << "Ctrl+Q over the new session prompt did nothing";
}

}  // namespace
}  // namespace glimra::app::testing
