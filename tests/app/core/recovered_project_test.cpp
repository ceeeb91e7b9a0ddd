// Edits kept in the recovery folder: what a quit without asking does when that folder cannot be
// written either, and how the next start tells of several copies, one at a time.
#include <fstream>

#include "Glimra/app/core/content_view.h"
#include "tests/app/core/content_view_fixture.h"

namespace glimra::app::testing {
namespace {

namespace fs = std::filesystem;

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
