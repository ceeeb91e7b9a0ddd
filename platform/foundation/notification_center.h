#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace glimra {

using NotificationPayload = std::map<std::string, std::any, std::less<>>;

struct Notification {
    std::string name;
    NotificationPayload payload;

    // The payload entry when present and of type T.
    template <typename T>
    const T* value(std::string_view key) const {
        auto it = payload.find(key);
        return it == payload.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

namespace detail {
struct NotificationCenterState;
struct NotificationObserverEntry;
}  // namespace detail

// Keeps an observer registered; destroying or resetting it unregisters. Once reset() returns, the
// observer is not running on any other thread and will not be called again, so an object may hold
// the token of a callback that uses it and simply let its destructor end it.
class [[nodiscard]] ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept;
    ObserverToken& operator=(ObserverToken&&) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    void reset();
    bool isActive() const { return entry_ != nullptr; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<detail::NotificationCenterState> center,
                  std::shared_ptr<detail::NotificationObserverEntry> entry);
    std::weak_ptr<detail::NotificationCenterState> center_;
    std::shared_ptr<detail::NotificationObserverEntry> entry_;
};

// In-process broadcast of named events to whoever registered for the name.
//
// post() calls the observers synchronously on the posting thread (those of the name in registration
// order, then those of every name) with no lock held, so observers may post, add observers, or remove any observer
// (themselves included) while being called. An observer removed during a delivery is not called later in that delivery;
// one added during a delivery is called from the next post on.
//
// Removing an observer from another thread waits for its calls in progress to finish. Two observers
// that remove each other from inside their callbacks on two threads at once would wait for each
// other: do not do that.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The application-wide centre.
    static NotificationCenter& shared();

    // An empty name observes every notification.
    ObserverToken addObserver(std::string name, Observer observer);

    void post(const Notification& notification);
    void post(std::string name, NotificationPayload payload = {});

private:
    std::shared_ptr<detail::NotificationCenterState> state_;
};

}  // namespace glimra
