// The recent list across starts, through the store and real files: a row stays while its project
// file is away and opens once it is back, project files no row names are listed again unless the
// user took them out of the list, and a row whose file is not there says why.
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/project_manager.h"
#include "tests/model/project_store_fixture.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;
using testing::ProjectStoreTest;
using testing::readText;
using testing::writeText;

class RecentProjectsTest : public ProjectStoreTest {
protected:
    // A new start of the program: the store made anew, with the files it reads at start read.
    void restart() {
        recreateStore();
        store();
        dispatcher_.drain();
    }
    // Sets when the file was last written, `minutes` after a fixed moment.
    static void writtenAt(const fs::path& file, int minutes) {
        fs::last_write_time(file, fs::file_time_type(std::chrono::hours(480'000) + std::chrono::minutes(minutes)));
    }
};

TEST_F(RecentProjectsTest, AProjectFileAwayAtStartKeepsItsRowAndOpensOnceBack) {
    const TimelineProject away = TimelineProject::makeNew("Away");
    const TimelineProject kept = TimelineProject::makeNew("Kept");
    ASSERT_TRUE(save(away));
    ASSERT_TRUE(save(kept));
    const std::string list = readText(recentFile());

    // Moved out of the projects folder (its disk unplugged) over two starts.
    const fs::path elsewhere = movies_ / "elsewhere.glimra";
    fs::rename(fileOf(away.id), elsewhere);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        restart();
        EXPECT_EQ(recentIds(), (std::vector<Uuid>{kept.id, away.id}));
        EXPECT_EQ(readText(recentFile()), list) << "the start writes nothing";
        EXPECT_EQ(store().unavailableReason(away.id), "The project file is missing.");
        EXPECT_EQ(store().unavailableReason(kept.id), std::nullopt);
        EXPECT_FALSE(open(away.id));
        EXPECT_EQ(recentIds(), (std::vector<Uuid>{kept.id, away.id})) << "a failed open keeps the row";
    }
    const std::vector<std::string> told = logged("⚠️ Project not found at start, kept in the recent list: Away (");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find(fileOf(away.id).string()), std::string::npos) << told[0];
    EXPECT_TRUE(logged("⚠️ Project not found at start, kept in the recent list: Kept").empty());

    // Back in its place: listed as it was, available, and it opens.
    fs::rename(elsewhere, fileOf(away.id));
    restart();
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{kept.id, away.id}));
    EXPECT_EQ(store().unavailableReason(away.id), std::nullopt);
    const std::optional<TimelineProject> opened = open(away.id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "Away");
    EXPECT_EQ(logged("⚠️ Project not found at start").size(), 2u);
}

