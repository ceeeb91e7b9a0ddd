/*
 * Keeps the two directions of scrolling from feeding each other. A programmatic scroll raises a
 * flag that makes userScrolled() return at once, which works only for offset changes reported
 * before the scroll callback returns. A user scroll raises another flag that silences
 * followOffset() until the end timer fires.
 */
#include "Glimra/timeline_view/core/scroll_sync.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace glimra::timeline_view {

ScrollSync::ScrollSync(dispatch::Dispatcher& dispatcher, std::function<void(double)> seek)
    : dispatcher_(dispatcher), seek_(std::move(seek)) {}

double ScrollSync::nowSeconds() const {
    return std::chrono::duration<double>(dispatcher_.clock().now()).count();
}

std::optional<double> ScrollSync::followOffset(double currentTime, double originX) const {
    if (userScrolling_)
        return std::nullopt;
    const double x = currentTime * pps_;
    if (!std::isfinite(x) || std::abs(x - originX) <= 1)
        return std::nullopt;
    return x;
}

void ScrollSync::programmaticScroll(const std::function<void()>& scroll) {
    programmatic_ = true;
    scroll();
    programmatic_ = false;
}

void ScrollSync::userScrolled(double originX) {
    if (programmatic_)
        return;
    userScrolling_ = true;
    scrollEndTimer_.cancel();
    if (pps_ > 0 && std::isfinite(originX)) {
        const double time = std::max(originX / pps_, 0.0);
        const double now = nowSeconds();
        // The last update starts at minus infinity, so the first scroll seeks at once. Scrolls at
        // 0, 20 and 40 ms seek at 0, then at about 70 with the time held at 40.
        if (now - lastScrollUpdate_ >= std::chrono::duration<double>(kCoalesceInterval).count()) {
            lastScrollUpdate_ = now;
            // Drops the older held time, which would otherwise be sent after this newer one.
            coalesceTimer_.cancel();
            pendingTime_.reset();
            seek_(time);
        } else {
            pendingTime_ = time;
            if (!coalesceTimer_.isActive()) {
                coalesceTimer_ = dispatcher_.scheduleOnce(kCoalesceInterval, dispatcher_.mainQueue(),
                                                          [this] { flushPendingTime(); });
            }
        }
    }
    scrollEndTimer_ =
        dispatcher_.scheduleOnce(kScrollEndDelay, dispatcher_.mainQueue(), [this] { userScrolling_ = false; });
}

void ScrollSync::flushPendingTime() {
    if (!pendingTime_)
        return;
    const double time = *pendingTime_;
    pendingTime_.reset();
    lastScrollUpdate_ = nowSeconds();
    seek_(time);
}

// Versions are compared for equality only; a smaller one counts as new too.
bool ScrollSync::applyContentVersion(int64_t version) {
    if (version == contentVersion_)
        return false;
    contentVersion_ = version;
    return true;
}

}  // namespace glimra::timeline_view
