#include <filesystem>

#include <gtest/gtest.h>

#include "Glimra/preview/preview_asset_cache.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::preview {
namespace {

namespace fs = std::filesystem;
using glimra::testing::StandardClip;
using glimra::testing::standardClip;

// A file is described by the version the cache last saw of it: a rewrite is looked at afresh, a
// failure is never kept.
TEST(PreviewAssetCacheTest, DescribesEachVersionOfAFile) {
    const fs::path folder = glimra::testing::makeTempFolder("assets");
    const fs::path clip = folder / "clip.mov";
    PreviewAssetCache cache;

    auto missing = cache.describe(clip.string());
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(cache.size(), 0u);

    fs::copy_file(standardClip(StandardClip::BarsAndTone), clip);
    auto first = cache.describe(clip.string());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value().hasAudio());
    auto again = cache.describe(clip.string());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().hasAudio());
    EXPECT_EQ(cache.size(), 1u);

    fs::remove(clip);
    fs::copy_file(standardClip(StandardClip::VideoOnly), clip);
    auto rewritten = cache.describe(clip.string());
    ASSERT_TRUE(rewritten.ok());
    EXPECT_FALSE(rewritten.value().hasAudio());
    EXPECT_EQ(cache.size(), 1u) << "the old version's description is let go";
}

}  // namespace
}  // namespace glimra::preview
