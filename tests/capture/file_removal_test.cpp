#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/capture/file_removal.h"
#include "tests/capture/captured_log.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

TEST(FileRemovalTest, RemovesOneFileOrLinkAndNeverAFolder) {
    const fs::path folder = testing::makeTempFolder("removal");
    const fs::path file = folder / "take.mov";
    testing::writeTextFile(file, "old take");
    auto removed = removeFileAt(file);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, FileRemoval::removed);
    EXPECT_FALSE(fs::exists(file));

    auto nothing = removeFileAt(file);
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(*nothing, FileRemoval::nothingThere);

    // A link goes; what it points at stays.
    const fs::path target = folder / "keep.txt";
    testing::writeTextFile(target, "keep me");
    fs::create_symlink(target, folder / "link.mov");
    ASSERT_TRUE(removeFileAt(folder / "link.mov").ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link.mov")));
    EXPECT_TRUE(fs::exists(target));

    // A folder in the way is refused and left whole.
    const fs::path inTheWay = folder / "screen.mov";
    fs::create_directory(inTheWay);
    testing::writeTextFile(inTheWay / "inside.txt", "x");
    const auto refused = removeFileAt(inTheWay);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, std::errc::is_a_directory);
    EXPECT_TRUE(fs::exists(inTheWay / "inside.txt"));
}

// A file name may carry a newline or a terminal escape; the line that names it stays one plain line.
TEST(FileRemovalTest, ANameThatCannotBeRemovedIsLoggedOnOneLineWithoutControlCharacters) {
    const fs::path folder = testing::makeTempFolder("removal-names");
    for (const std::string name : {"take\n\u26a0\ufe0f Deleted take 9.mov", "red\x1b[31m.mov", "cr\rtab\t\x7f.mov"}) {
        SCOPED_TRACE(logSafe(name));
        const fs::path inTheWay = folder / name;  // a folder cannot be removed as a take file
        fs::create_directory(inTheWay);
        CapturedLog log;
        EXPECT_EQ(removeTakeFiles({inTheWay}), 0);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Could not remove " + logSafe(name) + ": "), std::string::npos) << lines[0];
        EXPECT_TRUE(std::none_of(lines[0].begin(), lines[0].end(), [](unsigned char c) {
            return c < 0x20 || c == 0x7f;
        })) << lines[0];
        EXPECT_TRUE(fs::exists(inTheWay));
    }
}

}  // namespace
}  // namespace glimra::capture
