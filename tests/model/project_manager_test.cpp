/*
 * Exercises ProjectManager against real files in temporary folders: saving, opening, deleting, and
 * the list of recent projects that each save or delete updates in memory and on disk. Most tests
 * use the ProjectStoreTest fixture, with a clock they set by hand, log lines they read back and a
 * dispatcher whose queued work runs when drained. A store that is created anew takes its rows from
 * the list file and, if that fails, from the projects folder once the dispatcher has been drained.
 * The tests on threads use the real dispatcher and run loop instead, so their callbacks arrive
 * when the executor is run.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Glimra/model/project_manager.h"
#include "Glimra/model/project_sanitation.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/file_system.h"
#include "tests/model/project_fixture.h"
#include "tests/model/project_store_fixture.h"
#include "tests/support/test_environment.h"
#include "tests/support/thread_names.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;
using testing::ProjectStoreTest;
using testing::projectWithEveryRecordKind;
using testing::readText;
using testing::writeText;

// Both dates are set to January, earlier than the fixture's clock, which starts at
// 2026-05-01T12:00:00Z. A row or file that shows the clock's time must therefore have got it from
// the save.
TimelineProject projectNamed(const std::string& name) {
    TimelineProject project = TimelineProject::makeNew(name);
    project.createdAt = *Instant::parseIso8601("2026-01-01T00:00:00Z");
    project.modifiedAt = project.createdAt;
    return project;
}

TEST_F(ProjectStoreTest, SavingWritesACompactFileAndPutsTheRowFirst) {
    const TimelineProject first = projectNamed("First");
    TimelineProject second = projectNamed("Second");
    // One clip ending at 65.9 and a second, empty track: the row below takes its duration from the
    // clip's end and still counts the empty track, so trackCount is 2.
    second.tracks = {{.clips = {TimelineClip{.startTime = 0, .endTime = 65.9}}}, {}};
    ASSERT_TRUE(save(first));
    ASSERT_TRUE(save(second));
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{second.id, first.id}));
    std::vector<std::string> expectedNames{first.id.string() + ".glimra", second.id.string() + ".glimra",
                                           "recent_projects.json"};
    // Which of the two ids sorts first is not fixed, and comparing vectors depends on order, so
    // the names are sorted first.
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(projectFolderNames(), expectedNames) << "no temporary file is left";

    // The file holds the project with modifiedAt set to the time of the save; the caller's value
    // keeps its own.
    TimelineProject written = second;
    written.modifiedAt = wallClock_;
    // Comparing the whole text with the encoder's output pins the layout of the file and its ISO
    // 8601 dates, not just the values.
    EXPECT_EQ(readText(fileOf(second.id)), *encodeProjectDocument(written, DateCoding::iso8601));
    const ProjectMetadata row = store().recentProjects().value()[0];
    EXPECT_EQ(row, (ProjectMetadata{.id = second.id,
                                    .name = "Second",
                                    .createdAt = second.createdAt,
                                    .modifiedAt = wallClock_,
                                    .duration = 65.9,
                                    .trackCount = 2}));
    EXPECT_EQ(row.formattedDuration(), "1:05");
    EXPECT_EQ(store().lastSaveTime().value(), wallClock_);
    EXPECT_FALSE(store().isSaving().value());
    EXPECT_EQ(logged("💾 Project saved: "),
              (std::vector<std::string>{"💾 Project saved: First", "💾 Project saved: Second"}));

    // Saving again, renamed, keeps the one file and the one row, now first.
    TimelineProject renamed = first;
    renamed.name = "First, renamed";
    ASSERT_TRUE(save(renamed));
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{first.id, second.id}));
    EXPECT_EQ(store().recentProjects().value()[0].name, "First, renamed");
    // Two project files and the recent list. The file is named after the id, so a new project name
    // must not leave a second file behind.
    EXPECT_EQ(projectFolderNames().size(), 3u);
}

TEST_F(ProjectStoreTest, TheRecentListKeepsTheTwentyLatestAndSurvivesARestart) {
    std::vector<Uuid> saved;
    for (int i = 0; i < 21; ++i) {
        const TimelineProject project = projectNamed("P" + std::to_string(i));
        // Each save happens one second after the one before, so the rows have distinct dates and
        // the last of them can be checked against the clock below.
        wallClock_ = wallClock_ + std::chrono::seconds(1);
        ASSERT_TRUE(save(project));
        // Adding at the front mirrors the order of the rows, newest first. After 21 saves the last
        // element is P0, the oldest, and removing it leaves the twenty ids that the list should
        // hold.
        saved.insert(saved.begin(), project.id);
    }
    saved.pop_back();
    EXPECT_EQ(recentIds(), saved);

    // The file holds the rows with their dates as seconds since 2001.
    const json::Json rows = json::Json::parse(readText(recentFile()));
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0]["modifiedAt"], wallClock_.referenceSeconds());
    // An optional value that is not set leaves its key out of the row.
    EXPECT_FALSE(rows[0].contains("thumbnailPath"));

    const std::vector<ProjectMetadata> before = store().recentProjects().value();
    recreateStore();
    store();
    // Runs whatever the new store has queued at its start, so the comparison shows that this work
    // leaves the twenty rows just as the list file gave them.
    dispatcher_.drain();
    EXPECT_EQ(store().recentProjects().value(), before) << "a full list takes no file in again";
}

TEST_F(ProjectStoreTest, ARecentListThatDoesNotDecodeIsLeftAloneAndTheFolderListedInstead) {
    const TimelineProject project = projectNamed("A");
    ASSERT_TRUE(save(project));
    json::Json rows = json::Json::parse(readText(recentFile()));
    rows[0].erase("duration");
    // Three ways to fail: a row without a required key, text that is not JSON, and an object where
    // an array of rows belongs. One bad row is enough to reject the whole list.
    const std::string documents[] = {rows.dump(), "not json", R"({"rows": []})"};
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        writeText(recentFile(), document);
        recreateStore();
        // Listing the folder is queued work, so the rows stay empty until the drain; code that
        // reads the list right after creating a store must expect a later change.
        EXPECT_TRUE(store().recentProjects().value().empty());
        dispatcher_.drain();
        EXPECT_EQ(recentIds(), (std::vector<Uuid>{project.id}));
        // Filling the rows from the folder does not write them back, so the text that failed to
        // decode is still there. The check after the loop shows the same for a list file that is
        // missing: none is created.
        EXPECT_EQ(readText(recentFile()), document);
    }
    fs::remove(recentFile());
    recreateStore();
    store();
    dispatcher_.drain();
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{project.id}));
    EXPECT_FALSE(fs::exists(recentFile()));
}

TEST_F(ProjectStoreTest, OpeningGivesTheRepairedProjectAndChangesNothingElse) {
    TimelineProject project = projectWithEveryRecordKind();
    project.effectSegments.clear();  // so the old project-wide filter becomes a segment
    // A start out of range, so that opening has something to repair: it comes back as 40, as
    // checked below.
    project.pipSegments[0].startTime = 500;
    ASSERT_TRUE(save(project));
    const auto recentBefore = store().recentProjects().value();
    const auto savedAt = store().lastSaveTime().value();
    // Moves the clock on, so that an open which recorded its own time as a save would show in the
    // comparisons at the end.
    wallClock_ = wallClock_ + std::chrono::hours(1);

    const std::optional<TimelineProject> opened = open(project.id);
    ASSERT_TRUE(opened);
    TimelineProject expected = project;
    // The time of the save, not of the open: the clock stood here when the file was written and
    // has moved an hour since.
    expected.modifiedAt = *Instant::parseIso8601("2026-05-01T12:00:00Z");
    // The expected value is built with the same two steps in this order, normalizing first and
    // then repairing, so the repair also covers the segment that comes from the old filter.
    expected.normalizedAfterLoad();
    sanitizeLoadedProject(expected, projectsFolder());
    // That segment is made anew on each load and gets an id of its own, so the id is copied over
    // before whole projects are compared.
    expected.effectSegments[0].id = opened->effectSegments[0].id;
    EXPECT_EQ(*opened, expected);
    EXPECT_EQ(opened->effectSegments[0].filterId, "noir");
    EXPECT_TRUE(opened->captionSegments.empty());
    EXPECT_EQ(opened->pipSegments[0].startTime, 40);
    EXPECT_EQ(logged("📂 Project loaded: "), (std::vector<std::string>{"📂 Project loaded: Every record"}));
    EXPECT_EQ(store().recentProjects().value(), recentBefore);
    EXPECT_EQ(store().lastSaveTime().value(), savedAt);
}

TEST_F(ProjectStoreTest, AMissingOrBrokenFileOpensAsNothing) {
    const Uuid missing = Uuid::random();
    EXPECT_FALSE(open(missing));
    EXPECT_TRUE(fs::is_directory(projectsFolder())) << "a read creates the projects folder";
    // This text is valid JSON, so the failure comes from decoding a field. The log line must name
    // the place, /quality, so that the value at fault can be found.
    writeText(fileOf(missing), R"({"name": "A", "quality": "8K"})");
    EXPECT_FALSE(open(missing));
    ASSERT_EQ(logged("❌ Failed to load project: ").size(), 2u);
    EXPECT_NE(logged("❌ Failed to load project: ")[1].find("/quality"), std::string::npos);
    EXPECT_TRUE(store().recentProjects().value().empty());
}

TEST_F(ProjectStoreTest, OnlyARegularFileWithinTheLimitOpens) {
    const Uuid pipe = Uuid::random(), zeros = Uuid::random(), huge = Uuid::random(), linked = Uuid::random();
    // Neither mkfifo nor create_symlink makes missing parent folders, so the store is brought up
    // first to have the projects folder in place.
    store();
    ASSERT_EQ(::mkfifo(fileOf(pipe).c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so the refusal has to come from the type of the
    // link's target before any attempt to read to the end. The link itself is no ground for
    // refusal, as the last case shows.
    fs::create_symlink("/dev/zero", fileOf(zeros));
    {
        // Sparse: one byte over the limit costs no disk.
        std::ofstream(fileOf(huge)).close();
        fs::resize_file(fileOf(huge), kMaxProjectFileBytes + 1);
    }
    // A link to a regular project file still opens.
    const TimelineProject saved = projectNamed("Linked");
    ASSERT_TRUE(save(saved));
    fs::create_symlink(fileOf(saved.id), fileOf(linked));

    EXPECT_FALSE(open(pipe));  // returns at once instead of waiting for a writer
    EXPECT_FALSE(open(zeros));
    EXPECT_FALSE(open(huge));
    // The failures are logged in the order of the opens: pipe, device, then the file over the
    // limit. The first two must fail for their type and the third for its size.
    const auto failures = logged("❌ Failed to load project: ");
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("not a regular file"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("not a regular file"), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("larger than the limit of 200 MB"), std::string::npos) << failures[2];
    const auto opened = open(linked);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "Linked");
}

TEST_F(ProjectStoreTest, ANameWithControlCharactersCannotForgeALogLine) {
    // The name holds a line feed, a carriage return and an escape character. Written raw, the line
    // feed would let the rest of the name start a log line of its own that looks like a real
    // failure.
    const TimelineProject forged = projectNamed("X\n❌ Failed to load project: forged\r\x1b[2K");
    ASSERT_TRUE(save(forged));
    ASSERT_TRUE(open(forged.id));
    // logged() goes by the start of a line: the saved name still has this mark in its middle, and
    // that does not count. In the lines expected below, each control character has become visible
    // text, such as \x1b for the escape.
    EXPECT_TRUE(logged("❌").empty());
    EXPECT_EQ(logged("💾 Project saved: "),
              std::vector<std::string>{"💾 Project saved: X\\n❌ Failed to load project: forged\\r\\x1b[2K"});
    EXPECT_EQ(logged("📂 Project loaded: "),
              std::vector<std::string>{"📂 Project loaded: X\\n❌ Failed to load project: forged\\r\\x1b[2K"});
}

TEST_F(ProjectStoreTest, AFailedSaveIsReportedAndChangesNothing) {
    const TimelineProject good = projectNamed("Good");
    ASSERT_TRUE(save(good));
    const std::string goodFile = readText(fileOf(good.id));
    TimelineProject broken = good;
    // JSON has no form for NaN, so this project cannot be encoded and the save fails before the
    // existing file is replaced.
    broken.tracks = {{.clips = {TimelineClip{.endTime = std::numeric_limits<double>::quiet_NaN()}}}};
    wallClock_ = wallClock_ + std::chrono::minutes(5);

    const Status outcome = save(broken);
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(store().isSaving().value());
    // The clock is now five minutes past the first save, so the old time here and in the row shows
    // that the failed save recorded nothing.
    EXPECT_EQ(store().lastSaveTime().value(), *Instant::parseIso8601("2026-05-01T12:00:00Z"));
    EXPECT_EQ(readText(fileOf(good.id)), goodFile);
    EXPECT_EQ(store().recentProjects().value()[0].modifiedAt, *Instant::parseIso8601("2026-05-01T12:00:00Z"));
    ASSERT_EQ(logged("❌ Failed to save project: ").size(), 1u);
    // The logged text and the Status handed to the caller carry the same message.
    EXPECT_EQ(logged("❌ Failed to save project: ")[0], "❌ Failed to save project: " + outcome.error().message);
}

TEST_F(ProjectStoreTest, AWriteCutShortBeforeItsRenameLeavesTheOldFile) {
    TimelineProject project = projectNamed("Old");
    ASSERT_TRUE(save(project));
    project.name = "New";
    const std::string text = *encodeProjectDocument(project, DateCoding::iso8601);
    // Runs the atomic write up to the point where the new text has been written and synced, and
    // stops before the rename. The new text then lies in a temporary file, whose path is returned,
    // while the project's own name still leads to the old one.
    const auto temporary = glimra::detail::writeFileAtomicallyUntil(fileOf(project.id), text,
                                                                    glimra::detail::AtomicWriteStep::wroteAndSynced);
    ASSERT_TRUE(temporary);
    fs::remove(*temporary);
    const auto opened = open(project.id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "Old");
}

TEST_F(ProjectStoreTest, OverlappingSavesEachReplaceTheFileInTurn) {
    TimelineProject project = projectNamed("One");
    std::vector<bool> savingWhenDone;
    // Each callback notes isSaving() at the moment it runs. The flag is a plain yes or no and not
    // a count, so it tells nothing about how many saves are still waiting.
    store().saveProject(project, [&](const Status&) { savingWhenDone.push_back(store().isSaving().value()); });
    project.name = "Two";
    store().saveProject(project, [&](const Status&) { savingWhenDone.push_back(store().isSaving().value()); });
    EXPECT_TRUE(store().isSaving().value());
    dispatcher_.drain();
    // The first to end turns the flag false although the other was still running.
    EXPECT_EQ(savingWhenDone, (std::vector<bool>{false, false}));
    // File and row must both end with the save that was asked for last; were the two writes to
    // change places, "One" would be left.
    EXPECT_EQ(open(project.id)->name, "Two");
    EXPECT_EQ(store().recentProjects().value().size(), 1u);
    EXPECT_EQ(store().recentProjects().value()[0].name, "Two");
}

TEST_F(ProjectStoreTest, DeletingRemovesTheFileTheImagesAndTheRow) {
    const TimelineProject project = projectNamed("Doomed");
    const TimelineProject other = projectNamed("Other");
    ASSERT_TRUE(save(project));
    ASSERT_TRUE(save(other));
    // Images lie in a folder named after the project's id. The other project gets one too, to show
    // that the delete stays within its own.
    const fs::path images = projectsFolder() / "Backgrounds" / project.id.string();
    writeText(images / "a.png", "png");
    writeText(images / "b.png", "png");
    writeText(projectsFolder() / "Backgrounds" / other.id.string() / "c.png", "png");

    ASSERT_TRUE(store().deleteProject(project.id));
    EXPECT_FALSE(fs::exists(fileOf(project.id)));
    // The images folder goes as well once its files are removed; the next test shows that it
    // remains when something is left inside.
    EXPECT_FALSE(fs::exists(images));
    EXPECT_TRUE(fs::exists(projectsFolder() / "Backgrounds" / other.id.string() / "c.png"));
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{other.id}));
    // The list on disk is rewritten too, so the deleted row does not return at the next start.
    EXPECT_EQ(json::Json::parse(readText(recentFile())).size(), 1u);
    EXPECT_EQ(logged("🗑️ Project deleted").size(), 1u);
}

TEST_F(ProjectStoreTest, DeletingFollowsNoLinkAndRemovesNothingRecursively) {
    const TimelineProject project = projectNamed("Linked");
    ASSERT_TRUE(save(project));
    const fs::path outside = glimra::testing::makeTempFolder("outside");
    writeText(outside / "keep.png", "png");
    const fs::path images = projectsFolder() / "Backgrounds" / project.id.string();
    writeText(images / "a.png", "png");
    // A subfolder and a link stand beside a plain image. Of the three only the plain file may go:
    // the subfolder is not entered, and the link is neither followed nor removed.
    writeText(images / "nested" / "b.png", "png");
    fs::create_symlink(outside / "keep.png", images / "link.png");

    // The delete still succeeds, though the images folder stays because of what is left in it.
    ASSERT_TRUE(store().deleteProject(project.id));
    EXPECT_FALSE(fs::exists(images / "a.png"));
    EXPECT_TRUE(fs::exists(images / "nested" / "b.png"));
    // is_symlink looks at the link itself, while exists follows it to the target, so both checks
    // are needed to show that link and target survived.
    EXPECT_TRUE(fs::is_symlink(images / "link.png"));
    EXPECT_TRUE(fs::exists(outside / "keep.png"));

    // A backgrounds folder that is itself a link is not entered.
    const TimelineProject second = projectNamed("Second");
    ASSERT_TRUE(save(second));
    fs::create_directory_symlink(outside, projectsFolder() / "Backgrounds" / second.id.string());
    ASSERT_TRUE(store().deleteProject(second.id));
    EXPECT_TRUE(fs::exists(outside / "keep.png"));
}

TEST_F(ProjectStoreTest, AStaleRowCanAlwaysBeDeletedButAFileThatWillNotGoStays) {
    const TimelineProject stale = projectNamed("Stale");
    const TimelineProject stuck = projectNamed("Stuck");
    ASSERT_TRUE(save(stale));
    ASSERT_TRUE(save(stuck));
    fs::remove(fileOf(stale.id));
    // The file is already gone, which counts as deleted. If it were an error, the row could not be
    // removed from the list.
    EXPECT_TRUE(store().deleteProject(stale.id));
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{stuck.id}));

    // A folder with something in it where the file should be cannot be removed.
    fs::remove(fileOf(stuck.id));
    writeText(fileOf(stuck.id) / "inner", "x");
    // A folder that is not empty cannot be removed as a file can, so the delete fails; the row
    // stays, since something still lies under the project's name.
    EXPECT_FALSE(store().deleteProject(stuck.id));
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{stuck.id}));
    EXPECT_EQ(logged("❌ Failed to delete project: ").size(), 1u);
}

TEST_F(ProjectStoreTest, ARecentListThatCannotBeWrittenIsLoggedAndKeptInMemory) {
    ASSERT_TRUE(save(projectNamed("A")));
    fs::remove(recentFile());
    // A folder that takes the name of the list file makes each write of the list fail. Saving
    // project B still succeeds, because its own file is written and its row is added in memory,
    // which gives two rows.
    fs::create_directories(recentFile() / "blocked");
    ASSERT_TRUE(save(projectNamed("B")));
    EXPECT_EQ(store().recentProjects().value().size(), 2u);
    EXPECT_EQ(logged("❌ Failed to save recent projects: ").size(), 1u);
}

// Fractions are cut off, not rounded, so 59.99 gives 0:59. Minutes are not split into hours, so
// 3600 gives 60:00. Lengths stop at twelve hours, 43200 seconds or 720 minutes, which is what 1e9
// shows. Negative, infinite and undefined lengths read as 0:00.
TEST(ProjectMetadataTest, FormattedDurationIsMinutesAndSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {59.99, "0:59"},
        {65.9, "1:05"},
        {3600, "60:00"},
        {43200, "720:00"},
        {1e9, "720:00"},
        {-5, "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ProjectMetadata{.duration = seconds}.formattedDuration(), text);
    }
}

TEST(ProjectMetadataTest, RowsRoundTripAndRequireEveryKeyButTheThumbnail) {
    const ProjectMetadata row{.id = Uuid::random(),
                              .name = "A",
                              .createdAt = *Instant::fromReferenceSeconds(100.5),
                              .modifiedAt = *Instant::fromReferenceSeconds(200),
                              .duration = 12.5,
                              .trackCount = 3,
                              .thumbnailPath = "t.png"};
    const json::Json written = toJson(row);
    // Dates in a row are plain numbers and keep their fraction, here half a second, unlike the ISO
    // 8601 text in a project file.
    EXPECT_EQ(written["createdAt"], 100.5);
    EXPECT_EQ(json::decodeValue<ProjectMetadata>(written), row);
    // Removes one key at a time from a complete row, so each failure can be traced to that key.
    // The decoder is run through json::decode, which turns a failure into a result that can be
    // tested.
    for (const char* key : {"id", "name", "createdAt", "modifiedAt", "duration", "trackCount"}) {
        json::Json missing = written;
        missing.erase(key);
        EXPECT_FALSE(json::decode(missing, json::decodeValue<ProjectMetadata>)) << key;
    }
    json::Json withoutThumbnail = written;
    withoutThumbnail.erase("thumbnailPath");
    EXPECT_FALSE(json::decodeValue<ProjectMetadata>(withoutThumbnail).thumbnailPath);
}

}  // namespace
}  // namespace glimra::model

namespace glimra::model {
namespace {

// The store on the application's dispatcher: the file work runs on a thread of its own and every
// callback comes back on the main thread.
TEST(ProjectManagerThreadsTest, SavesAndOpensAcrossTheFileThread) {
    // The order of these three matters: locals are destroyed last to first, so the store goes
    // before the dispatcher it uses, and the dispatcher before its executor.
    dispatch::RunLoopMainExecutor executor;
    dispatch::RealDispatcher dispatcher{executor};
    ProjectManager store(dispatcher, ProjectFolders(glimra::testing::makeTempFolder("movies")));
    // Without this limit, a callback that never came would keep run() waiting for ever; the test
    // fails after 30 seconds instead.
    dispatch::TimerHandle watchdog = dispatcher.scheduleOnce(std::chrono::seconds(30), dispatcher.mainQueue(), [&] {
        ADD_FAILURE() << "the store did not answer in time";
        executor.quit();
    });

    const TimelineProject project = projectWithEveryRecordKind();
    constexpr int kSaves = 8;
    int saved = 0;
    bool allOnMain = true;
    std::optional<TimelineProject> opened;
    // All eight copies share one id, so they replace one file in turn and leave one row. Only the
    // name differs, and "Save 7" must be the one that remains.
    for (int i = 0; i < kSaves; ++i) {
        TimelineProject copy = project;
        copy.name = "Save " + std::to_string(i);
        store.saveProject(copy, [&](const Status& status) {
            allOnMain = allOnMain && executor.isCurrentThread();
            EXPECT_TRUE(status) << status.error().message;
            // The first seven callbacks stop here. The eighth starts the open, so the read comes
            // after all the writes.
            if (++saved < kSaves)
                return;
            store.openProject(project.id, [&](std::optional<TimelineProject> read) {
                allOnMain = allOnMain && executor.isCurrentThread();
                opened = std::move(read);
                executor.quit();
            });
        });
    }
    // Returns when the open's callback or the watchdog calls quit(). The callbacks hold references
    // to the locals above, which stay alive throughout.
    executor.run();
    EXPECT_TRUE(allOnMain);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "Save 7");
    EXPECT_FALSE(store.isSaving().value());
    EXPECT_EQ(store.recentProjects().value().size(), 1u);
}

}  // namespace
}  // namespace glimra::model

namespace glimra::model {
namespace {

// As the program quits: the saves already asked for are all written, however many wait, and the
// file thread has ended when finishFileWork() returns; a save asked for later is written at once
// and still answers on the main thread.
TEST(ProjectManagerThreadsTest, FinishingTheFileWorkWritesEverySaveAskedForAndEndsTheThread) {
    dispatch::RunLoopMainExecutor executor;
    dispatch::RealDispatcher dispatcher{executor};
    ProjectManager store(dispatcher, ProjectFolders(glimra::testing::makeTempFolder("movies")));
    // The file thread names itself as it starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (glimra::testing::threadsNamed("glimra.project").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The thread must have been seen running; otherwise the later check that it has ended would
    // also pass for one that had not started yet.
    ASSERT_EQ(glimra::testing::threadsNamed("glimra.project").size(), 1u);

    std::vector<Uuid> ids;
    for (int i = 0; i < 12; ++i) {
        TimelineProject project = projectWithEveryRecordKind();
        // The fixture project is given a new id each time, so the twelve saves make twelve files
        // and a lost one cannot be hidden by another.
        project.id = Uuid::random();
        ids.push_back(project.id);
        store.saveProject(project);
    }
    // The run loop has not been run up to this point, so the writing cannot depend on the main
    // thread handling callbacks.
    store.finishFileWork();
    EXPECT_TRUE(glimra::testing::threadsNamed("glimra.project").empty()) << "the file thread outlived the quit";
    for (const Uuid& id : ids)
        EXPECT_TRUE(fs::is_regular_file(store.folders().projectFile(id))) << "a save asked for was lost";

    TimelineProject later = projectNamed("After");
    std::optional<Status> answer;
    store.saveProject(later, [&](const Status& status) { answer = status; });
    // The file is there as soon as saveProject returns, but the answer still goes through the
    // executor's queue and arrives with runPending() below.
    EXPECT_TRUE(fs::is_regular_file(store.folders().projectFile(later.id)));
    executor.runPending();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    // A second call, with the thread already gone, has to return as well.
    store.finishFileWork();
}

}  // namespace
}  // namespace glimra::model
