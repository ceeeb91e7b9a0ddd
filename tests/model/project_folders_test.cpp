/*
 * Checks where a project's files lie on disk and which stored image paths are accepted. The first
 * two tests give ProjectFolders a temporary movies folder and contrast the calls that merely
 * compute a path with those that also create the folder. The last one runs resolveStoredPath over
 * a table of strings, with a root that serves just for comparing text and need not exist.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Glimra/model/project_folders.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

TEST(ProjectFoldersTest, TheFoldersLieBelowTheMoviesFolderAndAreCreatedOnUse) {
    const fs::path movies = glimra::testing::makeTempFolder("movies");
    const ProjectFolders folders(movies);
    EXPECT_EQ(folders.projectsFolder(), movies / "Glimra/Projects");
    EXPECT_FALSE(fs::exists(folders.projectsFolder()));  // the plain locations create nothing

    const Uuid id = *Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    // The id is parsed from lower case, yet the names on disk use upper case, so any code that
    // builds such a path itself must do the same.
    EXPECT_EQ(folders.projectFile(id), movies / "Glimra/Projects/3F2504E0-4F89-41D3-9A0C-0305E82C3301.glimra");
    EXPECT_EQ(folders.projectBackgroundsFolder(id),
              movies / "Glimra/Projects/Backgrounds/3F2504E0-4F89-41D3-9A0C-0305E82C3301");

    // Resolving a stored path also creates the projects folder, as every use of it does.
    EXPECT_TRUE(folders.backgroundImageURL("a.png"));
    EXPECT_TRUE(fs::is_directory(movies / "Glimra/Projects"));
    EXPECT_FALSE(fs::exists(folders.backgroundsFolder()));
    // Same path as backgroundsFolder() names above, but this call creates the folder, which is why
    // the next check finds it.
    EXPECT_EQ(folders.backgroundsDirectory(), movies / "Glimra/Projects/Backgrounds");
    EXPECT_TRUE(fs::is_directory(folders.backgroundsFolder()));
}

TEST(ProjectFoldersTest, AFolderThatCannotBeCreatedIsLeftToTheNextReadOrWrite) {
    const fs::path movies = glimra::testing::makeTempFolder("movies");
    fs::create_directories(movies / "Glimra");
    { std::ofstream(movies / "Glimra/Projects") << "in the way"; }
    // A regular file holds the name the folder needs, so creating it fails; the call still returns
    // the path and leaves that file in place.
    const ProjectFolders folders(movies);
    EXPECT_EQ(folders.projectsDirectory(), movies / "Glimra/Projects");
    EXPECT_TRUE(fs::is_regular_file(movies / "Glimra/Projects"));
}

TEST(ProjectFoldersTest, StoredPathsResolveOnlyBelowTheProjectsFolder) {
    const fs::path root = "/data/Projects";
    const struct {
        std::optional<std::string> stored;
        std::optional<fs::path> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {"\u2003\u2028", std::nullopt},  // wide space and line separator are blank too
        {"/etc/passwd", std::nullopt},
        {"\\etc\\passwd", std::nullopt},
        {"Backgrounds/../../x.png", std::nullopt},
        {"Backgrounds\\..\\..\\x.png", std::nullopt},
        {"..", std::nullopt},
        {"a//..//b", std::nullopt},
        {"Backgrounds/ID/a.png", root / "Backgrounds/ID/a.png"},
        {"Backgrounds\\ID\\a.png", root / "Backgrounds/ID/a.png"},
        {"Backgrounds//ID/a.png", fs::path("/data/Projects/Backgrounds//ID/a.png")},
        {"Backgrounds/.../a.png", root / "Backgrounds/.../a.png"},
        {"Backgrounds/..a/b..", root / "Backgrounds/..a/b.."},
        {" a.png", root / " a.png"},  // kept as stored, not trimmed
        {".", root / "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        const auto resolved = resolveStoredPath(c.stored, root);
        EXPECT_EQ(resolved, c.expected);
        if (resolved) {
            // Path equality compares element by element and takes a doubled slash for a single
            // one. Comparing the strings as well pins the exact text, as for
            // Backgrounds//ID/a.png.
            EXPECT_EQ(resolved->string(), c.expected->string());
        }
    }
}

}  // namespace
}  // namespace glimra::model
