/*
 * Checks that the set of favourite filter ids stays in step with the user defaults. A manager
 * reads the stored array when it is built, and each change afterwards writes the whole set back
 * and tells the subscribers. Most tests use a defaults store of their own that counts writes; the
 * last one goes through the shared manager and the standard defaults, and so has to clean up.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/favorite_filters_manager.h"
#include "tests/support/counting_user_defaults.h"

namespace glimra::render {
namespace {

using CountingDefaults = ::glimra::testing::CountingUserDefaults;

// A missing key and an empty array look the same through this helper, so a test that must tell
// them apart reads the defaults directly.
std::set<std::string> stored(const UserDefaultsStore& defaults) {
    const auto ids = defaults.stringArrayValue(FavoriteFiltersManager::kKey);
    return ids ? std::set<std::string>(ids->begin(), ids->end()) : std::set<std::string>{};
}

TEST(FavoriteFiltersManagerTest, StartsFromTheStoredArrayWithDuplicatesCollapsed) {
    CountingDefaults defaults;
    ASSERT_TRUE(defaults.setStringArray(FavoriteFiltersManager::kKey, {"storm_master", "a", "storm_master"}));
    const FavoriteFiltersManager manager(defaults);
    EXPECT_EQ(manager.favoriteIds(), (std::set<std::string>{"a", "storm_master"}));
}

TEST(FavoriteFiltersManagerTest, MissingOrMistypedValueGivesAnEmptySet) {
    CountingDefaults empty;
    EXPECT_TRUE(FavoriteFiltersManager(empty).favoriteIds().empty());
    // A plain string under the key must be ignored, not taken as a list with one entry.
    CountingDefaults mistyped;
    ASSERT_TRUE(mistyped.setString(FavoriteFiltersManager::kKey, "storm_master"));
    EXPECT_TRUE(FavoriteFiltersManager(mistyped).favoriteIds().empty());
}

TEST(FavoriteFiltersManagerTest, ToggleAddsThenRemovesSavingEachTimeAndNotifying) {
    CountingDefaults defaults;
    FavoriteFiltersManager manager(defaults);
    std::vector<std::set<std::string>> seen;
    const dispatch::Subscription subscription = manager.subscribe([&](const auto& ids) { seen.push_back(ids); });

    manager.toggleFavorite("kodak_2383_print");
    EXPECT_TRUE(manager.isFavorite("kodak_2383_print"));
    EXPECT_EQ(stored(defaults), (std::set<std::string>{"kodak_2383_print"}));
    manager.toggleFavorite("kodak_2383_print");
    EXPECT_TRUE(manager.favoriteIds().empty());
    // Two writes for two toggles also shows that loading and subscribing save nothing.
    EXPECT_EQ(defaults.writes, 2);
    // Removing the last favourite stores an empty array and keeps the key.
    EXPECT_EQ(defaults.stringArrayValue(FavoriteFiltersManager::kKey), std::vector<std::string>{});
    ASSERT_EQ(seen.size(), 3u);  // the current set at once, then both changes
    EXPECT_EQ(seen[1], (std::set<std::string>{"kodak_2383_print"}));
    EXPECT_TRUE(seen[2].empty());
}

TEST(FavoriteFiltersManagerTest, EveryAssignmentSavesAndANewManagerReadsItBack) {
    CountingDefaults defaults;
    {
        FavoriteFiltersManager manager(defaults);
        manager.setFavoriteIds({"b", "a"});
        // Assigning an equal set is not skipped: it is saved again, which makes the count 2.
        manager.setFavoriteIds({"b", "a"});
        EXPECT_EQ(defaults.writes, 2);
    }
    EXPECT_EQ(FavoriteFiltersManager(defaults).favoriteIds(), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace glimra::render

namespace glimra::render {
namespace {

TEST(FavoriteFiltersManagerTest, SharedManagerFeedsTheFavoritesTabAndTheStandardDefaults) {
    FavoriteFiltersManager& shared = FavoriteFiltersManager::shared();
    EXPECT_EQ(&shared, &FavoriteFiltersManager::shared());
    shared.setFavoriteIds({"storm_master", "vision3_250d"});
    std::vector<std::string> ids;
    for (const CinematicFilter& f : cinematicFiltersInCategory(FilterCategory::favorites))
        ids.push_back(f.id);
    // The tab does not follow the set's alphabetical order, which would put storm_master first;
    // the stored array below does.
    EXPECT_EQ(ids, (std::vector<std::string>{"vision3_250d", "storm_master"}));
    EXPECT_EQ(standardUserDefaults().stringArrayValue(FavoriteFiltersManager::kKey),
              (std::vector<std::string>{"storm_master", "vision3_250d"}));
    // The shared manager outlives this test, so the favourites are emptied for whatever runs next.
    shared.setFavoriteIds({});
}

}  // namespace
}  // namespace glimra::render
