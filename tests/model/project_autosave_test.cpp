#include <chrono>

#include <gtest/gtest.h>

#include "Glimra/model/project_manager.h"
#include "tests/model/project_store_fixture.h"

namespace glimra::model {
namespace {

using namespace std::chrono_literals;
using testing::ProjectStoreTest;
using testing::readText;

class ProjectAutosaveTest : public ProjectStoreTest {
protected:
    TimelineProject named(const std::string& name) const {
        TimelineProject project = base_;
        project.name = name;
        return project;
    }
    // The name in the project's file, or "" while there is none.
    std::string savedName() {
        const auto text = readText(fileOf(base_.id));
        return text.empty() ? "" : json::Json::parse(text)["name"].get<std::string>();
    }
    size_t saves() const { return logged("💾 Project saved: ").size(); }

    TimelineProject base_ = TimelineProject::makeNew("Start");
    dispatch::Published<TimelineProject> editor_{base_, dispatch::mainThreadCheck(dispatcher_)};
};

TEST_F(ProjectAutosaveTest, AValueBecomesPendingAfterTwoQuietSecondsAndIsWrittenAtTheNextTick) {
    store().enableAutoSave(editor_);
    EXPECT_EQ(logged("🔄 ").back(), "🔄 Auto-save enabled (every 30s)");
    EXPECT_TRUE(store().isAutoSaveRunning());

    // The value the editor opened with is no change; edits closer together than 2 s keep restarting
    // the wait.
    dispatcher_.advance(1s);
    editor_.set(named("B"));
    dispatcher_.advance(1500ms);
    editor_.set(named("C"));
    dispatcher_.advance(1900ms);
    EXPECT_FALSE(store().pendingSave());
    dispatcher_.advance(100ms);
    ASSERT_TRUE(store().pendingSave());
    EXPECT_EQ(store().pendingSave()->name, "C");
    EXPECT_EQ(saves(), 0u);

    dispatcher_.advanceTo(30s);
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(savedName(), "C");
    EXPECT_FALSE(store().pendingSave());

    // A tick with nothing pending writes nothing.
    dispatcher_.advanceTo(60s);
    EXPECT_EQ(saves(), 1u);
}

TEST_F(ProjectAutosaveTest, AnOpenedProjectLeftAsItWasIsNeverWritten) {
    store().enableAutoSave(editor_);
    dispatcher_.advanceTo(95s);
    EXPECT_EQ(saves(), 0u);
    EXPECT_FALSE(store().hasUnwrittenChanges());
    EXPECT_FALSE(store().hasUnwrittenChangesOf(base_.id));
    EXPECT_TRUE(store().stopAutoSave());
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(savedName(), "") << "the unchanged project was written";
    EXPECT_TRUE(recentIds().empty());

    // The first change is written, and only then has the project a save time.
    store().enableAutoSave(editor_);
    editor_.set(named("Changed"));
    EXPECT_TRUE(store().hasUnwrittenChangesOf(base_.id));
    EXPECT_FALSE(store().hasUnwrittenChangesOf(Uuid::random()));
    EXPECT_FALSE(store().lastSaveTimeOf(base_.id));
    dispatcher_.advance(35s);
    EXPECT_EQ(savedName(), "Changed");
    EXPECT_TRUE(store().lastSaveTimeOf(base_.id));
}

TEST_F(ProjectAutosaveTest, AtMostOneSaveStartsPerTick) {
    store().enableAutoSave(editor_);
    // An edit every 3 s: each becomes pending in turn, replacing the one before.
    for (int second = 3; second < 60; second += 3) {
        dispatcher_.advanceTo(std::chrono::seconds(second));
        editor_.set(named("Edit " + std::to_string(second)));
    }
    dispatcher_.advanceTo(60s);
    EXPECT_EQ(saves(), 2u);
    EXPECT_EQ(savedName(), "Edit 57");

    // An edit just after a tick waits for the next one.
    dispatcher_.advanceTo(60s + 500ms);
    editor_.set(named("Late"));
    dispatcher_.advanceTo(89s);
    EXPECT_EQ(savedName(), "Edit 57");
    dispatcher_.advanceTo(90s);
    EXPECT_EQ(savedName(), "Late");
}

TEST_F(ProjectAutosaveTest, StartingAnotherEditorSavesWhatThePreviousOneLeft) {
    const TimelineProject otherProject = TimelineProject::makeNew("Other");
    dispatch::Published<TimelineProject> other{otherProject, dispatch::mainThreadCheck(dispatcher_)};

    // A change that has become pending ...
    store().enableAutoSave(editor_);
    editor_.set(named("Pending"));
    dispatcher_.advance(3s);
    store().enableAutoSave(other);
    dispatcher_.drain();
    EXPECT_EQ(savedName(), "Pending");

    // ... and one still inside its quiet time.
    store().enableAutoSave(editor_);
    editor_.set(named("Fresh"));
    dispatcher_.advance(500ms);
    store().enableAutoSave(other);
    dispatcher_.drain();
    EXPECT_EQ(savedName(), "Fresh");

    // The earlier editor is no longer watched.
    editor_.set(named("Ignored"));
    dispatcher_.advance(40s);
    EXPECT_EQ(savedName(), "Fresh");
    // The other editor changed nothing: its project is not written.
    EXPECT_EQ(recentIds(), std::vector<Uuid>{base_.id});
}

TEST_F(ProjectAutosaveTest, StoppingAtTerminationWritesTheLatestEditBeforeItReturns) {
    store().enableAutoSave(editor_);
    dispatcher_.advance(10s);
    editor_.set(named("Last words"));
    dispatcher_.advance(500ms);

    ASSERT_TRUE(store().stopAutoSave());
    EXPECT_EQ(savedName(), "Last words");  // nothing was drained: the write is done
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{base_.id}));
    EXPECT_FALSE(store().isSaving().value());
    EXPECT_FALSE(store().isAutoSaveRunning());

    // Nothing watches the editor any more.
    editor_.set(named("After the stop"));
    dispatcher_.advance(60s);
    EXPECT_FALSE(store().pendingSave());
    EXPECT_EQ(savedName(), "Last words");

    // A second stop has nothing left to write.
    EXPECT_TRUE(store().stopAutoSave());
    EXPECT_EQ(saves(), 1u);
}

TEST_F(ProjectAutosaveTest, AnOlderSaveStillQueuedDoesNotOverwriteTheFinalWrite) {
    store().enableAutoSave(editor_);
    editor_.set(named("Older"));
    dispatcher_.advance(2s);
    store().flushPendingSave();  // queued on the file queue, not yet run
    editor_.set(named("Newest"));
    ASSERT_TRUE(store().stopAutoSave());
    EXPECT_EQ(savedName(), "Newest");

    dispatcher_.drain();
    EXPECT_EQ(savedName(), "Newest");
    EXPECT_EQ(store().recentProjects().value()[0].name, "Newest");
    EXPECT_FALSE(store().isSaving().value());
}

}  // namespace
}  // namespace glimra::model
