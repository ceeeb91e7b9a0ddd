// A project file that changed since the store last read or wrote it is never replaced unseen: two
// real stores on one real file (two copies of the program), a file written from outside between a
// read and a save, and the saves that no window can ask about (the autosave's last value at quit,
// the save as the editor goes).
#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "Glimra/model/project_file_io.h"
#include "Glimra/model/project_manager.h"
#include "tests/model/project_store_fixture.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProjectStoreTest;
using testing::readText;
using testing::writeText;

class ProjectSaveConflictTest : public ProjectStoreTest {
protected:
    // A second copy of the program: a store of its own on the same folders.
    ProjectManager& otherCopy() {
        if (!other_)
            other_ =
                std::make_unique<ProjectManager>(dispatcher_, ProjectFolders(movies_), [this] { return wallClock_; });
        return *other_;
    }
    void TearDown() override { other_.reset(); }

    Status saveIn(ProjectManager& store, const TimelineProject& project, SaveOrigin origin = SaveOrigin::user) {
        std::optional<Status> outcome;
        store.saveProject(
            project, [&](const Status& status) { outcome = status; }, origin);
        dispatcher_.drain();
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(Status(Error{"the save never finished"}));
    }
    Result<TimelineProject> openIn(ProjectManager& store, const Uuid& id) {
        std::optional<Result<TimelineProject>> read;
        store.openProjectWithReason(id, [&](Result<TimelineProject> project) { read = std::move(project); });
        dispatcher_.drain();
        return read.value_or(Result<TimelineProject>(Error{"the read never finished"}));
    }
    // The project with one more marker, as a split or a marker adds to it.
    static TimelineProject withMarker(TimelineProject project, const std::string& label) {
        Marker marker;
        marker.label = label;
        marker.time = static_cast<double>(project.markers.size());
        project.markers.push_back(marker);
        return project;
    }
    // The labels of the markers in the project's file.
    std::vector<std::string> markersOnDisk(const Uuid& id) const {
        std::vector<std::string> labels;
        const Result<TimelineProject> stored = ProjectFileIO::read(fileOf(id));
        EXPECT_TRUE(stored) << stored.error().message;
        if (stored)
            for (const Marker& marker : stored->markers)
                labels.push_back(marker.label);
        return labels;
    }
    // Writes the project as another program would, in place.
    void writeFromOutside(const TimelineProject& project) {
        writeText(fileOf(project.id), encodeProjectDocument(project, DateCoding::iso8601).value());
    }

    TimelineProject project_ = TimelineProject::makeNew("Talk");
    std::unique_ptr<ProjectManager> other_;
};

// A splits and saves, then B splits and saves: B is refused and told, the file keeps A's edit, and
// B's window shows nothing saved. Once B's user chooses to replace, B's edit is written, and then A
// in turn is refused.
TEST_F(ProjectSaveConflictTest, TwoCopiesOnOneFileTheSecondSaveIsRefusedAndTheFileKeepsTheFirst) {
    ASSERT_TRUE(save(project_));
    ASSERT_TRUE(openIn(otherCopy(), project_.id));

    const TimelineProject inA = withMarker(project_, "A's split");
    const TimelineProject inB = withMarker(project_, "B's split");
    ASSERT_TRUE(save(inA));
    const Status refused = saveIn(otherCopy(), inB);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isChangedElsewhere(refused.error())) << refused.error().message;
    EXPECT_EQ(markersOnDisk(project_.id), std::vector<std::string>{"A's split"});

    const auto conflict = otherCopy().saveConflictOf(project_.id);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->projectName, "Talk");
    EXPECT_EQ(conflict->file, fileOf(project_.id));
    EXPECT_EQ(conflict->occurrence, 1u);
    EXPECT_FALSE(otherCopy().lastSaveTimeOf(project_.id)) << "B would say \"Saved\"";
    EXPECT_FALSE(otherCopy().isSaving().value());
    EXPECT_FALSE(otherCopy().saveFailureOf(project_.id)) << "a refusal is no failure to write";
    EXPECT_FALSE(store().saveConflictOf(project_.id));

    // Saving again asks again; replacing, chosen by the user, writes.
    ASSERT_FALSE(saveIn(otherCopy(), inB));
    EXPECT_EQ(otherCopy().saveConflictOf(project_.id)->occurrence, 2u);
    otherCopy().acceptProjectFileAsSeen(project_.id);
    ASSERT_TRUE(saveIn(otherCopy(), inB));
    EXPECT_FALSE(otherCopy().saveConflictOf(project_.id));
    EXPECT_EQ(markersOnDisk(project_.id), std::vector<std::string>{"B's split"});

    ASSERT_FALSE(save(withMarker(inA, "A again")));
    EXPECT_TRUE(store().saveConflictOf(project_.id));
    EXPECT_EQ(markersOnDisk(project_.id), std::vector<std::string>{"B's split"});

    // A reload makes the file's version the one A last read: its next save replaces it.
    ASSERT_TRUE(openIn(store(), project_.id));
    ASSERT_TRUE(save(withMarker(inB, "A after reload")));
    EXPECT_EQ(markersOnDisk(project_.id), (std::vector<std::string>{"B's split", "A after reload"}));
}

