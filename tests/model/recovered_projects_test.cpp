// The recovery folder: copies written whole under names of their own, never over another file, and
// the copies not yet told listed until they are.
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/model/project_file_io.h"
#include "Glimra/model/recovered_projects.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class RecoveredProjectsTest : public ::testing::Test {
protected:
    fs::path folder_ = glimra::testing::makeTempFolder("recovery") / "glimra" / "Recovered Projects";
    RecoveredProjects recovery_{folder_};
    Instant at_ = *Instant::parseIso8601("2026-05-01T12:00:00Z");
};

TEST_F(RecoveredProjectsTest, TheFolderIsTheApplicationsInTheDataFolder) {
    const FolderLocations locations = FolderLocations::underHome("/home/someone");
    EXPECT_EQ(RecoveredProjects::folderIn(locations), fs::path("/home/someone/.local/share/glimra/Recovered Projects"));
}

// Each copy is a project file that reads back whole; one at the same moment gets a name of its
// own, and a file already holding a name (also one the user put there) is left as it was.
TEST_F(RecoveredProjectsTest, EachCopyIsANewFileAndNoneReplacesAnother) {
    TimelineProject project = TimelineProject::makeNew("Talk / draft");
    const std::string stem = "Talk - draft " + at_.localDateString() + " " + at_.localTimeString();
    const Result<fs::path> first = recovery_.keep(project, at_);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, folder_ / (stem + ".glimra"));
    writeText(folder_ / (stem + " 2.glimra"), "the user's own file");

    project.effectSegments.push_back(EffectSegment{.effectType = EffectType::vignette, .startTime = 0, .endTime = 2});
    const Result<fs::path> second = recovery_.keep(project, at_);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, folder_ / (stem + " 3.glimra")) << "a taken name was used";
    EXPECT_EQ(readText(folder_ / (stem + " 2.glimra")), "the user's own file");
    EXPECT_EQ(ProjectFileIO::read(*first).value().name, "Talk / draft");
    EXPECT_TRUE(ProjectFileIO::read(*first).value().effectSegments.empty());
    EXPECT_EQ(ProjectFileIO::read(*second).value().effectSegments.size(), 1u);
    EXPECT_EQ(ProjectFileIO::read(*second).value().id, project.id);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
        ++files;
    EXPECT_EQ(files, 3u) << "a temporary file stayed behind";

    // A very long name is cut to fit a file name, never inside a character.
    std::string longName;
    for (int i = 0; i < 300; ++i)
        longName += "\u00E9";
    const Result<fs::path> cut = recovery_.keep(TimelineProject::makeNew(longName), at_);
    ASSERT_TRUE(cut) << cut.error().message;
    EXPECT_LE(cut->filename().string().size(), 255u);
    EXPECT_TRUE(cut->filename().string().starts_with("\u00E9\u00E9"));
}

// A name that begins with dots keeps the rest: a copy never becomes a hidden file, which the next
// start would not offer. A name that is nothing but dots is the untitled one.
TEST_F(RecoveredProjectsTest, NoCopyIsAHiddenFile) {
    const struct Case {
        const char* name;
        const char* stem;
    } cases[] = {{".draft", "draft"}, {"...Talk. v2", "Talk. v2"}, {"....", "Untitled"}, {"./../x", "-..-x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<fs::path> kept = recovery_.keep(TimelineProject::makeNew(c.name), at_);
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(kept->parent_path(), folder_);
        EXPECT_EQ(kept->filename().string(),
                  std::string(c.stem) + " " + at_.localDateString() + " " + at_.localTimeString() + ".glimra");
        EXPECT_EQ(ProjectFileIO::read(*kept).value().name, c.name);
    }
    EXPECT_EQ(recovery_.untold().size(), std::size(cases)) << "a copy is not offered";
}

TEST_F(RecoveredProjectsTest, AFolderThatCannotBeMadeIsAnErrorAndWritesNothing) {
    const fs::path blocked = glimra::testing::makeTempFolder("recovery-blocked");
    writeText(blocked / "glimra", "a file where the folder should be");
    const RecoveredProjects recovery(blocked / "glimra" / "Recovered Projects");
    const Result<fs::path> kept = recovery.keep(TimelineProject::makeNew("Talk"), at_);
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().message.find(blocked.string()), std::string::npos) << kept.error().message;
    EXPECT_TRUE(recovery.untold().empty());
}

// The copies not yet told, the oldest first; a told copy is left out from then on, also by a later
// run, and only project files count. A list of told copies that is lost tells them again.
TEST_F(RecoveredProjectsTest, CopiesAreListedUntilTold) {
    EXPECT_TRUE(recovery_.untold().empty()) << "a missing folder lists nothing";
    const fs::path older = recovery_.keep(TimelineProject::makeNew("Older"), at_).value();
    const fs::path newer = recovery_.keep(TimelineProject::makeNew("Newer"), at_).value();
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));
    fs::create_directory(folder_ / "A folder.glimra");
    fs::create_symlink(newer, folder_ / "A link.glimra");
    writeText(folder_ / ".Newer.glimra.0123.tmp", "left by a crash");
    writeText(folder_ / "notes.txt", "the user's");

    EXPECT_EQ(recovery_.untold(), (std::vector<fs::path>{older, newer}));
    ASSERT_TRUE(recovery_.markTold(older));
    EXPECT_EQ(recovery_.untold(), std::vector<fs::path>{newer});
    EXPECT_EQ(RecoveredProjects(folder_).untold(), std::vector<fs::path>{newer});
    ASSERT_TRUE(recovery_.markTold(newer));
    ASSERT_TRUE(recovery_.markTold(newer));
    EXPECT_TRUE(recovery_.untold().empty());
    EXPECT_TRUE(fs::exists(older) && fs::exists(newer)) << "telling removed a copy";

    // Names of copies no longer there leave the list as it is next written.
    fs::remove(older);
    const fs::path third = recovery_.keep(TimelineProject::makeNew("Third"), at_).value();
    ASSERT_TRUE(recovery_.markTold(third));
    EXPECT_EQ(readText(folder_ / "told.json").find("Older"), std::string::npos);

    fs::remove(folder_ / "told.json");
    EXPECT_EQ(recovery_.untold().size(), 2u);
}

}  // namespace
}  // namespace glimra::model
