// The session's project against what the user does with it meanwhile, through the application's
// window on the real recording engine: the project renamed and given a filter in a second editor
// (left open, or replaced by another project) before the session ends with Done or with each
// answer of the quit question; a "project.json" in the current project's folder; and a project
// opened and left as it was. Each row reads back what the store holds, which take files exist and
// that nothing the user changed is lost.
#include <algorithm>
#include <chrono>

#include "Glimra/app/takes_section.h"
#include "Glimra/model/model_json.h"
#include "tests/app/recorder_app_fixture.h"

namespace glimra::app::testing {
namespace {

// How the session ends once its project was changed in another editor and a take recorded since.
enum class End { done, addAndQuit, quitAndKeep, cancel };
// Where the other editor is when the session ends: still loaded (closed back to the recorder), or
// replaced by a third project.
enum class Other { stillLoaded, replaced };

struct ChangedRow {
    End end;
    Other other;
};

std::string nameOf(const ChangedRow& row) {
    static const char* ends[] = {"Done", "AddAndQuit", "QuitAndKeep", "Cancel"};
    static const char* others[] = {"EditorStillLoaded", "EditorReplaced"};
    return std::string(ends[static_cast<int>(row.end)]) + others[static_cast<int>(row.other)];
}

std::vector<ChangedRow> changedRows() {
    std::vector<ChangedRow> rows;
    for (const End end : {End::done, End::addAndQuit, End::quitAndKeep, End::cancel})
        for (const Other other : {Other::stillLoaded, Other::replaced})
            rows.push_back({end, other});
    return rows;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SessionProjectTest : public RecorderAppFixture {
protected:
    void pressDone() {
        widget().recorderScreen()->takesSection()->doneButton()->click();
        ASSERT_TRUE(live([this] { return content().isEditorMode() && !recorder->isRecordingSessionActive().value(); }))
            << "Done did not end the session";
    }
    size_t clipsOf(const model::TimelineProject& project) const {
        return project.tracks.empty() ? 0 : project.tracks.front().clips.size();
    }
    // A current project "Demo" whose folder holds `project` as "project.json", as another tool
    // writes it; the file.
    fs::path placeProjectFile(const model::TimelineProject& project) {
        if (!settings->currentProject().value())
            settings->createProject("Demo");
        const std::optional<fs::path> folder = content().currentProjectFolder();
        EXPECT_TRUE(folder);
        fs::create_directories(folder.value());
        const fs::path file = *folder / "project.json";
        std::ofstream(file) << *model::encodeProjectDocument(project, model::DateCoding::referenceSeconds);
        return file;
    }
    // A project as another tool writes it: "From disk", with a vignette over its first two seconds.
    static model::TimelineProject projectOfAnotherTool() {
        model::TimelineProject project = model::TimelineProject::makeNew("From disk");
        project.effectSegments.push_back(
            model::EffectSegment{.effectType = model::EffectType::vignette, .startTime = 0, .endTime = 2});
        return project;
    }
    // Ends the session with Done, or with Ctrl+Q answered "Make Project and Quit".
    void endSession(bool quitting) {
        if (!quitting) {
            pressDone();
            return;
        }
        pressCtrlQ();
        ASSERT_TRUE(live([this] { return question() != nullptr; }, 10s)) << "the window did not ask";
        answer("Make Project and Quit");
        ASSERT_TRUE(windowClosed()) << "the window did not end";
    }
    // Renames the loaded editor's project and gives it a filter over its first second.
    void changeProject(const std::string& name) {
        const auto changed = editor();
        changed->renameProject(name);
        changed->changeProjectWithoutUndo([](model::TimelineProject& project) {
            model::EffectSegment filter;
            filter.effectType = model::EffectType::filter;
            filter.startTime = 0;
            filter.endTime = 1;
            filter.filterId = "matrixGreen";
            project.effectSegments.push_back(filter);
        });
    }
    static bool hasFilter(const model::TimelineProject& project) {
        return std::any_of(project.effectSegments.begin(), project.effectSegments.end(),
                           [](const model::EffectSegment& effect) { return effect.filterId == "matrixGreen"; });
    }
};

class SessionProjectChangedElsewhereTest : public SessionProjectTest,
                                           public ::testing::WithParamInterface<ChangedRow> {};

TEST_P(SessionProjectChangedElsewhereTest, TheUsersVersionKeepsItsChangesAndGetsTheSessionsTakes) {
    const ChangedRow row = GetParam();
    const model::TimelineProject third = savedProject("Third");

    // The session's project, written as Timeline made it.
    recordTake();
    pressTimeline();
    const Uuid id = editor()->currentProject().id;
    closeEditorScreen();
    const std::optional<model::TimelineProject> written = storedProject(id);
    ASSERT_TRUE(written) << "closing the session's editor did not write it";
    EXPECT_EQ(written->name, "Untitled");

    // Changed in a second editor: renamed, and a filter over its first second.
    openRecent(id);
    changeProject("Edited by me");
    closeEditorScreen();
    if (row.other == Other::replaced) {
        openRecent(third.id);
        closeEditorScreen();
    }
    ASSERT_EQ(storedProject(id)->name, "Edited by me");

    recordTake();
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 2u);
    switch (row.end) {
        case End::done:
            pressDone();
            EXPECT_EQ(editor()->currentProject().id, id);
            EXPECT_EQ(editor()->currentProject().name, "Edited by me");
            EXPECT_EQ(clipsOf(editor()->currentProject()), 2u);
            // On disk once the editor shows, not at the autosave's next tick.
            EXPECT_TRUE(live([&] { return projectsHolding(files[1]) == std::vector<Uuid>{id}; }, 10s))
                << "the session's project was not written after Done";
            break;
        case End::addAndQuit:
        case End::quitAndKeep:
        case End::cancel:
            pressCtrlQ();
            ASSERT_TRUE(live([this] { return question() != nullptr; }, 10s)) << "the window did not ask";
            EXPECT_EQ(question()->text(), "1 clip is not in a project yet.");
            EXPECT_TRUE(question()->informativeText().contains("\u201CEdited by me\u201D"))
                << question()->informativeText().toStdString();
            answer(row.end == End::addAndQuit    ? "Add to Project and Quit"
                   : row.end == End::quitAndKeep ? "Quit and Keep Clips"
                                                 : "Cancel");
            if (row.end == End::cancel) {
                waitABit(300ms);
                EXPECT_TRUE(window().isVisible());
            } else {
                ASSERT_TRUE(windowClosed()) << "the window did not end";
            }
            break;
    }

    // The user's version, with the session's takes where the answer put them.
    const std::optional<model::TimelineProject> stored = storedProject(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Edited by me");
    EXPECT_EQ(stored->createdAt, written->createdAt);
    ASSERT_EQ(stored->effectSegments.size(), 1u) << "the user's filter is gone";
    EXPECT_EQ(stored->effectSegments.front().filterId, "matrixGreen");
    const bool added = row.end == End::done || row.end == End::addAndQuit;
    EXPECT_EQ(clipsOf(*stored), added ? 2u : 1u);
    EXPECT_EQ(projectsHolding(files[0]), std::vector<Uuid>{id});
    EXPECT_EQ(projectsHolding(files[1]), added ? std::vector<Uuid>{id} : std::vector<Uuid>{});
    for (const fs::path& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(storedProject(third.id)->name, "Third");
}

INSTANTIATE_TEST_SUITE_P(Table, SessionProjectChangedElsewhereTest, ::testing::ValuesIn(changedRows()),
                         [](const auto& info) { return nameOf(info.param); });

// A "project.json" in the current project's folder opens in place of a new project, with the
// session's take added; the file itself is left as it is.
class ProjectFileInFolderTest : public SessionProjectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProjectFileInFolderTest, TheTakeIsInTheProjectThatOpens) {
    const bool quitting = GetParam();
    const model::TimelineProject fromDisk = projectOfAnotherTool();
    const fs::path file = placeProjectFile(fromDisk);
    const std::string bytes = readBytes(file);

    recordTake();
    const std::vector<fs::path> files = takeFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(endSession(quitting));
    if (!quitting) {
        EXPECT_EQ(editor()->currentProject().id, fromDisk.id);
        EXPECT_EQ(clipsOf(editor()->currentProject()), 1u) << "the editor does not show the take";
        EXPECT_TRUE(live([&] { return projectsHolding(files[0]) == std::vector<Uuid>{fromDisk.id}; }, 10s));
        // Nothing to ask at quit: the take is in the project.
        pressCtrlQ();
        ASSERT_TRUE(live([this] { return question() || !window().isVisible(); }, 10s));
        EXPECT_FALSE(question());
        ASSERT_TRUE(windowClosed());
    }

    const std::optional<model::TimelineProject> stored = storedProject(fromDisk.id);
    ASSERT_TRUE(stored) << "the project that opened was not written";
    EXPECT_EQ(stored->name, "From disk");
    EXPECT_EQ(stored->effectSegments.size(), 1u);
    EXPECT_EQ(clipsOf(*stored), 1u);
    EXPECT_EQ(projectsHolding(files[0]), std::vector<Uuid>{fromDisk.id});
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_EQ(readBytes(file), bytes) << "project.json was written";
}

INSTANTIATE_TEST_SUITE_P(Ends, ProjectFileInFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MakeProjectAndQuit" : "Done"; });

// The same "project.json" over two sessions, each ended with Done or with "Make Project and Quit"
// (and the program started again): the file is read into the store at the first; then the user
// renames the project and gives it a filter, and edits the file by hand. The second session's take
// goes into the project as the store holds it, the first's stays there, and the file's text
// replaces nothing.
class ProjectFileOverSessionsTest : public SessionProjectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProjectFileOverSessionsTest, TheStoredProjectKeepsTheUsersChangesAndGetsTheLaterTake) {
    const bool quitting = GetParam();
    model::TimelineProject fromDisk = projectOfAnotherTool();
    const fs::path file = placeProjectFile(fromDisk);
    const Uuid id = fromDisk.id;

    // Session 1: the file's project, with take A, goes into the store.
    recordTake();
    ASSERT_EQ(takeFiles().size(), 1u);
    const fs::path takeA = takeFiles().front();
    ASSERT_NO_FATAL_FAILURE(endSession(quitting));
    ASSERT_TRUE(live([&] { return projectsHolding(takeA) == std::vector<Uuid>{id}; }, 10s))
        << "the first session's project was not written";
    if (quitting) {
        ASSERT_NO_FATAL_FAILURE(restart());
        openRecent(id);
    }
    ASSERT_EQ(editor()->currentProject().id, id);
    EXPECT_EQ(editor()->currentProject().name, "From disk");

    // The user's changes, in the store; and the file edited by hand.
    changeProject("Mine");
    closeEditorScreen();
    ASSERT_EQ(storedProject(id)->name, "Mine");
    fromDisk.name = "Edited by hand";
    placeProjectFile(fromDisk);
    const std::string bytes = readBytes(file);

    // Session 2: take B.
    recordTake();
    ASSERT_EQ(takeFiles().size(), 1u);
    const fs::path takeB = takeFiles().front();
    ASSERT_NE(takeB, takeA);
    ASSERT_NO_FATAL_FAILURE(endSession(quitting));
    if (!quitting) {
        EXPECT_EQ(editor()->currentProject().id, id);
        EXPECT_EQ(editor()->currentProject().name, "Mine");
        EXPECT_EQ(clipsOf(editor()->currentProject()), 2u) << "the editor does not show both takes";
    }
    EXPECT_TRUE(live([&] { return projectsHolding(takeB) == std::vector<Uuid>{id}; }, 10s))
        << "the second session's take is not in the project";

    const std::optional<model::TimelineProject> stored = storedProject(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Mine");
    EXPECT_TRUE(hasFilter(*stored)) << "the user's filter is gone";
    EXPECT_EQ(stored->effectSegments.size(), 2u);
    EXPECT_EQ(clipsOf(*stored), 2u);
    EXPECT_EQ(projectsHolding(takeA), std::vector<Uuid>{id}) << "take A left the project";
    EXPECT_EQ(store->recentProjects().value().size(), 1u) << "a second project was made";
    for (const fs::path& take : {takeA, takeB})
        EXPECT_TRUE(fs::exists(take)) << take;
    EXPECT_EQ(readBytes(file), bytes) << "project.json was written";
}

INSTANTIATE_TEST_SUITE_P(Ends, ProjectFileOverSessionsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MakeProjectAndQuit" : "Done"; });

// A project folder whose "project.json" was read into the store, copied as a template for another
// recording project: sessions in the copy go into a project of its own, made from the copy's file
// (also when the program started again in between), and the original's stored project, its takes
// and both files stay as they were.
class CopiedProjectFolderTest : public SessionProjectTest, public ::testing::WithParamInterface<bool> {
protected:
    // A take in the current project's folder, the session ended as the row says; back at the
    // recorder, the program started again when it quit.
    fs::path recordSession(bool quitting) {
        recordTake();
        EXPECT_EQ(takeFiles().size(), 1u);
        const fs::path take = takeFiles().front();
        endSession(quitting);
        EXPECT_TRUE(live([&] { return projectsHolding(take).size() == 1; }, 10s)) << "the take is in no project";
        if (quitting)
            restart();
        else
            closeEditorScreen();
        return take;
    }
};

TEST_P(CopiedProjectFolderTest, TheCopysSessionsGoIntoAProjectOfItsOwn) {
    const bool quitting = GetParam();
    const model::TimelineProject fromDisk = projectOfAnotherTool();
    const fs::path original = placeProjectFile(fromDisk).parent_path();
    const fs::path takeA = recordSession(quitting);
    ASSERT_EQ(projectsHolding(takeA), std::vector<Uuid>{fromDisk.id});
    const std::string storedOriginal = readBytes(store->folders().projectFile(fromDisk.id));

    settings->createProject("Demo copy");
    const fs::path copy = content().currentProjectFolder().value();
    ASSERT_NE(copy, original);
    fs::copy(original, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string copiedFile = readBytes(copy / "project.json");
    ASSERT_EQ(copiedFile, readBytes(original / "project.json"));

    const fs::path takeB = recordSession(quitting);
    const std::vector<Uuid> holdingB = projectsHolding(takeB);
    ASSERT_EQ(holdingB.size(), 1u);
    const Uuid copyId = holdingB.front();
    EXPECT_NE(copyId, fromDisk.id) << "the copy's take went into the original's project";
    const fs::path takeC = recordSession(quitting);

    const std::optional<model::TimelineProject> ofCopy = storedProject(copyId);
    ASSERT_TRUE(ofCopy);
    EXPECT_EQ(ofCopy->name, "From disk");
    EXPECT_EQ(ofCopy->effectSegments.size(), 1u) << "the copy's file was not read";
    EXPECT_EQ(clipsOf(*ofCopy), 2u);
    EXPECT_EQ(projectsHolding(takeC), std::vector<Uuid>{copyId}) << "a later session in the copy made another project";
    EXPECT_EQ(projectsHolding(takeA), std::vector<Uuid>{fromDisk.id});
    EXPECT_EQ(readBytes(store->folders().projectFile(fromDisk.id)), storedOriginal) << "the original was written";
    EXPECT_EQ(store->recentProjects().value().size(), 2u);
    EXPECT_EQ(readBytes(copy / "project.json"), copiedFile) << "the copy's project.json was written";
}

INSTANTIATE_TEST_SUITE_P(Ends, CopiedProjectFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MakeProjectAndQuit" : "Done"; });

// A project of an earlier run, opened and left as it was: quitting from its editor, or from the
// recorder after closing it, leaves its file's bytes and date as they were.
class UnchangedProjectTest : public SessionProjectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnchangedProjectTest, QuittingKeepsItsFileAndDate) {
    const bool closedFirst = GetParam();
    const model::TimelineProject older = savedProject("Older");
    const fs::path file = store->folders().projectFile(older.id);
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, dayAgo);
    const std::string bytes = readBytes(file);

    openRecent(older.id);
    // Past the autosave's quiet time, after which a change would be waiting to be written.
    waitABit(std::chrono::duration_cast<std::chrono::milliseconds>(model::ProjectManager::kAutoSaveQuietTime) + 500ms);
    if (closedFirst)
        closeEditorScreen();
    pressCtrlQ();
    ASSERT_TRUE(windowClosed()) << "the window did not end";
    application.reset();

    EXPECT_EQ(readBytes(file), bytes) << "the unchanged project was written again";
    EXPECT_EQ(fs::last_write_time(file), dayAgo) << "the unchanged project's date moved";
}

INSTANTIATE_TEST_SUITE_P(Ways, UnchangedProjectTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FromTheRecorder" : "FromTheEditor"; });

}  // namespace
}  // namespace glimra::app::testing