enum class Outside {
    markerInPlaceSameTime,  // a marker written in place, the modification time set back
    replacedByRename,       // a sync tool puts its version in place
    removed,                // moved away
    sameBytesRewritten,     // rewritten as it was: a touch, a sync tool's copy of the same
    nothing,
};

struct OutsideCase {
    const char* name;
    Outside outside;
    bool refused;
};

const OutsideCase kOutside[] = {
    {"a marker written in place within the same second", Outside::markerInPlaceSameTime, true},
    {"another version renamed into place", Outside::replacedByRename, true},
    {"the file moved away, which the save makes anew", Outside::removed, false},
    {"the same bytes written again", Outside::sameBytesRewritten, false},
    {"nothing", Outside::nothing, false},
};

// A file written from outside between the window's read and its save: a change of the bytes is
// refused, however the write kept the file's size and time; bytes written again as they were, or a
// file moved away (nothing is replaced), are not.
TEST_F(ProjectSaveConflictTest, AFileWrittenFromOutsideBetweenTheReadAndTheSaveIsNotReplaced) {
    for (const OutsideCase& c : kOutside) {
        SCOPED_TRACE(c.name);
        TimelineProject project = TimelineProject::makeNew("Talk");
        project.markers.push_back(Marker{.label = "one"});
        // Written by another copy, read here as the window opens it.
        ASSERT_TRUE(saveIn(otherCopy(), project));
        const Result<TimelineProject> opened = openIn(store(), project.id);
        ASSERT_TRUE(opened);
        const fs::path file = fileOf(project.id);
        const std::string before = readText(file);
        const fs::file_time_type writtenAt = fs::last_write_time(file);

        std::string outsideText;
        switch (c.outside) {
            case Outside::markerInPlaceSameTime: {
                // The same length: only the marker's label differs.
                outsideText = before;
                const size_t at = outsideText.find("\"one\"");
                ASSERT_NE(at, std::string::npos);
                outsideText.replace(at, 5, "\"two\"");
                writeText(file, outsideText);
                fs::last_write_time(file, writtenAt);
                break;
            }
            case Outside::replacedByRename: {
                outsideText = encodeProjectDocument(withMarker(*opened, "synced"), DateCoding::iso8601).value();
                writeText(movies_ / "synced.tmp", outsideText);
                fs::rename(movies_ / "synced.tmp", file);
                break;
            }
            case Outside::removed:
                fs::rename(file, movies_ / "away.glimra");
                break;
            case Outside::sameBytesRewritten:
                fs::remove(file);
                writeText(file, before);
                break;
            case Outside::nothing:
                break;
        }

        const Status saved = save(withMarker(*opened, "mine"));
        EXPECT_EQ(!saved, c.refused) << (saved ? "" : saved.error().message);
        EXPECT_EQ(store().saveConflictOf(project.id).has_value(), c.refused);
        if (!c.refused) {
            EXPECT_EQ(markersOnDisk(project.id), (std::vector<std::string>{"one", "mine"}));
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_TRUE(isChangedElsewhere(saved.error()));
        EXPECT_EQ(readText(file), outsideText) << "the file written from outside was replaced";
        for (const std::string& name : projectFolderNames())
            EXPECT_FALSE(name.starts_with(".")) << "a temporary file stayed behind: " << name;
        store().settleSaveConflict(project.id);
    }
}

enum class Way { autosaveAtQuit, editorLeaving };

struct QuitCase {
    const char* name;
    Way way;
};

const QuitCase kQuits[] = {{"the autosave's last value at quit", Way::autosaveAtQuit},
                           {"the save as the editor goes", Way::editorLeaving}};

// Where no window is left to ask, the file written elsewhere stays, and this version is kept beside
// it as a project of its own, listed first, with a log line that says where.
TEST_F(ProjectSaveConflictTest, WithNoWindowToAskTheFileStaysAndThisVersionIsKeptBesideIt) {
    for (const QuitCase& c : kQuits) {
        SCOPED_TRACE(c.name);
        TimelineProject project = TimelineProject::makeNew("Talk");
        ASSERT_TRUE(save(project));
        dispatch::Published<TimelineProject> editor{project, dispatch::mainThreadCheck(dispatcher_)};
        store().enableAutoSave(editor);
        const TimelineProject mine = withMarker(project, "mine");
        editor.set(mine);
        const TimelineProject theirs = withMarker(project, "theirs");
        writeFromOutside(theirs);

        const size_t linesBefore = logged("💾 ").size();
        const Status outcome =
            c.way == Way::autosaveAtQuit ? store().stopAutoSave() : saveIn(store(), mine, SaveOrigin::leaving);
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(markersOnDisk(project.id), std::vector<std::string>{"theirs"});
        EXPECT_FALSE(store().saveConflictOf(project.id)) << "nobody is left to ask";

        const ProjectMetadata kept = store().recentProjects().value().front();
        EXPECT_NE(kept.id, project.id);
        EXPECT_EQ(kept.name, "Talk (Copy)");
        EXPECT_EQ(markersOnDisk(kept.id), std::vector<std::string>{"mine"});
        const std::vector<std::string> lines = logged("💾 ");
        ASSERT_EQ(lines.size(), linesBefore + 1);
        EXPECT_NE(lines.back().find(fileOf(kept.id).string()), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find(fileOf(project.id).string()), std::string::npos) << lines.back();
        (void)store().stopAutoSave();
    }
}

// The autosave is refused as the user's save is, and told once however often the timer tries.
TEST_F(ProjectSaveConflictTest, TheAutosaveIsRefusedAndToldOnce) {
    ASSERT_TRUE(save(project_));
    dispatch::Published<TimelineProject> editor{project_, dispatch::mainThreadCheck(dispatcher_)};
    store().enableAutoSave(editor);
    writeFromOutside(withMarker(project_, "theirs"));

    editor.set(withMarker(project_, "mine"));
    dispatcher_.advance(35s);
    ASSERT_TRUE(store().saveConflictOf(project_.id));
    EXPECT_EQ(store().saveConflictOf(project_.id)->occurrence, 1u);
    editor.set(withMarker(withMarker(project_, "mine"), "more"));
    dispatcher_.advance(35s);
    EXPECT_EQ(store().saveConflictOf(project_.id)->occurrence, 1u) << "the timer's refusal was told again";
    EXPECT_EQ(markersOnDisk(project_.id), std::vector<std::string>{"theirs"});
    EXPECT_EQ(logged("💾 Project saved: ").size(), 1u) << "only the first save wrote";
    (void)store().stopAutoSave();
}

}  // namespace
}  // namespace glimra::model
