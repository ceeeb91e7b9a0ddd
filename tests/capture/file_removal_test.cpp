#include <filesystem>

#include <gtest/gtest.h>

#include "Glimra/capture/file_removal.h"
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

}  // namespace
}  // namespace glimra::capture
