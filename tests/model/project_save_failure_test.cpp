// Saves that cannot be written and project files that cannot be read, through the real store on a
// file system of the test's own: a read-only disk and a full one.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "Glimra/model/project_manager.h"
#include "tests/model/project_store_fixture.h"
#include "tests/support/mounted_folder.h"

namespace glimra::model {
namespace {

using namespace std::chrono_literals;
using ::glimra::testing::DiskFault;
using ::glimra::testing::MountedFolder;
using testing::ProjectStoreTest;
using testing::readText;
using testing::writeText;

// A fault and the exact sentence the store must give for it; the parameterised tests run once with
// each.
struct DiskCase {
    DiskFault fault;
    const char* reason;
};

const DiskCase kDisks[] = {{DiskFault::readOnly, "The disk is read-only."}, {DiskFault::full, "The disk is full."}};

// The projects folder is a mounted file system, so a fault hits the store's files and not the rest
// of the temporary folder. TearDown drops the mount before the base destructor destroys the store.
class ProjectSaveFailureTest : public ProjectStoreTest, public ::testing::WithParamInterface<DiskCase> {
protected:
    // Runs before a test first calls store(), so the store starts on the mounted folder. Where no
    // mount can be made the body is skipped, but TearDown still runs, with mount_ null.
    void SetUp() override {
        std::string why;
        mount_ = MountedFolder::make(projectsFolder(), 256 * 1024, why);
        if (!mount_)
            GTEST_SKIP() << why;
    }
    void TearDown() override { mount_.reset(); }

    // A failed assertion returns from this helper only; the test body goes on with its next line.
    void breakDisk() { ASSERT_TRUE(mount_->fail(GetParam().fault)); }
    void mendDisk() { ASSERT_TRUE(mount_->mend(GetParam().fault)); }
    // Reads the file itself, not the store's view of it. A missing file and an empty one both give
    // an empty name.
    std::string savedName(const Uuid& id) {
        const auto text = readText(fileOf(id));
        return text.empty() ? "" : json::Json::parse(text)["name"].get<std::string>();
    }
    // The copy keeps the id of project_, so every save of it goes to the same file and only the
    // name tells the versions apart.
    TimelineProject named(std::string name) const {
        TimelineProject copy = project_;
        copy.name = std::move(name);
        return copy;
    }
    // The occurrence of the current failure, or 0 when there is none.
    uint64_t told() { return store().saveFailure().value() ? store().saveFailure().value()->occurrence : 0; }

    TimelineProject project_ = TimelineProject::makeNew("Talk");
    std::unique_ptr<MountedFolder> mount_;
};

TEST_P(ProjectSaveFailureTest, AFailedSaveIsToldWithTheFolderAndTheReasonAndTheFileStaysWhole) {
    ASSERT_TRUE(save(named("Before")));
    breakDisk();
    const Status failed = save(named("After"));
    ASSERT_FALSE(failed);
    const auto& failure = store().saveFailure().value();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->projectId, project_.id);
    EXPECT_EQ(failure->projectName, "After");
    EXPECT_EQ(failure->folder, projectsFolder());
    EXPECT_EQ(failure->reason, GetParam().reason) << failed.error().message;
    EXPECT_EQ(failure->occurrence, 1u);
    EXPECT_TRUE(store().saveFailureOf(project_.id));
    // The failure belongs to one project: another id has none.
    EXPECT_FALSE(store().saveFailureOf(Uuid::random()));
    EXPECT_FALSE(store().isSaving().value());
    EXPECT_EQ(savedName(project_.id), "Before") << "the earlier file was damaged";
    EXPECT_EQ(logged("❌ Failed to save project: ").size(), 1u);

    // The user's save is told each time it fails; the store keeps no temporary file behind.
    ASSERT_FALSE(save(named("Again")));
    EXPECT_EQ(told(), 2u);
    mendDisk();
    // The exact list catches a leftover of either failed save. An id starts with a hex digit,
    // which sorts before the "r" of the recent list in upper or lower case, so the order is fixed.
    EXPECT_EQ(projectFolderNames(),
              (std::vector<std::string>{project_.id.string() + ".glimra", "recent_projects.json"}));
    ASSERT_TRUE(save(named("Mended")));
    EXPECT_FALSE(store().saveFailure().value()) << "a success ends the failure";
    EXPECT_EQ(savedName(project_.id), "Mended");
}

TEST_P(ProjectSaveFailureTest, TheAutosaveTellsAFailureOnceAndTriesAgainAfterTheNextChange) {
    dispatch::Published<TimelineProject> editor{project_, dispatch::mainThreadCheck(dispatcher_)};
    store().enableAutoSave(editor);
    editor.set(named("Talk again"));
    // advanceTo takes a time since the start, not a step. This first write, on a working disk,
    // shows that the autosave runs before the fault comes in.
    dispatcher_.advanceTo(30s);
    ASSERT_EQ(savedName(project_.id), "Talk again");
    breakDisk();

    editor.set(named("Edited"));
    dispatcher_.advanceTo(60s);
    ASSERT_TRUE(store().saveFailure().value());
    EXPECT_EQ(told(), 1u);
    EXPECT_EQ(store().saveFailure().value()->reason, GetParam().reason);
    // Further edits fail the same way: written again at each tick, told no more.
    editor.set(named("Edited more"));
    dispatcher_.advanceTo(90s);
    editor.set(named("Edited most"));
    dispatcher_.advanceTo(120s);
    // The ticks at 60, 90 and 120 seconds each tried one new value and failed: three log lines,
    // while the occurrence stays at 1.
    EXPECT_EQ(logged("❌ Failed to save project: ").size(), 3u);
    EXPECT_EQ(told(), 1u) << "the same failure was told at every tick";
    // A value whose write failed no longer counts as unwritten, though the file still holds "Talk
    // again". That is why a new value is set after the disk is mended.
    EXPECT_FALSE(store().hasUnwrittenChanges());

    // Once the disk takes writes again, the next change is written and the failure ends.
    mendDisk();
    editor.set(named("Saved at last"));
    dispatcher_.advanceTo(150s);
    EXPECT_EQ(savedName(project_.id), "Saved at last");
    EXPECT_FALSE(store().saveFailure().value());
}

TEST_P(ProjectSaveFailureTest, TheLastWriteAtQuitReportsItsFailure) {
    dispatch::Published<TimelineProject> editor{project_, dispatch::mainThreadCheck(dispatcher_)};
    store().enableAutoSave(editor);
    breakDisk();
    editor.set(named("Unsaved"));
    // The clock has not moved, so no tick has tried this value; the write made by stopAutoSave is
    // the first to meet the fault.
    EXPECT_TRUE(store().hasUnwrittenChanges());
    const Status last = store().stopAutoSave();
    ASSERT_FALSE(last);
    EXPECT_EQ(store().saveFailure().value()->reason, GetParam().reason);
}

// GoogleTest needs a different name for each parameter. A third fault would also come out as
// "ReadOnly" and clash, so it needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Disks, ProjectSaveFailureTest, ::testing::ValuesIn(kDisks), [](const auto& info) {
    return std::string(info.param.fault == DiskFault::full ? "Full" : "ReadOnly");
});

