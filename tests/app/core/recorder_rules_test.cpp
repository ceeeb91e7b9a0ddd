/*
 * Checks the recorder window's rules at two levels. The first tests call plain functions that turn
 * projects, dates or an engine's values into lists, texts and button states; they need no window,
 * and dates are measured against a `now` handed in. The ProjectFlowTest cases then drive the view
 * itself over a real store and settings: saved files and rows come from saveProject(), and
 * settle() has to run before the result of opening a project can be checked.
 */
#include "Glimra/app/core/projects_sheet_content.h"
#include "Glimra/app/core/recorder_rules.h"
#include "Glimra/app/core/takes_section_state.h"
#include "tests/app/core/content_view_fixture.h"

namespace glimra::app::testing {
namespace {

using namespace std::chrono_literals;

// A new random id per call lets two projects of the same name be told apart, which the duplicate
// checks below depend on.
model::ProjectMetadata savedProject(const std::string& name, double duration = 65, int64_t tracks = 2) {
    model::ProjectMetadata project;
    project.id = Uuid::random();
    project.name = name;
    project.duration = duration;
    project.trackCount = tracks;
    project.modifiedAt = Instant::now();
    return project;
}

std::vector<std::string> namesOf(const std::vector<model::ProjectMetadata>& projects) {
    std::vector<std::string> names;
    for (const auto& project : projects)
        names.push_back(project.name);
    return names;
}

TEST(RecorderRulesTest, RecentProjectsKeepTheFirstOfEachNameAndThePromptShowsThree) {
    const std::vector<model::ProjectMetadata> five = {savedProject("Talk"), savedProject("Talk"), savedProject("Intro"),
                                                      savedProject("talk"), savedProject("Outro")};
    // Names are compared with their case: the second "Talk" drops out while "talk" stays, so five
    // projects give four.
    EXPECT_EQ(namesOf(uniqueRecentProjects(five)), (std::vector<std::string>{"Talk", "Intro", "talk", "Outro"}));
    const auto prompt = newSessionRecentProjects(five);
    ASSERT_EQ(prompt.size(), 3u);
    // Ids rather than names, because only they show that the first "Talk" was kept. Duplicates go
    // before the cut to three: five[0], five[2] and five[3] fill the prompt, and "Outro" is the
    // one left off.
    EXPECT_EQ(prompt[0].id, five[0].id);
    EXPECT_EQ(prompt[1].id, five[2].id);
    EXPECT_EQ(prompt[2].id, five[3].id);
    EXPECT_TRUE(newSessionRecentProjects({}).empty());
}

TEST(RecorderRulesTest, TextsOfTheSheetsAlertsAndFooter) {
    const Instant now = Instant::now();
    model::ProjectMetadata project = savedProject("Demo", 3725, 1);
    project.modifiedAt = now - 5min;
    // 3725 s is 62 * 60 + 5, and minutes run on past 59 instead of turning into hours.
    EXPECT_EQ(promptRecentSubtitle(project, now), "62:05 \u2022 5 min. ago");
    EXPECT_EQ(sheetRecentSubtitle(project, now), "62:05 \u2022 1 track \u2022 5 min. ago");
    // A negative duration reads as 0:00, and a count of zero takes the plural "tracks", unlike the
    // single track above.
    project.trackCount = 0;
    project.duration = -3;
    EXPECT_EQ(sheetRecentSubtitle(project, now), "0:00 \u2022 0 tracks \u2022 5 min. ago");

    struct Relative {
        dispatch::Duration ago;
        const char* text;
    };
    // The offset is subtracted from `now`, so -5min is a date five minutes ahead and gets the "in"
    // form. 24h already counts as a day instead of 24 hours, and 400 days as one year.
    for (const Relative& r :
         {Relative{0s, "now"}, Relative{12s, "12 sec. ago"}, Relative{2h, "2 hr. ago"}, Relative{24h, "1 day ago"},
          Relative{72h, "3 days ago"}, Relative{-5min, "in 5 min."}, Relative{24h * 400, "1 yr. ago"}})
        EXPECT_EQ(relativeDateText(now - r.ago, now), r.text);

    EXPECT_EQ(firstDeletionMessage(savedProject("Talk")), "You're about to remove \"Talk\" from disk.");
    // An empty name stays as empty quotes; "this project" stands in only when there is no project
    // at all, as in the next check.
    EXPECT_EQ(finalDeletionMessage(savedProject("")), "Delete \"\" permanently? This cannot be undone.");
    EXPECT_EQ(firstDeletionMessage(std::nullopt), "You're about to remove \"this project\" from disk.");

    EXPECT_EQ(versionText("1.2", "45"), "1.2 (45)");
    EXPECT_EQ(versionText(std::nullopt, std::nullopt), "? (?)");
    EXPECT_EQ(countdownLabel(3), "3s");
    // The countdown is held within 1 to 10 seconds: 0 is raised to 1 and 42 lowered to 10.
    EXPECT_EQ(clampedCountdownSeconds(0), 1);
    EXPECT_EQ(clampedCountdownSeconds(42), 10);
    // Only the last extension goes, so a dot inside the name survives.
    EXPECT_EQ(projectNameFromFile("/m/Talk.final.mov"), "Talk.final");
    EXPECT_EQ(projectNameFromFile("/m/Interview.mov"), "Interview");
    // The height depends on whether there are recent projects to list: the flow test below gets
    // 260 before anything is saved and 420 afterwards.
    EXPECT_EQ(newSessionSheetHeight(false), 260);
    EXPECT_EQ(newSessionSheetHeight(true), 420);
}

TEST(RecorderRulesTest, BackupSessionNamesSentToThePhone) {
    EXPECT_TRUE(isSendableBackupSessionID("2024-03-05_take-1"));
    // 128 characters is the longest name accepted; the 129 below are one too many.
    EXPECT_TRUE(isSendableBackupSessionID(std::string(128, 'x')));
    EXPECT_TRUE(isSendableBackupSessionID("\u00e9t\u00e9"));
    EXPECT_FALSE(isSendableBackupSessionID(""));
    EXPECT_FALSE(isSendableBackupSessionID(std::string(129, 'x')));
    EXPECT_FALSE(isSendableBackupSessionID("a\tb"));
    EXPECT_FALSE(isSendableBackupSessionID("a\x7f"));
    // U+0085 is a control character above the ASCII range, two bytes in UTF-8 (C2 85). Looking for
    // bytes under 0x20 and for 0x7F would miss it, while the accented letters accepted above must
    // still pass.
    EXPECT_FALSE(isSendableBackupSessionID("a\u0085b"));
}

TEST(TakesSectionStateTest, StatusLineAndButtonsFollowTheSession) {
    ScriptedRecorderEngine engine;
    using S = TakesSectionState::Status;

    // takesSectionState() returns a copy of the moment, so it is called again after a change to
    // the engine; `idle` keeps the old values.
    TakesSectionState idle = takesSectionState(engine);
    EXPECT_FALSE(idle.showsStrip);
    EXPECT_FALSE(idle.deleteEnabled);
    EXPECT_FALSE(idle.doneEnabled);
    EXPECT_EQ(idle.status, S::ready);
    engine.primaryVideo.set(false);
    EXPECT_EQ(takesSectionState(engine).statusText, "Connect a device via USB");
    // The primary video is still off here, yet the last recorded file decides the status: there is
    // something to edit without a device.
    engine.lastPrimary.set("/movies/Glimra/Unsorted/take_1.mov");
    EXPECT_EQ(takesSectionState(engine).status, S::edit);
    EXPECT_EQ(takesSectionState(engine).statusText, "take_1.mov");

    // The first take runs: only the live mark, "Done" works, the trash does not.
    engine.sessionActive.set(true);
    engine.recording.set(true);
    engine.secondaryVideo.set(true);
    TakesSectionState first = takesSectionState(engine);
    EXPECT_TRUE(first.showsStrip);
    EXPECT_TRUE(first.marks.empty());
    EXPECT_TRUE(first.liveMark);
    EXPECT_TRUE(first.doneEnabled);
    EXPECT_FALSE(first.deleteEnabled);
    EXPECT_EQ(first.status, S::recording);
    EXPECT_EQ(first.statusText, "take 1");
    EXPECT_TRUE(first.dual);

    engine.recording.set(false);
    // The take has stopped but is not yet among the segments, which is the gap that "Saving
    // clip..." covers.
    engine.waiting.set(true);
    EXPECT_EQ(takesSectionState(engine).statusText, "Saving clip...");
    EXPECT_TRUE(takesSectionState(engine).recordPreparing);
    // `waiting` is still set, so this shows that finalizing wins when both are true.
    engine.finalizing.set(true);
    EXPECT_EQ(takesSectionState(engine).statusText, "Opening editor...");

    engine.waiting.set(false);
    engine.finalizing.set(false);
    // The take is now committed and nothing runs: the live mark gives way to a numbered one, and
    // the trash becomes usable.
    engine.segments.set({takeNumbered(1)});
    TakesSectionState one = takesSectionState(engine);
    EXPECT_EQ(one.statusText, "1 clip");
    EXPECT_EQ(one.marks.size(), 1u);
    EXPECT_EQ(one.marks[0].help, "Clip 1");
    EXPECT_FALSE(one.liveMark);
    EXPECT_TRUE(one.deleteEnabled);

    engine.segments.set({takeNumbered(1), takeNumbered(2)});
    EXPECT_EQ(takesSectionState(engine).statusText, "2 clips");
    // The running take is numbered one past the committed ones: two segments give "take 3", as
    // none gave "take 1" above.
    engine.recording.set(true);
    EXPECT_EQ(takesSectionState(engine).statusText, "take 3");
}

TEST(ProjectsSheetContentTest, SectionsFollowTheProjectsAndTheCurrentOne) {
    const Instant now = Instant::now();
    EXPECT_TRUE(projectsSheetContent({}, std::nullopt, {}, now).showsEmptyState);

    model::Project intro;
    intro.name = "Intro";
    // The current project is taken out of the recording list, so with "Intro" as the only one that
    // list is empty, but the sheet does not count as empty.
    const ProjectsSheetContent onlyCurrent = projectsSheetContent({intro}, intro, {}, now);
    ASSERT_TRUE(onlyCurrent.current);
    EXPECT_EQ(onlyCurrent.current->subtitle, model::projectFolderName(intro));
    EXPECT_TRUE(onlyCurrent.recording.empty());
    EXPECT_TRUE(onlyCurrent.recent.empty());
    EXPECT_FALSE(onlyCurrent.showsEmptyState);

    model::Project demo;
    demo.name = "a/b:c";
    const auto same = savedProject("Talk");
    const ProjectsSheetContent full =
        projectsSheetContent({intro, demo}, demo, {same, savedProject("Talk"), savedProject("Other", 1, 1)}, now);
    EXPECT_EQ(full.current->name, "a/b:c");
    // The subtitle is the folder name, where "/" and ":" turn into "-", so "a/b:c" becomes
    // "a-b-c"; the displayed name keeps its characters.
    EXPECT_NE(full.current->subtitle.find("_a-b-c"), std::string::npos);
    ASSERT_EQ(full.recording.size(), 1u);
    EXPECT_EQ(full.recording[0].row.name, "Intro");
    // Rows for recording projects offer no deletion, while those for saved projects do.
    EXPECT_FALSE(full.recording[0].row.deletable);
    // Three saved projects give two rows, because the second "Talk" is dropped as a duplicate and
    // the first one's id is kept.
    ASSERT_EQ(full.recent.size(), 2u);
    EXPECT_EQ(full.recent[0].project.id, same.id);
    EXPECT_TRUE(full.recent[0].row.deletable);
}

class ProjectFlowTest : public ContentViewFixture {
protected:
    // A project saved through the store, so that its file and recent row exist.
    model::ProjectMetadata saveProject(const std::string& name) {
        model::TimelineProject project = model::TimelineProject::makeNew(name);
        store->saveProject(project);
        // The dispatcher is drained so that the save is through before the list is read. Taking
        // the front relies on the project saved last being listed first.
        dispatcher.drain();
        return store->recentProjects().value().front();
    }
};

TEST_F(ProjectFlowTest, ThePromptCreatesSkipsOrOpensARecentProject) {
    open();
    EXPECT_EQ(view->newSessionSheetHeight(), 260);
    view->showingNewProjectPrompt.set(true);
    // Blanks count as a name here and are kept untrimmed; the sheet's test below shows that an
    // empty name creates nothing there.
    view->newProjectName.set("   ");
    view->createProjectFromPrompt();
    ASSERT_TRUE(settings->currentProject().value());
    EXPECT_EQ(settings->currentProject().value()->name, "   ");
    EXPECT_EQ(view->newProjectName.value(), "");
    EXPECT_FALSE(view->showingNewProjectPrompt.value());

    settings->setCurrentProject(std::nullopt);
    view->showingNewProjectPrompt.set(true);
    view->newProjectName.set("Typed");
    // Skipping closes the prompt without creating a project, and the typed text stays in the
    // field, whereas creating clears it.
    view->skipNewSessionPrompt();
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
    EXPECT_EQ(view->newProjectName.value(), "Typed");
    EXPECT_FALSE(settings->currentProject().value());

    const model::ProjectMetadata saved = saveProject("Saved talk");
    EXPECT_EQ(view->newSessionSheetHeight(), 420);
    view->showingNewProjectPrompt.set(true);
    view->openRecentProjectFromPrompt(saved);
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
    // The prompt is already closed before the load ends; the editor is there only after this.
    settle();
    ASSERT_TRUE(view->isEditorMode());
    EXPECT_EQ(shownProject().name, "Saved talk");
    // Opening a saved project for editing does not make it the current recording project.
    EXPECT_FALSE(settings->currentProject().value());
}

TEST_F(ProjectFlowTest, TheSheetCreatesSelectsClearsAndOpens) {
    settings->createProject("Intro");
    const model::Project intro = *settings->currentProject().value();
    open();
    view->showingProjectSheet.set(true);
    view->createProjectFromSheet();  // empty name: nothing
    EXPECT_EQ(settings->projects().value().size(), 1u);
    view->newProjectName.set("Demo");
    view->createProjectFromSheet();
    EXPECT_EQ(settings->currentProject().value()->name, "Demo");
    EXPECT_EQ(view->newProjectName.value(), "");
    // Creating and selecting leave the sheet open; clearing the current project closes it.
    EXPECT_TRUE(view->showingProjectSheet.value());

    view->selectRecordingProject(intro);
    EXPECT_EQ(settings->currentProject().value(), intro);
    EXPECT_TRUE(view->showingProjectSheet.value());
    view->clearCurrentProject();
    EXPECT_FALSE(settings->currentProject().value());
    EXPECT_FALSE(view->showingProjectSheet.value());

    // A saved project whose file went: the sheet closes and the recorder stays.
    const model::ProjectMetadata gone = saveProject("Gone");
    // The file is removed behind the store's back, so the metadata passed on below names a project
    // that can no longer be loaded.
    std::filesystem::remove(store->projectsDirectory() / (gone.id.string() + ".glimra"));
    view->showingProjectSheet.set(true);
    view->openSavedProject(gone);
    EXPECT_FALSE(view->showingProjectSheet.value());
    settle();
    EXPECT_FALSE(view->loadedEditor.value());

    // The "Open Recent" menu opens through the same path.
    const model::ProjectMetadata kept = saveProject("Kept");
    appState.openRecentProject(kept.id);
    // The request is taken at once, before the load that settle() completes.
    EXPECT_FALSE(appState.projectIdToOpen.value());
    settle();
    ASSERT_TRUE(view->isEditorMode());
    EXPECT_EQ(shownProject().name, "Kept");
}

// A deletion moves from pendingProjectDeletion to pendingProjectDeletionFinalConfirm, and only
// confirming the latter removes the file. The test backs out at each of the two stages first, to
// show that the file is still there and the pending value is gone, then goes all the way through.
TEST_F(ProjectFlowTest, DeletionTakesTwoConfirmations) {
    open();
    const model::ProjectMetadata saved = saveProject("Doomed");
    const std::filesystem::path file = store->projectsDirectory() / (saved.id.string() + ".glimra");
    ASSERT_TRUE(std::filesystem::exists(file));

    view->requestProjectDeletion(saved);
    view->cancelProjectDeletion();
    EXPECT_FALSE(view->pendingProjectDeletion.value());
    EXPECT_TRUE(std::filesystem::exists(file));

    view->requestProjectDeletion(saved);
    view->continueProjectDeletion();
    EXPECT_FALSE(view->pendingProjectDeletion.value());
    EXPECT_EQ(view->pendingProjectDeletionFinalConfirm.value(), saved);
    view->cancelFinalProjectDeletion();
    EXPECT_FALSE(view->pendingProjectDeletionFinalConfirm.value());
    EXPECT_TRUE(std::filesystem::exists(file));

    view->requestProjectDeletion(saved);
    view->continueProjectDeletion();
    view->confirmProjectDeletion();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(store->recentProjects().value().empty());
    EXPECT_FALSE(view->pendingProjectDeletion.value());
    EXPECT_FALSE(view->pendingProjectDeletionFinalConfirm.value());

    view->confirmProjectDeletion();  // nothing pending: nothing happens
}

}  // namespace
}  // namespace glimra::app::testing
