// Edits kept in the recovery folder: what a quit without asking does when that folder cannot be
// written either, and how the next start tells of several copies, one at a time.
#include <fstream>
#include <sstream>

#include "Glimra/app/core/content_view.h"
#include "tests/app/core/content_view_fixture.h"

namespace glimra::app::testing {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RecoveredProjectTest : public ContentViewFixture {
protected:
    void SetUp() override {
        engine.segments.set({takeNumbered(1)});
        probe->addFile("take1.mov", 4);
    }
    // The session's editor, renamed, over a store where the project's file has a folder in its place.
    void editUnsavably() {
        open();
        view->openTimelineEditor();
        settle();
        ASSERT_TRUE(view->isEditorMode());
        const auto editor = view->loadedEditor.value();
        fs::create_directories(store->folders().projectFile(editor->currentProject().id));
        editor->renameProject("Edited");
    }
    // A new window over the same folders, shown.
    void startAgain() {
        view.reset();
        open();
        view->setUpOnAppear();
    }
};

TEST_F(RecoveredProjectTest, ARecoveryFolderThatCannotBeWrittenIsLoggedAndTheQuitGoesOn) {
    const fs::path blocked = ::glimra::testing::makeTempFolder("blocked-data");
    std::ofstream(blocked / "glimra") << "a file where the folder should be";
    recoveryFolder = blocked / "glimra" / "Recovered Projects";
    ASSERT_NO_FATAL_FAILURE(editUnsavably());
    int quits = 0;

    view->quitWithoutAsking();
    EXPECT_FALSE(view->requestQuit([&] { ++quits; }));
    settle();
    EXPECT_EQ(quits, 1) << "the quit waited";
    EXPECT_TRUE(logged("The project could not be saved as Glimra quit without asking: Edited"));
    EXPECT_TRUE(logged("The project's latest changes could not be kept in " + recoveryFolder.string() + " either"));
    EXPECT_TRUE(fs::is_regular_file(blocked / "glimra"));
    EXPECT_TRUE(view->lostEdits()) << "the program would end as if nothing was lost";
}

// Two earlier runs kept a copy each, the later one not a project file: the start offers the older,
// then the later. An answer given once the program quits without asking changes nothing, so the
// next start offers that copy again; a copy that cannot be read says so as it is opened.
TEST_F(RecoveredProjectTest, TheStartOffersEachCopyOnceInTurn) {
    const model::RecoveredProjects recovery(recoveryFolder);
    const fs::path first = recovery.keep(model::TimelineProject::makeNew("First"), now).value();
    const fs::path second = recoveryFolder / "Second.glimra";
    std::ofstream(second) << "{ cut short";
    fs::last_write_time(first, fs::last_write_time(second) - std::chrono::minutes(5));

    startAgain();
    EXPECT_EQ(view->recoveredProject.value(), first);
    view->answerRecoveredProject(false);
    EXPECT_EQ(view->recoveredProject.value(), second);
    view->quitWithoutAsking();
    view->answerRecoveredProject(false);

    startAgain();
    EXPECT_EQ(view->recoveredProject.value(), second) << "a copy answered as the program quit was not offered again";
    view->answerRecoveredProject(true);
    settle();
    EXPECT_FALSE(view->recoveredProject.value());
    ASSERT_TRUE(engine.errorMessage().value());
    EXPECT_NE(engine.errorMessage().value()->find("\u201C" + second.string() + "\u201D could not be opened."),
              std::string::npos)
        << *engine.errorMessage().value();
    EXPECT_FALSE(view->isEditorMode());

    startAgain();
    EXPECT_FALSE(view->recoveredProject.value());
    EXPECT_TRUE(fs::exists(first) && fs::exists(second)) << "a copy was removed";
}

enum class Stored { before, after, none };

// Open on a copy of a project's edits: where the store's project was saved before the copy was kept
// (or is gone), the copy goes into the store as that project. Where it was saved after (the project
// edited again, another Glimra), those newer edits stay, and the copy opens as a project of its own,
// named in the editor and in a notice.
TEST_F(RecoveredProjectTest, OpeningACopyNeverSavesOverNewerEdits) {
    for (const Stored stored : {Stored::before, Stored::after, Stored::none}) {
        SCOPED_TRACE(static_cast<int>(stored));
        model::TimelineProject project = model::TimelineProject::makeNew("Demo");
        bool saved = false;
        store->saveProject(project, [&](const Status& status) { saved = status.ok(); });
        settle();
        ASSERT_TRUE(saved);
        const fs::path storedFile = store->folders().projectFile(project.id);
        project.name = "Kept at the quit";
        const fs::path copy = model::RecoveredProjects(recoveryFolder).keep(project, now).value();
        const fs::file_time_type kept = fs::last_write_time(copy);
        if (stored == Stored::none)
            ASSERT_TRUE(store->deleteProject(project.id));
        else
            fs::last_write_time(storedFile, kept + std::chrono::minutes(stored == Stored::after ? 1 : -1));
        const std::string before = stored == Stored::none ? "" : readText(storedFile);

        startAgain();
        ASSERT_EQ(view->recoveredProject.value(), copy);
        view->answerRecoveredProject(true);
        settle();
        ASSERT_TRUE(view->isEditorMode());
        const model::TimelineProject opened = view->loadedEditor.value()->currentProject();
        if (stored == Stored::after) {
            EXPECT_NE(opened.id, project.id);
            EXPECT_EQ(opened.name, "Kept at the quit (Recovered)");
            EXPECT_EQ(readText(storedFile), before) << "the newer edits were saved over";
            ASSERT_TRUE(view->notice.value());
            EXPECT_EQ(view->notice.value()->title, "Opened as \u201CKept at the quit (Recovered)\u201D");
        } else {
            EXPECT_EQ(opened.id, project.id);
            EXPECT_EQ(opened.name, "Kept at the quit");
        }
        // Either way the copy's edits are in the store, under the id it opened with.
        EXPECT_NE(readText(store->folders().projectFile(opened.id)).find("Kept at the quit"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(copy));
        view.reset();
    }
}

// The start's prompt for a project's name waits while a copy is offered: shown together, the later
// window would hide the other.
TEST_F(RecoveredProjectTest, TheNewProjectPromptWaitsForTheAnswer) {
    settings->setCurrentProject(std::nullopt);
    const model::RecoveredProjects recovery(recoveryFolder);
    ASSERT_TRUE(recovery.keep(model::TimelineProject::makeNew("First"), now));

    startAgain();
    dispatcher.advance(std::chrono::seconds(2));
    ASSERT_TRUE(view->recoveredProject.value());
    EXPECT_FALSE(view->showingNewProjectPrompt.value()) << "the prompt came over the offered copy";
    view->answerRecoveredProject(false);
    dispatcher.drain();
    EXPECT_TRUE(view->showingNewProjectPrompt.value());
}

}  // namespace
}  // namespace glimra::app::testing
