// Quitting with the session's takes in no project yet, from every state the window can be in: the
// recorder alone, a take still recording, the session's editor opened with Timeline (on screen, or
// closed back to the recorder), and a saved project opened with Open Recent. Each answer of the
// question is followed with the save of the editor that was open working, failing and then
// cancelled, and failing and then tried again; the window either ends, or stays and asks again at
// the next Ctrl+Q, and the takes end in one project or in their folder, as the answer said.
//
// The editor screen of these windows is the stand-in with a Close button, so the edit that the
// open project holds is made through the editor itself (a rename).
#include "Glimra/app/editor_view_factory.h"
#include "Glimra/app/main_panel.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/takes_section.h"
#include "tests/app/recorder_app_fixture.h"

namespace glimra::app::testing {
namespace {

enum class Start { recorder, takeRunning, timeline, timelineClosed, openRecent };
enum class Answer { makeProject, quitAndKeep, cancel };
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
    static const char* answers[] = {"MakeProject", "QuitAndKeep", "Cancel"};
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
        for (const Answer answer : {Answer::makeProject, Answer::quitAndKeep, Answer::cancel})
            for (const Save save : {Save::works, Save::failsThenCancel, Save::failsThenSaveAgain})
                if (save == Save::works || (hasOpenEditor(start) && answer != Answer::cancel))
                    all.push_back({start, answer, save});
    return all;
}

class QuitFromEveryStateTest : public RecorderAppFixture, public ::testing::WithParamInterface<Row> {
protected:
    ContentViewWidget& widget() { return *qobject_cast<ContentViewWidget*>(window().centralWidget()); }
    QMessageBox* unsavedAlert() { return widget().unsavedProjectAlert(); }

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
    std::shared_ptr<editor::TimelineEditor> editor() { return content().loadedEditor.value(); }

    // Makes the project file's place a folder, so that every save of the project fails.
    void breakSaves(const Uuid& id) {
        blocked_ = store->folders().projectFile(id);
        fs::remove(blocked_);
        fs::create_directories(blocked_);
    }
    void mendSaves() { fs::remove(blocked_); }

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
    recordTake(row.start != Start::takeRunning);
    Uuid shownId;
    switch (row.start) {
        case Start::recorder:
        case Start::takeRunning:
            break;
        case Start::timeline:
        case Start::timelineClosed:
            pressTimeline();
            shownId = editor()->currentProject().id;
            if (row.start == Start::timelineClosed)
                closeEditorScreen();
            break;
        case Start::openRecent:
            openRecent(other->id);
            shownId = other->id;
            break;
    }
    if (hasOpenEditor(row.start) && fails) {
        editor()->renameProject("Edited");
        breakSaves(shownId);
    }

    pressCtrlQ();
    ASSERT_TRUE(live([this] { return question() != nullptr; }, 10s)) << "the window did not ask";
    EXPECT_EQ(question()->text(), "2 clips are not in a project yet.");
    answer(row.answer == Answer::makeProject   ? "Make Project and Quit"
           : row.answer == Answer::quitAndKeep ? "Quit and Keep Clips"
                                               : "Cancel");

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
    if (ends && row.answer == Answer::makeProject) {
        ASSERT_EQ(holding.size(), 1u) << "the session's project was not written";
        EXPECT_EQ(projectsHolding(files[1]), holding);
        if (fromTakes(row.start)) {
            EXPECT_EQ(holding.front(), shownId) << "the editor opened from the takes is not the session's project";
        }
    }
    if (ends && row.answer == Answer::quitAndKeep && !hasOpenEditor(row.start)) {
        EXPECT_TRUE(holding.empty()) << "a project was made although the user chose not to";
    }
    if (ends)
        return;

    // Staying: the session's takes are asked about again unless they are in the session's project,
    // "Done" still ends the session, and nothing quits on its own meanwhile.
    const bool sessionGoesOn =
        row.answer == Answer::cancel || row.answer == Answer::quitAndKeep || !fromTakes(row.start);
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
    if (sessionGoesOn) {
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

}  // namespace
}  // namespace glimra::app::testing
