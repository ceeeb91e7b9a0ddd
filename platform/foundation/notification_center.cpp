#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace glimra {
namespace detail {

struct NotificationObserverEntry {
    std::string name;
    NotificationCenter::Observer callback;

    std::mutex mutex;
    std::condition_variable idle;
    bool active = true;
    // The threads inside the callback right now (a thread twice when a callback posts re-entrantly).
    std::vector<std::thread::id> callers;
};

struct NotificationCenterState {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<std::shared_ptr<NotificationObserverEntry>>> observers;
};

namespace {

void deliver(NotificationObserverEntry& entry, const Notification& notification) {
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(entry.mutex);
        if (!entry.active)
            return;
        entry.callers.push_back(self);
    }
    struct Leave {
        NotificationObserverEntry& entry;
        std::thread::id self;
        ~Leave() {
            {
                std::lock_guard lock(entry.mutex);
                entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
            }
            entry.idle.notify_all();
        }
    } leave{entry, self};
    entry.callback(notification);
}

// Stops further calls and waits for calls on other threads to end. Calls on this thread are the
// caller's own stack (the observer removing itself) and must be left to finish.
void deactivate(NotificationObserverEntry& entry) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(entry.mutex);
    entry.active = false;
    entry.idle.wait(lock, [&] {
        return std::all_of(entry.callers.begin(), entry.callers.end(), [&](std::thread::id id) { return id == self; });
    });
}

}  // namespace
}  // namespace detail

ObserverToken::ObserverToken(std::weak_ptr<detail::NotificationCenterState> center,
                             std::shared_ptr<detail::NotificationObserverEntry> entry)
    : center_(std::move(center)), entry_(std::move(entry)) {}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : center_(std::move(other.center_)), entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::reset() {
    if (!entry_)
        return;
    std::shared_ptr<detail::NotificationObserverEntry> entry = std::move(entry_);
    entry_.reset();
    if (auto center = center_.lock()) {
        std::lock_guard lock(center->mutex);
        auto found = center->observers.find(entry->name);
        if (found != center->observers.end()) {
            auto& list = found->second;
            list.erase(std::remove(list.begin(), list.end(), entry), list.end());
            if (list.empty())
                center->observers.erase(found);
        }
    }
    center_.reset();
    detail::deactivate(*entry);
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<detail::NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
    // Never destroyed: observers in static objects may unregister during exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Observer observer) {
    auto entry = std::make_shared<detail::NotificationObserverEntry>();
    entry->name = std::move(name);
    entry->callback = std::move(observer);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers[entry->name].push_back(entry);
    }
    return ObserverToken(state_, entry);
}

void NotificationCenter::post(const Notification& notification) {
    // A snapshot taken under the lock, called without it: the shared pointers keep every entry (and
    // its callback) alive for the whole delivery even if it is removed meanwhile.
    std::vector<std::shared_ptr<detail::NotificationObserverEntry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->observers.find(notification.name); it != state_->observers.end()) {
            targets = it->second;
        }
        if (!notification.name.empty()) {
            if (auto it = state_->observers.find(std::string()); it != state_->observers.end()) {
                targets.insert(targets.end(), it->second.begin(), it->second.end());
            }
        }
    }
    for (const auto& entry : targets)
        detail::deliver(*entry, notification);
}

void NotificationCenter::post(std::string name, NotificationPayload payload) {
    post(Notification{std::move(name), std::move(payload)});
}

}  // namespace glimra
