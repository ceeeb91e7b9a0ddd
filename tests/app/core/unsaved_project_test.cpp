// Leaving an editor whose project cannot be saved: closing it, opening another project and quitting
// ask the user, through the real project store on a read-only or a full disk of the test's own.
#include <fstream>
#include <iterator>

#include "Glimra/app/core/content_view.h"
#include "tests/app/core/content_view_fixture.h"
#include "tests/support/mounted_folder.h"

namespace glimra::app::testing {
namespace {

using ::glimra::testing::DiskFault;
using ::glimra::testing::MountedFolder;
using Answer = ContentView::UnsavedProjectAnswer;
using Leaving = ContentView::Leaving;

struct DiskCase {
    DiskFault fault;
    const char* reason;
};

const DiskCase kDisks[] = {{DiskFault::readOnly, "The disk is read-only."}, {DiskFault::full, "The disk is full."}};

class UnsavedProjectTest : public ContentViewFixtureOn<::testing::TestWithParam<DiskCase>> {
protected:
    void SetUp() override {
        std::string why;
        mount_ = MountedFolder::make(store->folders().projectsFolder(), 256 * 1024, why);
        if (!mount_)
            GTEST_SKIP() << why;
        engine.segments.set({takeNumbered(1)});
        probe->addFile("take1.mov", 4);
        open();
    }
    void TearDown() override {
        view.reset();
        mount_.reset();
    }

    // The session's editor, shown.
    std::shared_ptr<editor::TimelineEditor> openEditor() {
        view->openTimelineEditor();
        settle();
        EXPECT_TRUE(view->isEditorMode());
        return view->loadedEditor.value();
    }
    void breakDisk() { ASSERT_TRUE(mount_->fail(GetParam().fault)); }
    void mendDisk() { ASSERT_TRUE(mount_->mend(GetParam().fault)); }
    std::string savedName(const Uuid& id) const {
        std::ifstream in(store->folders().projectFile(id));
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        return text.empty() ? "" : json::Json::parse(text)["name"].get<std::string>();
    }
    // The question now asked, checked for the folder and the reason.
    void expectQuestion(Leaving leaving, const std::string& name) {
        const auto& question = view->unsavedProjectQuestion.value();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->leaving, leaving);
        EXPECT_EQ(question->failure.projectName, name);
        EXPECT_EQ(question->failure.folder, store->folders().projectsFolder());
        EXPECT_EQ(question->failure.reason, GetParam().reason);
    }

