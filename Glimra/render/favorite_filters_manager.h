#pragma once

// The film looks the user marked as favourites, kept in the user defaults as an array of
// identifiers and published to the filter panel.
//
// Thread: main. The set is read, changed and observed on the main thread; the constructor's
// isMainThread check, when given, is asserted in debug builds.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/dispatch/published.h"
#include "platform/foundation/user_defaults.h"

namespace glimra::render {

class FavoriteFiltersManager {
public:
    static constexpr std::string_view kKey = "glimra_favorite_filter_ids";

    // Reads the favourites from the store, which must outlive the manager: the string array under
    // kKey, duplicates collapsed; anything else (nothing stored, another type) gives an empty set.
    explicit FavoriteFiltersManager(UserDefaultsStore& defaults, std::function<bool()> isMainThread = {});
    FavoriteFiltersManager(const FavoriteFiltersManager&) = delete;
    FavoriteFiltersManager& operator=(const FavoriteFiltersManager&) = delete;

    // The process-wide manager on the standard user defaults, created on first use.
    static FavoriteFiltersManager& shared();

    const std::set<std::string>& favoriteIds() const { return favoriteIds_.value(); }
    // Replaces the set, notifies observers when it changed and saves it (always, also when equal).
    void setFavoriteIds(std::set<std::string> ids);
    // Removes the identifier when it is a favourite, adds it otherwise; either way saves.
    void toggleFavorite(std::string_view id);
    bool isFavorite(std::string_view id) const { return favoriteIds().count(std::string(id)) != 0; }

    // Called at once with the current set, then with every change.
    dispatch::Subscription subscribe(std::function<void(const std::set<std::string>&)> callback) {
        return favoriteIds_.subscribe(std::move(callback));
    }

private:
    void save() const;

    UserDefaultsStore& defaults_;
    dispatch::Published<std::set<std::string>> favoriteIds_;
};

}  // namespace glimra::render