// A copy of the project in a folder the user chose is a whole project file that opens again.
TEST_F(ProjectStoreTest, ACopyElsewhereOpensAsTheProject) {
    TimelineProject project = TimelineProject::makeNew("Copied");
    const std::filesystem::path copy = movies_ / "Elsewhere" / "Copied.glimra";
    // The folder must exist first: as the end of this test shows, saving a copy into a missing
    // folder is refused.
    std::filesystem::create_directories(copy.parent_path());
    ASSERT_TRUE(store().saveProjectCopy(project, copy));
    // Set inside the callback, which runs during the drain. Without it, a callback that never came
    // would skip the checks in it unnoticed.
    bool done = false;
    store().loadProject(copy, [&](std::optional<TimelineProject> opened) {
        done = true;
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->id, project.id);
        EXPECT_EQ(opened->name, "Copied");
    });
    dispatcher_.drain();
    EXPECT_TRUE(done);
    EXPECT_TRUE(recentIds().empty()) << "a copy elsewhere is not the store's project";

    const Status refused = store().saveProjectCopy(project, movies_ / "missing" / "folder" / "Copied.glimra");
    ASSERT_FALSE(refused);
    EXPECT_EQ(writeFailureReason(refused.error()), "The folder does not exist.");
}

// Why a project cannot be opened, in words; the library's own text stays in the log.
TEST_F(ProjectStoreTest, AProjectThatCannotBeReadIsExplainedInWords) {
    // The text of a real project file, from which the damaged cases are cut. The lambda returns a
    // value, so it uses EXPECT_TRUE; ASSERT_TRUE works only in void functions.
    const std::string whole = [&] {
        const TimelineProject project = TimelineProject::makeNew("Whole");
        EXPECT_TRUE(save(project));
        return readText(fileOf(project.id));
    }();
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        const char* reason;
    };
    // Being valid JSON is not enough: an array and an object without a project get the same words
    // as plain text. Text that stops early is told apart from text broken inside, here by "@@" put
    // after the first comma with the rest left whole. White space alone counts as empty.
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2),
         "The project file is cut short: it ends before the project does, as a file does whose writing was "
         "interrupted."},
        {"empty", std::string("  \n"), "The project file is empty."},
        {"plain text", std::string("These are my notes."), "The file is not a Glimra project file."},
        {"another JSON document", std::string("[1, 2, 3]"), "The file is not a Glimra project file."},
        {"an object without a project", std::string("{\"volume\": 3}"), "The file is not a Glimra project file."},
        {"broken in the middle", whole.substr(0, whole.find(',') + 1) + "@@" + whole.substr(whole.find(',') + 1),
         "The project file is damaged: part of its text cannot be read."},
        {"missing", std::nullopt, "The project file is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, so no case finds the file of an earlier one and the missing case
        // has none.
        const Uuid id = Uuid::random();
        if (c.text)
            writeText(fileOf(id), *c.text);
        // Stays unset if the callback never runs, which is checked apart from the error it should
        // carry.
        std::optional<Result<TimelineProject>> read;
        store().openProjectWithReason(id, [&](Result<TimelineProject> project) { read = std::move(project); });
        dispatcher_.drain();
        ASSERT_TRUE(read);
        ASSERT_FALSE(*read);
        EXPECT_EQ(read->error().message, c.reason);
        EXPECT_EQ(read->error().message.find("json"), std::string::npos);
        ASSERT_FALSE(logged("❌ Failed to load project: ").empty());
    }
    // Index 0 is the file cut short, the first one read.
    EXPECT_NE(logged("❌ Failed to load project: ")[0].find("parse_error"), std::string::npos)
        << "the log keeps the detail";
}

}  // namespace
}  // namespace glimra::model
