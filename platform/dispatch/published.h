#pragma once

#include <cassert>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace glimra::dispatch {

// Ends a subscription when destroyed or reset(). Type-erased so that an observer can keep the
// subscriptions to values of different types together.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr))
            cancel();
    }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// An observable value for models, used on the main thread only.
//
// subscribe() calls the callback with the current value at once and then with every change, in
// the order the changes were made. A callback may set the value again, subscribe, or end any
// subscription, its own included: changes made during a delivery are queued and delivered after
// it, one after the other, so nothing recurses. A subscription ended during a delivery gets no
// further calls, not even for the rest of that delivery. One started during a delivery begins
// with the latest value and then sees only changes made after it.
//
// When T can be compared with ==, setting a value equal to the latest one is not a change and
// notifies no one. Subscribing does not change the value, so a model can hand out a const
// Published& that observers subscribe to and only the model sets.
template <typename T>
class Published {
public:
    using Callback = std::function<void(const T&)>;

    // isMainThread, when given, is checked in debug builds by set() and subscribe().
    explicit Published(T initial = T(), std::function<bool()> isMainThread = {})
        : state_(std::make_shared<State>(std::move(initial), std::move(isMainThread))) {}
    ~Published() { state_->destroyed = true; }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // The latest value; during a delivery this may already be newer than the one being delivered.
    const T& value() const { return *state_->latest; }
    // The latest value as a shared, immutable snapshot: keeping it costs no copy, and a later set()
    // leaves it as it is.
    std::shared_ptr<const T> snapshot() const { return state_->latest; }

    void set(T value) {
        assert(state_->onMainThread());
        if constexpr (std::equality_comparable<T>) {
            if (value == *state_->latest)
                return;
        }
        std::shared_ptr<State> state = state_;  // a callback may destroy this object
        state->latest = std::make_shared<const T>(std::move(value));
        state->queued.push_back({++state->generation, state->latest});
        if (state->delivering)
            return;
        state->delivering = true;
        while (!state->queued.empty() && !state->destroyed) {
            Change change = std::move(state->queued.front());
            state->queued.pop_front();
            // A snapshot, since callbacks may add or remove subscribers as we go.
            const std::vector<std::shared_ptr<Slot>> slots = state->slots;
            for (const auto& slot : slots) {
                if (state->destroyed)
                    break;
                if (slot->active && slot->since < change.generation)
                    slot->callback(*change.value);
            }
        }
        state->queued.clear();
        state->delivering = false;
    }

    Subscription subscribe(Callback callback) const {
        assert(state_->onMainThread());
        auto slot = std::make_shared<Slot>();
        slot->callback = std::move(callback);
        slot->since = state_->generation;
        state_->slots.push_back(slot);
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Slot> weakSlot = slot;
        Subscription subscription([weakState, weakSlot] {
            auto slot = weakSlot.lock();
            if (!slot)
                return;
            slot->active = false;
            if (auto state = weakState.lock())
                std::erase(state->slots, slot);
        });
        // Kept alive by a local reference in case the callback ends its own subscription.
        std::shared_ptr<const T> current = state_->latest;
        slot->callback(*current);
        return subscription;
    }

    size_t subscriberCount() const { return state_->slots.size(); }

private:
    struct Slot {
        Callback callback;
        uint64_t since = 0;  // the generation current when it subscribed
        bool active = true;
    };
    struct Change {
        uint64_t generation;
        std::shared_ptr<const T> value;
    };
    struct State {
        State(T initial, std::function<bool()> check)
            : latest(std::make_shared<const T>(std::move(initial))), isMainThread(std::move(check)) {}
        bool onMainThread() const { return !isMainThread || isMainThread(); }

        std::shared_ptr<const T> latest;
        std::function<bool()> isMainThread;
        std::vector<std::shared_ptr<Slot>> slots;
        std::deque<Change> queued;
        uint64_t generation = 0;
        bool delivering = false;
        bool destroyed = false;
    };

    std::shared_ptr<State> state_;
};

}  // namespace glimra::dispatch
