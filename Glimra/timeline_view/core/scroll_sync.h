#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "platform/dispatch/dispatcher.h"

// Keeps a horizontally scrolling timeline and the player's time in step. When the time changes
// from outside, update() says where to scroll so that the time sits under the playhead; when the
// user scrolls, userScrolled() turns the offset into a time and sends it on, at most one every
// 50 ms (the newest held time 50 ms after the first held one), and following resumes 0.5 s after
// the last user scroll. The document is padded so that offset x shows time x / pps.
//
// Thread: main. Timers run on the dispatcher's main queue and die with this object.
namespace glimra::timeline_view {

class ScrollSync {
public:
    static constexpr auto kCoalesceInterval = std::chrono::milliseconds(50);
    static constexpr auto kScrollEndDelay = std::chrono::milliseconds(500);

    // `seek` receives the times of user scrolls. The dispatcher must outlive this object.
    ScrollSync(dispatch::Dispatcher& dispatcher, std::function<void(double)> seek);
    ScrollSync(const ScrollSync&) = delete;
    ScrollSync& operator=(const ScrollSync&) = delete;

    void setPixelsPerSecond(double pps) { pps_ = pps; }

    // The offset to scroll to for `currentTime`, or none while the user scrolls or when the
    // canvas is within 1 point of it. Scroll there inside programmaticScroll().
    std::optional<double> followOffset(double currentTime, double originX) const;

    // Runs `scroll` with the bounds changes it causes ignored as the user's.
    void programmaticScroll(const std::function<void()>& scroll);

    // A change of the scroll offset; ignored while programmaticScroll() runs.
    void userScrolled(double originX);

    bool isUserScrolling() const { return userScrolling_; }

    // True, and remembered, when `version` differs from the last one applied: the hosted lanes
    // are then replaced.
    bool applyContentVersion(int64_t version);

private:
    void flushPendingTime();
    double nowSeconds() const;

    dispatch::Dispatcher& dispatcher_;
    std::function<void(double)> seek_;
    double pps_ = 60;
    bool programmatic_ = false;
    bool userScrolling_ = false;
    double lastScrollUpdate_ = -std::numeric_limits<double>::infinity();
    std::optional<double> pendingTime_;
    dispatch::TimerHandle coalesceTimer_;
    dispatch::TimerHandle scrollEndTimer_;
    int64_t contentVersion_ = std::numeric_limits<int64_t>::min();
};

}  // namespace glimra::timeline_view