    std::unique_ptr<MountedFolder> mount_;
};

TEST_P(UnsavedProjectTest, ClosingTheEditorAsksAndCloseOnlyOnceSavedOrLetGo) {
    const auto editor = openEditor();
    breakDisk();
    editor->renameProject("Edited");

    view->closeEditor(editor);
    settle();
    expectQuestion(Leaving::closeEditor, "Edited");
    EXPECT_TRUE(view->isEditorMode()) << "the editor closed although its project was not saved";
    EXPECT_TRUE(editor->hasUnsavedChanges().value());

    // Cancel stays; trying again fails again and asks again.
    view->answerUnsavedProject(Answer::cancel);
    EXPECT_FALSE(view->unsavedProjectQuestion.value());
    EXPECT_TRUE(view->isEditorMode());
    view->closeEditor(editor);
    settle();
    view->answerUnsavedProject(Answer::saveAgain);
    settle();
    expectQuestion(Leaving::closeEditor, "Edited");
    EXPECT_TRUE(view->isEditorMode());

    // Once the disk takes writes, "Save Again" saves and closes.
    mendDisk();
    view->answerUnsavedProject(Answer::saveAgain);
    settle();
    EXPECT_FALSE(view->unsavedProjectQuestion.value());
    EXPECT_FALSE(view->showEditor.value());
    EXPECT_EQ(savedName(editor->currentProject().id), "Edited");
    EXPECT_FALSE(store->saveFailure().value());
}

TEST_P(UnsavedProjectTest, OpeningAnotherProjectAsksAndDiscardIsTheUsersChoice) {
    model::TimelineProject other = model::TimelineProject::makeNew("Other");
    store->saveProject(other);
    settle();
    const auto editor = openEditor();
    dispatcher.advance(model::ProjectManager::kAutoSaveInterval);  // the session's project is on disk
    settle();
    ASSERT_EQ(savedName(editor->currentProject().id), "Untitled");
    breakDisk();
    editor->renameProject("Edited");

    view->openSavedProject(*std::find_if(store->recentProjects().value().begin(), store->recentProjects().value().end(),
                                         [&](const auto& row) { return row.id == other.id; }));
    settle();
    expectQuestion(Leaving::openAnother, "Edited");
    EXPECT_EQ(view->loadedEditor.value(), editor) << "the other project replaced an unsaved one";

    view->answerUnsavedProject(Answer::discard);
    settle();
    EXPECT_FALSE(view->unsavedProjectQuestion.value());
    ASSERT_TRUE(view->loadedEditor.value());
    EXPECT_EQ(view->loadedEditor.value()->currentProject().id, other.id);
    EXPECT_EQ(savedName(editor->currentProject().id), "Untitled") << "the edit was let go, as the user chose";
    EXPECT_TRUE(logged("The user let the project's unsaved changes go: Edited"));
}

TEST_P(UnsavedProjectTest, QuittingAsksAndSaveElsewhereWritesACopyBeforeItQuits) {
    const auto editor = openEditor();
    breakDisk();
    editor->renameProject("Edited");
    int quits = 0;
    const auto quit = [&] { ++quits; };

    EXPECT_FALSE(view->requestQuit(quit));
    settle();
    expectQuestion(Leaving::quit, "Edited");
    view->answerUnsavedProject(Answer::cancel);
    EXPECT_EQ(quits, 0);

    // A cancelled save panel asks again; a folder that cannot be written either asks again with it.
    EXPECT_FALSE(view->requestQuit(quit));
    settle();
    view->answerUnsavedProject(Answer::saveElsewhere);
    EXPECT_EQ(copyNames, std::vector<std::string>{"Edited.glimra"});
    expectQuestion(Leaving::quit, "Edited");
    copyFile = store->folders().projectsFolder() / "Edited.glimra";
    view->answerUnsavedProject(Answer::saveElsewhere);
    ASSERT_TRUE(view->unsavedProjectQuestion.value());
    EXPECT_EQ(view->unsavedProjectQuestion.value()->failure.folder, store->folders().projectsFolder());
    EXPECT_EQ(quits, 0);

    const std::filesystem::path elsewhere = ::glimra::testing::makeTempFolder("elsewhere") / "Edited.glimra";
    copyFile = elsewhere;
    view->answerUnsavedProject(Answer::saveElsewhere);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(view->unsavedProjectQuestion.value());
    std::ifstream copy(elsewhere);
    EXPECT_EQ(json::Json::parse(std::string(std::istreambuf_iterator<char>(copy), {}))["name"], "Edited");
    EXPECT_TRUE(view->requestQuit(quit)) << "the user's answer stands for the quit that follows";
}

// The program is made to quit with no one to answer while the disk refuses the project: the quit
// goes on, and the edits are kept in the recovery folder, on a disk of its own. The next start, on a
// disk that takes writes again, offers them; opened, they are the project, saved into the store.
TEST_P(UnsavedProjectTest, AQuitWithoutAskingKeepsTheEditsThatTheNextStartOpens) {
    const auto editor = openEditor();
    const Uuid id = editor->currentProject().id;
    breakDisk();
    editor->renameProject("Edited");
    int quits = 0;

    view->quitWithoutAsking();
    EXPECT_FALSE(view->requestQuit([&] { ++quits; }));
    settle();
    EXPECT_EQ(quits, 1) << "the quit waited";
    EXPECT_FALSE(view->unsavedProjectQuestion.value());
    const std::vector<std::filesystem::path> copies = model::RecoveredProjects(recoveryFolder).untold();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(logged("The project's latest changes are kept in " + copies.front().string()));

    view.reset();
    mendDisk();
    open();
    view->setUpOnAppear();
    EXPECT_EQ(view->recoveredProject.value(), copies.front());
    view->answerRecoveredProject(true);
    settle();
    ASSERT_TRUE(view->isEditorMode());
    EXPECT_EQ(shownProject().id, id);
    EXPECT_EQ(shownProject().name, "Edited");
    EXPECT_EQ(savedName(id), "Edited") << "the kept edits did not go into the store";
    EXPECT_FALSE(view->recoveredProject.value());
    EXPECT_TRUE(model::RecoveredProjects(recoveryFolder).untold().empty());
}

INSTANTIATE_TEST_SUITE_P(Disks, UnsavedProjectTest, ::testing::ValuesIn(kDisks), [](const auto& info) {
    return std::string(info.param.fault == DiskFault::full ? "Full" : "ReadOnly");
});

}  // namespace
}  // namespace glimra::app::testing
