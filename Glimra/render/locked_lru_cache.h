#pragma once

// A small map that keeps its most recently used entries, for caches shared by render threads.
//
// Thread: any (internally locked). The lock is held only to look up or store, so callers build a
// missing value outside it; two threads that miss at once both build, and the later store wins.

#include <algorithm>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace glimra::render {

template <typename Key, typename Value>
class LockedLruCache {
public:
    explicit LockedLruCache(size_t capacity) : capacity_(capacity) {}

    // The value stored under key, which becomes the most recently used; nothing on a miss.
    std::optional<Value> find(const Key& key) {
        std::lock_guard lock(mutex_);
        auto it = locate(key);
        if (it == entries_.end())
            return std::nullopt;
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().second;
    }

    // Stores value under key, replacing what is there; beyond the capacity the least recently used
    // entry goes.
    void store(const Key& key, Value value) {
        std::lock_guard lock(mutex_);
        if (auto it = locate(key); it != entries_.end())
            entries_.erase(it);
        entries_.emplace_front(key, std::move(value));
        if (entries_.size() > capacity_)
            entries_.pop_back();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    bool contains(const Key& key) const {
        std::lock_guard lock(mutex_);
        return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    auto locate(const Key& key) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::list<std::pair<Key, Value>> entries_;  // most recently used first
};

}  // namespace glimra::render
