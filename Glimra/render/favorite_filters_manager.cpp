/*
 * Keeps a published set of filter identifiers in memory and mirrors it to the user defaults. The
 * store is read once, in the constructor; later changes pass through setFavoriteIds, which updates
 * the published set first and then writes the whole set back.
 */
#include "Glimra/render/favorite_filters_manager.h"

#include <vector>

#include "platform/foundation/log.h"

namespace glimra::render {

namespace {

std::set<std::string> loadFavorites(const UserDefaultsStore& defaults) {
    std::optional<std::vector<std::string>> stored = defaults.stringArrayValue(FavoriteFiltersManager::kKey);
    if (!stored)
        return {};
    return {stored->begin(), stored->end()};
}

}  // namespace

FavoriteFiltersManager::FavoriteFiltersManager(UserDefaultsStore& defaults, std::function<bool()> isMainThread)
    : defaults_(defaults), favoriteIds_(loadFavorites(defaults), std::move(isMainThread)) {}

FavoriteFiltersManager& FavoriteFiltersManager::shared() {
    static FavoriteFiltersManager manager(standardUserDefaults());
    return manager;
}

void FavoriteFiltersManager::setFavoriteIds(std::set<std::string> ids) {
    favoriteIds_.set(std::move(ids));
    save();
}

void FavoriteFiltersManager::toggleFavorite(std::string_view id) {
    std::set<std::string> ids = favoriteIds();
    const std::string key(id);
    // erase returns how many entries it removed, so 0 means the identifier was not yet a
    // favourite.
    if (!ids.erase(key))
        ids.insert(key);
    setFavoriteIds(std::move(ids));
}

void FavoriteFiltersManager::save() const {
    const std::set<std::string>& ids = favoriteIds();
    const Status status = defaults_.setStringArray(kKey, std::vector<std::string>(ids.begin(), ids.end()));
    // A failed write is only logged; the set in memory keeps the change.
    if (!status)
        logMessage(LogCategory::warning, "Cannot save favourite filters: " + status.error().message);
}

}  // namespace glimra::render