TEST_F(RecentProjectsTest, ProjectFilesNoRowNamesAreListedAgainUnlessTheUserTookThemOut) {
    const TimelineProject listed = TimelineProject::makeNew("Listed");
    const TimelineProject older = TimelineProject::makeNew("Older");
    const TimelineProject newer = TimelineProject::makeNew("Newer");
    for (const TimelineProject* project : {&listed, &older, &newer})
        ASSERT_TRUE(save(*project));
    writtenAt(fileOf(older.id), 1);
    writtenAt(fileOf(newer.id), 2);
    // A list as an earlier start left it: without the projects whose files were away then.
    json::Json rows = json::Json::array();
    for (const json::Json& row : json::Json::parse(readText(recentFile())))
        if (row["name"] == "Listed")
            rows.push_back(row);
    writeText(recentFile(), rows.dump());
    const std::string list = readText(recentFile());
    // Other things in the folder that look alike: no project file, one that does not decode, one
    // that holds another project, one whose name is not the store's spelling.
    writeText(projectsFolder() / "notes.glimra", "{}");
    const Uuid broken = Uuid::random();
    writeText(fileOf(broken), "{\"id\": ");
    const Uuid strangerFile = Uuid::random();
    fs::copy_file(fileOf(newer.id), fileOf(strangerFile));
    std::string lower = Uuid::random().string();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::copy_file(fileOf(older.id), projectsFolder() / (lower + ".glimra"));

    restart();
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{listed.id, newer.id, older.id}));
    EXPECT_EQ(readText(recentFile()), list) << "the start writes nothing";
    EXPECT_EQ(logged("ℹ️ Project listed again, its file is in the projects folder: ").size(), 2u);
    const std::vector<std::string> unlisted = logged("⚠️ A project file in the projects folder cannot be listed: ");
    ASSERT_EQ(unlisted.size(), 2u);
    EXPECT_NE((unlisted[0] + unlisted[1]).find(broken.string()), std::string::npos);
    EXPECT_NE((unlisted[0] + unlisted[1]).find(strangerFile.string()), std::string::npos);
    EXPECT_TRUE(open(newer.id));

    // Taken out of the list by the user: it stays out at the next start, until it is saved again.
    store().forgetRecentProject(newer.id);
    restart();
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{listed.id, older.id}));
    // A window saves what it opened: the save replaces only a file this store has read.
    ASSERT_TRUE(open(newer.id));
    ASSERT_TRUE(save(newer));
    restart();
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{newer.id, listed.id, older.id}));

    // "Clear Recent" holds over starts as well, also for files being read as the list was cleared.
    store().clearRecentProjects();
    EXPECT_TRUE(recentIds().empty());
    restart();
    EXPECT_TRUE(recentIds().empty());
    const TimelineProject late = TimelineProject::makeNew("Late");
    ASSERT_TRUE(save(late));
    writeText(recentFile(), "[]");
    recreateStore();
    store().clearRecentProjects();
    dispatcher_.drain();
    EXPECT_TRUE(recentIds().empty());
    restart();
    EXPECT_TRUE(recentIds().empty());
    ASSERT_TRUE(open(older.id));
    ASSERT_TRUE(save(older));
    restart();
    EXPECT_EQ(recentIds(), (std::vector<Uuid>{older.id}));
}

TEST_F(RecentProjectsTest, TheListIsRefilledOnlyUpToItsLimit) {
    std::vector<Uuid> saved;
    for (int i = 0; i < 22; ++i) {
        const TimelineProject project = TimelineProject::makeNew("P" + std::to_string(i));
        ASSERT_TRUE(save(project));
        writtenAt(fileOf(project.id), i);
        saved.insert(saved.begin(), project.id);
    }
    restart();
    EXPECT_EQ(recentIds(), std::vector<Uuid>(saved.begin(), saved.begin() + 20));
    // Room for one: the latest written of the two files no row names.
    ASSERT_TRUE(store().deleteProject(saved[0]));
    restart();
    EXPECT_EQ(recentIds(), std::vector<Uuid>(saved.begin() + 1, saved.begin() + 21));
}

TEST_F(RecentProjectsTest, ARowWhoseFileIsNotThereSaysWhy) {
    const TimelineProject project = TimelineProject::makeNew("Talk");
    ASSERT_TRUE(save(project));
    const fs::path file = fileOf(project.id);
    const fs::path aside = movies_ / "aside.glimra";
    fs::rename(file, aside);
    struct Case {
        const char* name;
        std::function<void()> put;  // what is at the file's place
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"nothing", [] {}, "The project file is missing."},
        {"a link to a file that is not there", [&] { fs::create_symlink(movies_ / "gone.glimra", file); },
         "The project file is missing."},
        {"a folder", [&] { fs::create_directory(file); }, "The file is not a Glimra project file."},
        {"a link to the file", [&] { fs::create_symlink(aside, file); }, std::nullopt},
        {"the file", [&] { fs::copy_file(aside, file); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);  // the place emptied: none of these is a folder with anything in it
        c.put();
        restart();
        EXPECT_EQ(recentIds(), (std::vector<Uuid>{project.id}));
        EXPECT_EQ(store().unavailableReason(project.id), c.reason);
    }
}

}  // namespace
}  // namespace glimra::model
