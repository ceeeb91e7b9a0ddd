/*
 * Drives the content of a recorder window and checks when recording may start, which project the
 * editor opens, how a quit waits, and how imports and phone backups end. A test sets inputs on the
 * scripted engine, the media probe and the settings, calls the window, and reads the result from
 * its observable values, the project store and the log. Queued work and timers move when the test
 * drains or advances the manual dispatcher, so a check before settle() sees work still under way
 * and one after it sees the outcome. Values set before open() count as already there, while a
 * change after it can act as a trigger.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include "Glimra/app/core/content_view.h"
#include "tests/app/core/content_view_fixture.h"

namespace glimra::app::testing {
namespace {

using namespace std::chrono_literals;
using Mode = ContentView::SecondSourceMode;

// Gives the first track of the type, or null if there is none. The pointer leads into the project
// passed in, so it must not be kept past a change to that project's tracks.
const model::TimelineTrack* trackOf(const model::TimelineProject& project, model::TrackType type) {
    for (const model::TimelineTrack& track : project.tracks)
        if (track.type == type)
            return &track;
    return nullptr;
}

// Gives these tests their suite name and a base for the fixtures further down; the set-up itself
// comes from ContentViewFixture.
class ContentViewTest : public ContentViewFixture {};

// Each row sets all eight inputs again on the same window, so no row depends on the one before it.
// A take being saved or a session being finished blocks a start even with a camera ready. Camera
// mode needs the camera or the phone, while screen mode starts with neither.
TEST_F(ContentViewTest, CanStartRecordingFollowsTheEngineTheModeAndTheSecondSource) {
    struct Case {
        const char* name;
        bool waiting, finalizing, camera, phone;
        model::RecordingMode mode;
        Mode second;
        bool screenEnabled, screenSelected;
        bool expected;
    };
    using RM = model::RecordingMode;
    // A screen as second source needs both of its flags: enabled without a chosen screen fails,
    // and so does a chosen screen that is not enabled. A second camera device adds no condition
    // here.
    const Case cases[] = {
        {"camera ready", false, false, true, false, RM::cameraOnly, Mode::none, false, false, true},
        {"saving a take", true, false, true, false, RM::cameraOnly, Mode::none, false, false, false},
        {"finishing the session", false, true, true, false, RM::cameraOnly, Mode::none, false, false, false},
        {"no source at all", false, false, false, false, RM::cameraOnly, Mode::none, false, false, false},
        {"phone camera only", false, false, false, true, RM::cameraOnly, Mode::none, false, false, true},
        {"screen mode without camera", false, false, false, false, RM::screenOnly, Mode::none, false, false, true},
        {"screen second source, none chosen", false, false, false, false, RM::screenOnly, Mode::screen, true, false,
         false},
        {"screen second source, not enabled", false, false, true, false, RM::cameraOnly, Mode::screen, false, true,
         false},
        {"screen second source chosen", false, false, true, false, RM::cameraOnly, Mode::screen, true, true, true},
        {"second camera device", false, false, true, false, RM::cameraOnly, Mode::device, false, false, true},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.waiting.set(c.waiting);
        engine.finalizing.set(c.finalizing);
        engine.primaryVideo.set(c.camera);
        engine.useRemote.set(c.phone);
        settings->setRecordingMode(c.mode);
        view->secondSourceMode.set(c.second);
        engine.screenEnabled.set(c.screenEnabled);
        engine.screenSelected.set(c.screenSelected);
        EXPECT_EQ(view->canStartRecording(), c.expected);
    }
}

// Three things hold the lock: a running take, a take being saved and the takes of the session.
// Each is switched on while the other two are off, so each has to be enough by itself.
TEST_F(ContentViewTest, SourcesStayLockedFromTheFirstTakeUntilTheSessionHasNoTakes) {
    open();
    EXPECT_FALSE(view->sourcesLocked());
    engine.recording.set(true);
    EXPECT_TRUE(view->sourcesLocked());
    engine.recording.set(false);
    engine.waiting.set(true);
    EXPECT_TRUE(view->sourcesLocked());
    engine.waiting.set(false);
    engine.segments.set({takeNumbered(1)});
    EXPECT_TRUE(view->sourcesLocked());
    engine.segments.set({});
    EXPECT_FALSE(view->sourcesLocked());
}

// Two delays follow each other: the content appears after 100 ms and the prompt 400 ms later, 500
// ms in all. Each is checked one millisecond before its end and again at its end, 99 + 1 and then
// 399 + 1.
TEST_F(ContentViewTest, WithoutACurrentProjectThePromptAppearsHalfASecondAfterTheContent) {
    open();
    // A name left from an earlier prompt, which has to be gone once the new prompt shows.
    view->newProjectName.set("left over");
    view->setUpOnAppear();
    EXPECT_EQ(engine.setups, 1);
    dispatcher.advance(99ms);
    EXPECT_FALSE(view->appeared.value());
    dispatcher.advance(1ms);
    EXPECT_TRUE(view->appeared.value());
    dispatcher.advance(399ms);
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
    dispatcher.advance(1ms);
    EXPECT_TRUE(view->showingNewProjectPrompt.value());
    EXPECT_EQ(view->newProjectName.value(), "");

    // Capture is set up once per window, however often the content appears.
    view->setUpOnAppear();
    EXPECT_EQ(engine.setups, 1);
}

// The project exists before the window opens. Two seconds are well past the 500 ms after which the
// prompt would otherwise show.
TEST_F(ContentViewTest, WithACurrentProjectNoPromptAppears) {
    settings->createProject("Intro");
    open();
    view->setUpOnAppear();
    dispatcher.advance(2s);
    EXPECT_TRUE(view->appeared.value());
    EXPECT_FALSE(view->showingNewProjectPrompt.value());
}

// A finished session, a take, a phone backup and a project to open are all in place before open().
// The window must not take the values it finds for changes, or it would open an editor nobody
// asked for.
TEST_F(ContentViewTest, ValuesAlreadySetWhenTheWindowOpensChangeNothingUntilTheyChange) {
    engine.justFinished.set(true);
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    engine.backup.set(model::RemoteBackupReplacement{mediaUrl("b.mov"), "s1", mediaUrl("take1.mov"), now});
    appState.projectIdToOpen.set(Uuid::random());
    open();
    settle();
    EXPECT_TRUE(engine.justFinished.value());
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(view->notice.value());

    // The trigger: a session that has just finished opens the editor once, on its takes.
    engine.justFinished.set(false);
    engine.justFinished.set(true);
    // The window clears the flag at once, before queued work runs, so the end of the next session
    // is a change again.
    EXPECT_FALSE(engine.justFinished.value());
    settle();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(view->isEditorMode());
    EXPECT_EQ(trackOf(shownProject(), model::TrackType::primary)->clips.size(), 1u);
}

// The session ends while its editor is already open with an unsaved rename. A second editor made
// from the same takes would leave the rename behind, so the open one stays and is saved at this
// point.
TEST_F(ContentViewTest, TheSessionTriggerKeepsTheSessionsEditorAndWritesIt) {
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    open();
    view->openTimelineEditor();
    settle();
    const auto first = view->loadedEditor.value();
    first->renameProject("Edited");
    ASSERT_TRUE(first->hasUnsavedChanges().value());

    engine.justFinished.set(true);
    settle();
    // The editor made of the session's takes is the session's project: kept, and written now.
    EXPECT_EQ(view->loadedEditor.value(), first);
    EXPECT_FALSE(first->hasUnsavedChanges().value());
    ASSERT_FALSE(store->recentProjects().value().empty());
    EXPECT_EQ(store->recentProjects().value().front().name, "Edited");
}

// The window answers the loss by clearing useRemote in the engine itself. The returning signal
// does not set it again, so the phone camera stays off until something chooses it anew.
TEST_F(ContentViewTest, LosingThePhoneSignalDropsThePhoneCameraForGood) {
    open();
    engine.remoteSignal.set(true);
    engine.useRemote.set(true);
    engine.remoteSignal.set(false);
    EXPECT_FALSE(engine.useRemote.value());
    engine.remoteSignal.set(true);
    EXPECT_FALSE(engine.useRemote.value());
}

// A closed editor is hidden but still held by the window. That is why the second opening shows it
// at once, without settle(), and the number of editors made stays at 1.
TEST_F(ContentViewTest, ClosingTheEditorSavesItAndTheTimelineButtonShowsTheSameEditorAgain) {
    engine.segments.set({takeNumbered(1), takeNumbered(2)});
    probe->addFile("take1.mov", 4);
    probe->addFile("take2.mov", 3);
    open();
    EXPECT_TRUE(view->showsTimelineButton());
    view->openTimelineEditor();
    EXPECT_FALSE(view->isEditorMode());  // the load is still under way
    settle();
    ASSERT_TRUE(view->isEditorMode());
    const auto editor = view->loadedEditor.value();
    EXPECT_EQ(trackOf(shownProject(), model::TrackType::primary)->clips.size(), 2u);
    EXPECT_EQ(shownProject().name, "Untitled");

    view->closeEditor(editor);
    EXPECT_TRUE(view->showEditor.value());  // until the save has ended
    settle();
    EXPECT_FALSE(view->showEditor.value());
    EXPECT_EQ(store->recentProjects().value().size(), 1u);

    view->openTimelineEditor();
    EXPECT_TRUE(view->isEditorMode());
    EXPECT_EQ(view->loadedEditor.value(), editor);
    EXPECT_EQ(made.size(), 1u);
}

// The camera started 250 ms before the screen, so its first 0.25 seconds have no screen picture
// beside them. The later start is the common beginning: the camera clip is trimmed by 0.25 and the
// screen clip by nothing.
TEST_F(ContentViewTest, WithoutTakesTheLastRecordingLoadsWithTrimsThatLineItsTracksUp) {
    const Instant start = Instant::now();
    engine.lastPrimary.set("/media/cam.mov");
    engine.lastScreen.set("/media/screen.mov");
    engine.primaryStart.set(start);
    engine.screenStart.set(start + 250ms);
    engine.cursorEvents.set({model::CursorEvent{}});
    probe->addFile("cam.mov", 10);
    probe->addFile("screen.mov", 10);
    open();
    view->openTimelineEditor();
    // Checked before settle(), so the trims are worked out when the editor is asked for and not
    // after the media have loaded.
    EXPECT_TRUE(logged("SYNC: Applying start trim offsets primary=0.250s secondary=0.000s screen=0.000s"));
    settle();
    ASSERT_TRUE(view->isEditorMode());
    const model::TimelineTrack* camera = trackOf(shownProject(), model::TrackType::primary);
    ASSERT_TRUE(camera && !camera->clips.empty());
    EXPECT_NEAR(camera->clips.front().trimStart, 0.25, 1e-6);
    EXPECT_TRUE(trackOf(shownProject(), model::TrackType::screen));
    EXPECT_EQ(shownProject().cursorEvents.size(), 1u);
}

// The limit itself still counts as small: 120 ms apart gives no trim and no log line. At 121 ms
// the earlier track is trimmed by the whole 0.121 seconds, not just by the part above the limit.
TEST_F(ContentViewTest, StartTrimsDropSmallDifferencesAndTracksWithoutFiles) {
    struct Case {
        const char* name;
        bool primaryFile, screenFile;
        std::optional<dispatch::Duration> primaryAt, screenAt;
        StartTrims expected;
        bool logs;
    };
    const Case cases[] = {
        {"0.12 s apart", true, true, 0ms, 120ms, {}, false},
        {"0.121 s apart", true, true, 0ms, 121ms, {0.121, 0, 0}, true},
        {"only the screen started", false, true, std::nullopt, 300ms, {}, false},
        {"a start without its file takes no part", false, true, 0ms, 400ms, {0.4, 0, 0}, true},
        {"nothing recorded", false, false, std::nullopt, std::nullopt, {}, false},
    };
    open();
    // One base for all rows, so the differences between starts are exactly the numbers in the
    // table.
    const Instant base = Instant::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.lastPrimary.set(c.primaryFile ? std::optional<std::filesystem::path>("/m/p.mov") : std::nullopt);
        engine.lastScreen.set(c.screenFile ? std::optional<std::filesystem::path>("/m/s.mov") : std::nullopt);
        engine.primaryStart.set(c.primaryAt ? std::optional<Instant>(base + *c.primaryAt) : std::nullopt);
        engine.screenStart.set(c.screenAt ? std::optional<Instant>(base + *c.screenAt) : std::nullopt);
        // Without this the line logged for the row with 0.121 seconds would still be found in the
        // next row, which expects none.
        logLines.clear();
        const StartTrims trims = view->computeStartTrimOffsets();
        EXPECT_NEAR(trims.primary, c.expected.primary, 1e-6);
        EXPECT_EQ(trims.secondary, 0);
        EXPECT_EQ(trims.screen, 0);
        EXPECT_EQ(logged("SYNC: Applying start trim offsets"), c.logs);
    }
}

// Sets up a current project whose recording folder can hold a project.json of its own. That file
// is a different thing from the project files that the store keeps.
class SavedTimelineFileTest : public ContentViewTest {
protected:
    // A current project "Demo: A/B" made on 5 March 2024 and its recording folder.
    std::filesystem::path makeDemoProjectFolder() {
        // std::tm counts years from 1900 and months from 0, so 124 and 2 stand for March 2024.
        // With -1 for daylight saving, mktime works it out for the local zone, and noon keeps the
        // local date on the 5th.
        std::tm day{};
        day.tm_year = 124;
        day.tm_mon = 2;
        day.tm_mday = 5;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        model::Project project;
        project.name = "Demo: A/B";
        project.createdAt = *Instant::fromUnixSeconds(static_cast<double>(std::mktime(&day)));
        settings->setCurrentProject(project);
        // Has to equal the name that the window derives from the project: the date, then the name
        // with the colon and the slash turned into hyphens, so "Demo: A/B" ends as "Demo- A-B".
        const std::filesystem::path folder = settings->baseDirectory().value() / "2024-03-05_Demo- A-B";
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Returns the project that was written, so a test can compare its id with the one that opens.
    // The stream is a temporary and closes at the end of its statement, so the file is complete
    // when the function returns.
    model::TimelineProject writeProjectFile(const std::filesystem::path& folder, model::DateCoding dates) {
        model::TimelineProject saved = model::TimelineProject::makeNew("From disk");
        std::ofstream(folder / "project.json") << *model::encodeProjectDocument(saved, dates);
        return saved;
    }
};

TEST_F(SavedTimelineFileTest, AProjectFileWithNumericDatesOpensInsteadOfTheTakes) {
    const auto folder = makeDemoProjectFolder();
    writeProjectFile(folder, model::DateCoding::referenceSeconds);
    engine.segments.set({takeNumbered(1)});
    open();
    // Checked first, because with a different folder name the file would not be found and the
    // checks below would fail for a reason that has nothing to do with its dates.
    EXPECT_EQ(view->currentProjectFolder(), folder);
    view->openTimelineEditor();
    settle();
    ASSERT_TRUE(view->isEditorMode());
    EXPECT_EQ(shownProject().name, "From disk");
}

// Once the store holds the file's project, the file is not read again: the stored project opens as
// the user left it, with the session's takes added. One that cannot be read is left as it is: the
// takes get a new project, and without takes nothing opens.
struct StoredProjectCase {
    // Also becomes part of the test's name through the generator below, so it may hold only
    // letters and digits and must differ from case to case.
    const char* name;
    bool takes, readable;
};

// GoogleTest finds this function through the type's namespace and prints the name in its messages
// instead of the bytes of the struct.
void PrintTo(const StoredProjectCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredProjectFileTest : public SavedTimelineFileTest, public ::testing::WithParamInterface<StoredProjectCase> {};

TEST_P(StoredProjectFileTest, TheStoredProjectOpensAndTheFileIsNotReadAgain) {
    const StoredProjectCase c = GetParam();
    const auto folder = makeDemoProjectFolder();
    const model::TimelineProject fromDisk = writeProjectFile(folder, model::DateCoding::referenceSeconds);
    // Same id, other name: the recording folder's file says "From disk" and the store's says
    // "Mine", so the name shown later tells which of them was opened.
    model::TimelineProject mine = fromDisk;
    mine.name = "Mine";
    store->saveProject(mine);
    // Saving is queued work. The stored file has to be on disk before it can be checked and
    // damaged below.
    settle();
    const std::filesystem::path storedFile = store->folders().projectFile(fromDisk.id);
    ASSERT_TRUE(std::filesystem::exists(storedFile));
    // Damages the store's file only. The project.json in the recording folder stays readable, so
    // falling back to it would show up as a project called "From disk".
    if (!c.readable)
        std::ofstream(storedFile) << "{ damaged";
    if (c.takes) {
        engine.segments.set({takeNumbered(1)});
        probe->addFile("take1.mov", 4);
    }
    open();
    view->openTimelineEditor();
    settle();

    if (c.readable || c.takes) {
        ASSERT_TRUE(view->isEditorMode());
        // A readable stored project keeps its id. With a damaged one the takes get a new id, and
        // the name comes from the current project, "Demo: A/B".
        EXPECT_EQ(shownProject().id == fromDisk.id, c.readable);
        EXPECT_EQ(shownProject().name, c.readable ? "Mine" : "Demo: A/B");
        // The stored project was saved without clips, so a count of 1 is the clip made from the
        // take. A project may have no tracks at all, hence the test before front().
        const size_t clips = shownProject().tracks.empty() ? 0 : shownProject().tracks.front().clips.size();
        EXPECT_EQ(clips, c.takes ? 1u : 0u);
    } else {
        EXPECT_FALSE(view->loadedEditor.value());
    }
    // The exact text must still be there: neither the failed reading nor the new project for the
    // takes may write over the damaged file.
    if (!c.readable) {
        std::ifstream kept(storedFile);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{ damaged");
    }
}

// The four combinations of takes or none with a readable or a damaged stored file.
INSTANTIATE_TEST_SUITE_P(Table, StoredProjectFileTest,
                         ::testing::Values(StoredProjectCase{"WithTakes", true, true},
                                           StoredProjectCase{"WithoutTakes", false, true},
                                           StoredProjectCase{"UnreadableWithTakes", true, false},
                                           StoredProjectCase{"UnreadableWithoutTakes", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A project.json that is there but cannot be decoded stops the opening. The takes are not used in
// its place, and no editor is made even for a moment, unlike the case of a damaged file in the
// store.
TEST_F(SavedTimelineFileTest, AProjectFileWithTextDatesIsLoggedAndOpensNothing) {
    writeProjectFile(makeDemoProjectFolder(), model::DateCoding::iso8601);
    engine.segments.set({takeNumbered(1)});
    open();
    view->openTimelineEditor();
    settle();
    EXPECT_TRUE(logged("Failed to load project: "));
    EXPECT_FALSE(view->loadedEditor.value());
    EXPECT_TRUE(made.empty());
}

// The first notice comes at 0 s and would go at 4 s; the second comes at 1 s and stays until 5 s.
// At 4 s the second must still show, so the time limit of a replaced notice must not remove the
// one that followed it.
TEST_F(ContentViewTest, ANewerNoticeReplacesTheShownOneAndEachGoesFourSecondsAfterItCame) {
    open();
    view->showNotice("First", std::nullopt, GlimraNoticeStyle::success);
    dispatcher.advance(1s);
    view->showNotice("Second", "detail", GlimraNoticeStyle::warning);
    ASSERT_TRUE(view->notice.value());
    EXPECT_EQ(view->notice.value()->title, "Second");
    dispatcher.advance(3s);  // the first notice's time is up
    ASSERT_TRUE(view->notice.value());
    EXPECT_EQ(view->notice.value()->title, "Second");
    // Reaches 4.999 s; the next millisecond completes the second notice's four seconds.
    dispatcher.advance(999ms);
    EXPECT_TRUE(view->notice.value());
    dispatcher.advance(1ms);
    EXPECT_FALSE(view->notice.value());
}

// Settings in a config folder that cannot be made, and a Movies folder that is a file: the window
// says so once per kind of write, naming the folder and the reason, and keeps working.
TEST_F(ContentViewTest, SettingsAndAProjectsListThatCannotBeSavedAreToldOnceWithTheFolder) {
    const std::filesystem::path user = ::glimra::testing::makeTempFolder("unwritable-home");
    // A plain file in the place of a folder makes creating anything below it fail with "Not a
    // directory". This holds for root as well, whom a folder without write permission would not
    // stop.
    std::ofstream(user / "config") << "a file where the folder should be";
    std::ofstream(user / "Videos") << "a file where the folder should be";
    FileUserDefaults defaultsFile(user / "config" / "glimra" / "defaults.json");
    view.reset();
    settings = std::make_unique<model::AppSettings>(defaultsFile, FolderLocations::underHome(user));
    open();
    EXPECT_FALSE(view->notice.value()) << "nothing was written yet";

    // A failed ASSERT inside this lambda leaves the lambda only, so the test goes on with its next
    // step.
    const auto shown = [&](const std::string& title, const std::string& folder) {
        ASSERT_TRUE(view->notice.value()) << title;
        const GlimraNotice& notice = *view->notice.value();
        EXPECT_EQ(notice.title, title);
        EXPECT_EQ(notice.style, GlimraNoticeStyle::warning);
        ASSERT_TRUE(notice.detail);
        EXPECT_NE(notice.detail->find(folder), std::string::npos) << *notice.detail;
        EXPECT_NE(notice.detail->find("Not a directory"), std::string::npos) << *notice.detail;
    };
    // The two writes fail in different places, the settings under "config" and the projects list
    // under "Videos". They count as separate kinds, so the second failure replaces the first
    // notice although no time has passed.
    settings->setQuality(model::VideoQuality::hd720);
    shown("Settings not saved", (user / "config").string());
    settings->createProject("Intro");
    shown("Projects list not saved", (user / "Videos").string());
    EXPECT_EQ(settings->currentProject().value()->name, "Intro") << "the settings keep working in memory";

    // Lets the notice on screen run out. Otherwise the empty notice expected below could not show
    // that the repeated failures stayed silent.
    dispatcher.advance(ContentView::kNoticeLifetime);
    settings->setQuality(model::VideoQuality::hd1080);
    settings->createProject("Outro");
    EXPECT_FALSE(view->notice.value()) << "the same failure was told again";
    // The defaults file is a local of this test, while the window and the settings belong to the
    // fixture and would outlive it. They are ended here, the window before the settings it refers
    // to.
    view.reset();
    settings.reset();
}

// A saved project whose file does not decode: an alert with the reason, and the choice to take its
// row out of the lists; the file itself is never touched.
TEST_F(ContentViewTest, AProjectThatCannotBeOpenedIsExplainedAndItsRowMayGo) {
    // Both answers run over the same store. The first round leaves its row in the list, so the
    // second relies on the newest save being at the front.
    for (const bool removeRow : {false, true}) {
        SCOPED_TRACE(removeRow ? "removed" : "kept");
        model::TimelineProject saved = model::TimelineProject::makeNew("Broken Demo");
        store->saveProject(saved);
        settle();
        const std::filesystem::path file = store->folders().projectFile(saved.id);
        std::string text;
        {
            std::ifstream in(file);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The six characters of the key are replaced by a key with an empty list and a second key
        // that takes over the old value: "name":"Broken Demo" becomes "name":[],"unused":"Broken
        // Demo". The text is still well-formed JSON, so the failure lies in the type of one field
        // and the message can name it.
        const size_t name = text.find("\"name\"");
        ASSERT_NE(name, std::string::npos);
        text.replace(name, 6, "\"name\":[],\"unused\"");  // the name becomes a list
        std::ofstream(file, std::ios::trunc) << text;
        open();
        view->openSavedProject(store->recentProjects().value().front());
        settle();
        EXPECT_FALSE(view->loadedEditor.value());
        ASSERT_TRUE(view->projectOpenFailure.value());
        // The name comes from the row in the list, since the file no longer has a readable one.
        EXPECT_EQ(view->projectOpenFailure.value()->project.name, "Broken Demo");
        EXPECT_EQ(view->projectOpenFailure.value()->reason,
                  "The project file is damaged: its \u201Cname\u201D cannot be read.");
        EXPECT_TRUE(logged("Failed to load project: /name")) << "the log keeps the detail";

        view->answerProjectOpenFailure(removeRow);
        EXPECT_FALSE(view->projectOpenFailure.value());
        // The row goes only if the answer asked for it; the file is compared below after either
        // answer.
        const auto& rows = store->recentProjects().value();
        EXPECT_EQ(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == saved.id; }),
                  !removeRow);
        std::ifstream again(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), text) << "the file was touched";
    }
}

// Quitting with the editor's project saved goes at once; with an edit, the project is saved first
// and the quit follows without a question.
TEST_F(ContentViewTest, QuittingSavesAnEditFirstAndGoesWithoutAQuestion) {
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    open();
    // True means that the caller may quit at once, and the callback is then not called. False
    // means that the window has work or a question left and calls back later, if the quit goes
    // ahead.
    EXPECT_TRUE(view->requestQuit([] {})) << "no editor, nothing to lose";
    view->openTimelineEditor();
    settle();
    const auto editor = view->loadedEditor.value();
    ASSERT_TRUE(editor);
    // Gives the autosave its time, so that the newly made project is on disk and there is nothing
    // left to save.
    dispatcher.advance(model::ProjectManager::kAutoSaveInterval);
    settle();
    EXPECT_TRUE(view->requestQuit([] {})) << "everything is on disk";

    editor->renameProject("Edited");
    int quits = 0;
    // The edit needs a save, which is queued work. The callback therefore has to wait for settle()
    // and must then come exactly once.
    EXPECT_FALSE(view->requestQuit([&] { ++quits; }));
    EXPECT_EQ(quits, 0) << "quit before the save ended";
    settle();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(view->unsavedProjectQuestion.value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(store->recentProjects().value().front().name, "Edited");
}

// The session's takes in no project yet: quitting asks, names their folder, and goes on only as the
// answer allows: at once, after the running take is saved, or once the session's editor shows.
TEST_F(ContentViewTest, QuittingWithTakesInNoProjectAsksAndWaitsForWhatTheAnswerStarted) {
    using Answer = ContentView::UnfiledTakesAnswer;
    open();
    int quits = 0;
    const auto quit = [&] { ++quits; };
    // No session is active yet, so these takes raise no question. Setting sessionActive below is
    // what turns the same take into one without a project.
    engine.segments.set({takeNumbered(1)});
    EXPECT_TRUE(view->requestQuit(quit)) << "the takes of a finished session are the editor's project";

    engine.sessionActive.set(true);
    EXPECT_FALSE(view->requestQuit(quit));
    ASSERT_TRUE(view->unfiledTakesQuestion.value());
    // One clip, no take running, and the folder where the take lies.
    EXPECT_EQ(*view->unfiledTakesQuestion.value(), (ContentView::UnfiledTakesQuestion{1, false, "/media"}));
    // Cancelling ends the quit together with the question, so the work run by settle() must not
    // bring it back.
    view->answerUnfiledTakes(Answer::cancel);
    settle();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(view->unfiledTakesQuestion.value());

    // A second take records: it counts, is stopped and saved first; its failure stops the quit.
    engine.recording.set(true);
    EXPECT_FALSE(view->requestQuit(quit));
    ASSERT_TRUE(view->unfiledTakesQuestion.value());
    // One finished take plus the one still recording.
    EXPECT_EQ(view->unfiledTakesQuestion.value()->clips, 2);
    EXPECT_TRUE(view->unfiledTakesQuestion.value()->takeRunning);
    view->answerUnfiledTakes(Answer::quitAndKeep);
    // One stop, with the same argument that the record button gives.
    EXPECT_EQ(engine.stops, std::vector<bool>{false});
    // From here the test plays the engine: recording ends, then waiting is on while the file is
    // written. The quit has to hold through both.
    engine.recording.set(false);
    engine.waiting.set(true);
    settle();
    EXPECT_EQ(quits, 0) << "quit before the take was saved";
    engine.waiting.set(false);
    // The error arrives just after waiting has ended. A window that quit at the very moment
    // waiting changed would miss it, so the decision has to be left to the queued work.
    engine.error.set("The camera's file could not be finished");
    settle();
    EXPECT_EQ(quits, 0) << "quit past a take that failed";
    engine.error.set(std::nullopt);

    // Asked again; this time the take is saved and the quit goes on, and stands for the next request.
    engine.recording.set(true);
    EXPECT_FALSE(view->requestQuit(quit));
    view->answerUnfiledTakes(Answer::quitAndKeep);
    engine.recording.set(false);
    engine.waiting.set(true);
    EXPECT_FALSE(view->requestQuit(quit)) << "a second quit while the take is saved went ahead of it";
    // The second take joins the session before waiting ends, so it is already listed when the quit
    // goes on.
    engine.segments.set({takeNumbered(1), takeNumbered(2)});
    engine.waiting.set(false);
    settle();
    EXPECT_EQ(quits, 1);
    // The session is still active and still has its takes, yet the answer already given is enough
    // and no new question holds the quit.
    EXPECT_TRUE(view->requestQuit(quit));
}

// With this answer the quit depends on a chain: the session is finished, its end opens the editor,
// the project is saved, and then the callback runs. The test takes the engine's steps one at a
// time to show that the quit does not overtake them.
TEST_F(ContentViewTest, MakeProjectFinishesTheSessionAndQuitsOnceItsEditorShows) {
    engine.sessionActive.set(true);
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    open();
    int quits = 0;
    EXPECT_FALSE(view->requestQuit([&] { ++quits; }));
    view->answerUnfiledTakes(ContentView::UnfiledTakesAnswer::makeProject);
    EXPECT_EQ(engine.finishes, 1);
    // The session has been asked to finish but has not ended yet, so running the queued work must
    // not let the quit through.
    settle();
    EXPECT_EQ(quits, 0) << "quit before the project was made";

    // The engine ends the session as "Done" does; the window opens the editor on the take.
    engine.sessionActive.set(false);
    engine.justFinished.set(true);
    settle();
    ASSERT_TRUE(view->isEditorMode());
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(view->unfiledTakesQuestion.value());
    // Written before the quit, and the quit that follows goes without asking again.
    ASSERT_EQ(store->recentProjects().value().size(), 1u);
    EXPECT_EQ(store->recentProjects().value().front().id, view->loadedEditor.value()->currentProject().id);
    EXPECT_TRUE(view->requestQuit([&] { ++quits; }));
}

// Starts each test with one take, a phone backup known to the probe and an open window, but with
// no editor yet.
class BackupReplacementTest : public ContentViewTest {
protected:
    void SetUp() override {
        probe->addFile("take1.mov", 6);
        probe->addFile("take1_iphone_backup.mov", 6);
        engine.segments.set({takeNumbered(1)});
        open();
    }
    // Pairs the backup file with take1.mov, the file whose place it is to take. A clip is matched
    // by that source.
    model::RemoteBackupReplacement backup() const {
        return {mediaUrl("take1_iphone_backup.mov"), "session-1", mediaUrl("take1.mov"), now};
    }
    // Gives an empty title when no notice shows, so a test can compare it without looking for null
    // first.
    std::string noticeTitle() const { return view->notice.value() ? view->notice.value()->title : ""; }
};

// A backup that arrives before an editor is kept and not dropped, and no notice appears for it.
// Opening the session's editor then applies it: the clip that showed take1.mov now has the backup
// as its source.
TEST_F(BackupReplacementTest, WaitsWithoutAnEditorAndIsAppliedWhenTheSessionsEditorIsShown) {
    engine.backup.set(backup());
    settle();
    EXPECT_EQ(noticeTitle(), "");
    view->openTimelineEditor();
    settle();
    EXPECT_EQ(noticeTitle(), "High-quality iPhone video applied");
    EXPECT_EQ(view->notice.value()->detail, "Mic audio preserved");
    EXPECT_EQ(view->notice.value()->style, GlimraNoticeStyle::success);
    EXPECT_EQ(trackOf(shownProject(), model::TrackType::primary)->clips.front().sourceURL,
              mediaUrl("take1_iphone_backup.mov"));
}

TEST_F(BackupReplacementTest, AClipThatNoLongerShowsTheStreamGetsTheWarning) {
    view->openTimelineEditor();
    settle();
    engine.segments.set({});
    // Turns each clip to another file, so none has take1.mov as its source any more when the
    // backup arrives. There is then nothing to replace, and the user gets a warning in place of
    // the success notice.
    view->loadedEditor.value()->changeProjectWithoutUndo([](model::TimelineProject& project) {
        for (auto& track : project.tracks)
            for (auto& clip : track.clips)
                clip.sourceURL = mediaUrl("other.mov");
    });
    engine.backup.set(backup());
    settle();
    EXPECT_EQ(noticeTitle(), "iPhone video was not applied");
    EXPECT_EQ(view->notice.value()->detail, "The timeline clip no longer matched the backup");
    EXPECT_EQ(view->notice.value()->style, GlimraNoticeStyle::warning);
}

// Of the three requests one gets through: an id of 129 characters and an id with a line break are
// turned down. A phone that is not there stops even a well-formed id.
TEST_F(ContentViewTest, BackupDeletionsReachThePhoneOnlyWithAUsableSessionAndAPhone) {
    open();
    view->requestPhoneBackupDeletion("session-1");
    view->requestPhoneBackupDeletion(std::string(129, 'a'));
    view->requestPhoneBackupDeletion("bad\nname");
    EXPECT_TRUE(engine.deletedBackups.empty());  // sent from a task, not at once
    dispatcher.drain();
    EXPECT_EQ(engine.deletedBackups, std::vector<std::string>{"session-1"});

    engine.hasRemoteSource = false;
    view->requestPhoneBackupDeletion("session-2");
    dispatcher.drain();
    EXPECT_EQ(engine.deletedBackups.size(), 1u);
}

// The order of choosing decides the tracks: the first file becomes the primary one, the second the
// secondary one, and the third is not even looked at. Quality and export format come from the
// settings.
TEST_F(ContentViewTest, ImportMakesAProjectAroundTheFirstTwoChosenFiles) {
    settings->setQuality(model::VideoQuality::uhd4k);
    settings->setExportFormat(model::ExportFormat::mp4);
    settings->setAspectRatio(model::AspectRatio::square);
    probe->addFile("Talk.final.mov", 5);
    probe->addFile("screen.mov", 5);
    probe->addFile("third.mov", 5);
    open();

    // The list of chosen files is still empty, which is what a cancelled chooser gives. The
    // chooser has run, but no editor is made.
    view->importVideoFiles();  // cancelled
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_TRUE(made.empty());

    chosenFiles = {"/media/Talk.final.mov", "/media/screen.mov", "/media/third.mov"};
    view->importVideoFiles();
    EXPECT_FALSE(view->loadedEditor.value());  // shown once its media have loaded
    settle();
    ASSERT_TRUE(view->isEditorMode());
    const model::TimelineProject& project = shownProject();
    // Only the last extension is cut off, so "Talk.final.mov" gives "Talk.final".
    EXPECT_EQ(project.name, "Talk.final");
    EXPECT_EQ(project.quality, model::VideoQuality::uhd4k);
    EXPECT_EQ(project.exportFormat, model::ExportFormat::mp4);
    EXPECT_NE(project.aspectRatio, model::AspectRatio::square);  // the settings' ratio is not copied
    EXPECT_EQ(trackOf(project, model::TrackType::primary)->clips.front().sourceURL, mediaUrl("Talk.final.mov"));
    EXPECT_EQ(trackOf(project, model::TrackType::secondary)->clips.front().sourceURL, mediaUrl("screen.mov"));
    // A file called screen.mov still goes on the secondary track, since its name plays no part in
    // the choice.
    EXPECT_FALSE(trackOf(project, model::TrackType::screen));
    EXPECT_EQ(probe->looksAt("third.mov"), 0);
}

// The chosen files are checked before a project is made, and one that fails refuses the whole
// import: talk.mov is fine by itself but is chosen together with notes.mp4.
TEST_F(ContentViewTest, ImportRefusesAFileThatIsNoMovieByNameAndMakesNoProject) {
    probe->addFile("talk.mov", 5);
    probe->addAnswers("notes.mp4",
                      {editor::MediaFacts{std::nullopt, {}, "The file is not in a supported media format."}});
    // Has a length but no picture, as a sound file does. The empty.mov below is the reverse, with
    // a picture size but no length.
    editor::MediaFacts sound{4.0, {}, std::nullopt};
    sound.hasPicture = false;
    probe->addAnswers("song.m4a", {sound});
    probe->addAnswers("empty.mov", {editor::MediaFacts{std::nullopt, {1920, 1080}, std::nullopt}});
    open();
    struct Case {
        std::vector<std::filesystem::path> chosen;
        std::string error;
    };
    // The reason after the file's name is the probe's own text for notes.mp4. For the others it
    // follows from what is absent: the picture, the length, or, for gone.mov, any answer from the
    // probe.
    const Case cases[] = {
        {{"/media/talk.mov", "/media/notes.mp4"},
         "\u201cnotes.mp4\u201d cannot be imported. The file is not in a supported media format."},
        {{"/media/song.m4a"},
         "\u201csong.m4a\u201d cannot be imported. It has no picture: only movie files can be imported."},
        {{"/media/empty.mov"}, "\u201cempty.mov\u201d cannot be imported. Its length cannot be read."},
        {{"/media/gone.mov"}, "\u201cgone.mov\u201d cannot be imported. The file could not be found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Cleared for each row, so the message checked below belongs to this import and not to the
        // one before.
        engine.error.set(std::nullopt);
        chosenFiles = c.chosen;
        view->importVideoFiles();
        settle();
        EXPECT_EQ(engine.error.value(), c.error);
        EXPECT_TRUE(made.empty());
        EXPECT_FALSE(view->loadedEditor.value());
    }
    dispatcher.advance(std::chrono::minutes(1));  // well past any autosave
    settle();
    EXPECT_TRUE(store->recentProjects().value().empty());
}

TEST_F(ContentViewTest, AFileThatEndsEarlyIsImportedAsFarAsItCanBeReadWithAWarning) {
    // The file states 6.0 seconds but only 4.0 can be read. The clip ends at 4.0, and the
    // difference brings a warning with both numbers and no error, so the import still goes
    // through.
    editor::MediaFacts cut{4.0, {1920, 1080}, std::nullopt};
    cut.statedDuration = 6.0;
    probe->addAnswers("cut.mp4", {cut});
    open();
    chosenFiles = {"/media/cut.mp4"};
    view->importVideoFiles();
    settle();
    ASSERT_TRUE(view->isEditorMode());
    EXPECT_EQ(trackOf(shownProject(), model::TrackType::primary)->clips.front().endTime, 4.0);
    ASSERT_TRUE(view->notice.value());
    EXPECT_EQ(view->notice.value()->title, "\u201ccut.mp4\u201d ends early");
    EXPECT_EQ(view->notice.value()->detail, "Only the first 4.0 of its 6.0 seconds can be read.");
    EXPECT_EQ(view->notice.value()->style, GlimraNoticeStyle::warning);
    EXPECT_EQ(engine.error.value(), std::nullopt);
}

// One button, three effects: with the countdown off it starts at once, with it on it counts first,
// and during a take it stops. The engine's count of starts tells them apart.
TEST_F(ContentViewTest, TheRecordButtonStopsStartsOrCountsDownFirst) {
    open();
    settings->setShowCountdown(false);
    view->toggleRecording();
    EXPECT_EQ(engine.starts, 1);

    settings->setShowCountdown(true);
    settings->setCountdownSeconds(2);
    view->toggleRecording();
    // Must neither start a take at once nor end the countdown.
    view->toggleRecording();  // a second press during the countdown changes nothing
    EXPECT_TRUE(view->showingCountdown.value());
    EXPECT_EQ(engine.starts, 1);
    // Longer than the countdown of 2 seconds. One start from the first press and one from the
    // countdown make 2; a third would mean that the press in between had counted.
    dispatcher.advance(3s);
    EXPECT_FALSE(view->showingCountdown.value());
    EXPECT_EQ(engine.starts, 2);

    engine.recording.set(true);
    view->toggleRecording();
    EXPECT_EQ(engine.stops, std::vector<bool>{false});
}

// -5 lies below the range, so the count begins at 1. Two seconds are then enough for the recording
// to start.
TEST_F(ContentViewTest, ACountdownLengthOutsideOneToTenCountsFromTheNearestEnd) {
    open();
    settings->setShowCountdown(true);
    settings->setCountdownSeconds(-5);
    view->toggleRecording();
    // The pointer is used in the next line, so the test has to stop here if no countdown is
    // running.
    ASSERT_TRUE(view->countdown().countdown());
    EXPECT_EQ(view->countdown().countdown()->currentCount(), 1);
    dispatcher.advance(2s);
    EXPECT_EQ(engine.starts, 1);
}

// Dismissing also clears the error, which is a change of its own. The count of 1 shows that this
// change does not cancel the session a second time.
TEST_F(ContentViewTest, DismissingTheErrorCancelsThePendingSessionOnce) {
    open();
    engine.error.set("No video source connected");
    view->dismissError();
    EXPECT_EQ(engine.cancels, 1);
    EXPECT_FALSE(engine.error.value());
}

// The refresh is queued, so the dispatcher is drained before each check. Without that, the zero in
// the first half would prove nothing.
TEST_F(ContentViewTest, BecomingActiveRereadsTheScreenOnlyWhenTheScreenIsTheSecondSource) {
    open();
    view->handleApplicationActivated();
    dispatcher.drain();
    EXPECT_EQ(engine.screenRefreshes, 0);
    view->secondSourceMode.set(Mode::screen);
    view->handleApplicationActivated();
    dispatcher.drain();
    EXPECT_EQ(engine.screenRefreshes, 1);
}

// The window goes while the load is still pending, and settle() then runs what is left of it.
// There is no value to compare: the test passes if that work gets by without the window, and a use
// of the destroyed window would show as a crash or a sanitizer report.
TEST_F(ContentViewTest, ALoadThatEndsAfterTheWindowWentChangesNothing) {
    engine.segments.set({takeNumbered(1)});
    probe->addFile("take1.mov", 4);
    open();
    view->openTimelineEditor();
    view.reset();
    settle();
    SUCCEED();
}

}  // namespace
}  // namespace glimra::app::testing
