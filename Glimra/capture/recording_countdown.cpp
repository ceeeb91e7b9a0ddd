/*
 * Counts down on main-queue timers and publishes every picture as a `CountdownStep`, while the
 * overlay makes a countdown when `isShowing_` turns true and retires it when it turns false. A
 * repeating timer moves the number, and one-shot timers ease it out and complete.
 */
#include "Glimra/capture/recording_countdown.h"

#include <chrono>

namespace glimra::capture {

using namespace std::chrono_literals;

RecordingCountdown::RecordingCountdown(dispatch::Dispatcher& dispatcher, int count, std::function<void()> onComplete)
    : dispatcher_(dispatcher),
      onComplete_(std::move(onComplete)),
      step_(CountdownStep{count, 0.5, 0, CountdownStep::Animation::none}) {}

RecordingCountdown::~RecordingCountdown() {
    stop();
}

void RecordingCountdown::stop() {
    ticks_.cancel();
    settle_.cancel();
    finish_.cancel();
}

void RecordingCountdown::start() {
    animateStep();
    ticks_ = dispatcher_.scheduleRepeating(1s, dispatcher_.mainQueue(), [this] { tick(); });
}

void RecordingCountdown::animateStep() {
    const int number = step_.value().number;
    // Published apart from the next step so that the spring starts at half size and transparent,
    // not at the 0.8 the last number eased to.
    step_.set({number, 0.5, 0, CountdownStep::Animation::none});
    step_.set({number, 1.0, 1.0, CountdownStep::Animation::spring});
    settle_ = dispatcher_.scheduleOnce(700ms, dispatcher_.mainQueue(), [this, number] {
        step_.set({number, 0.8, 0.5, CountdownStep::Animation::easeIn});
    });
}

void RecordingCountdown::tick() {
    // With a count of 3 the ticks at 1 s and 2 s show 2 and 1; the tick at 3 s goes past this
    // branch, and completion follows at 3.2 s.
    const int number = step_.value().number;
    if (number > 1) {
        step_.set({number - 1, step_.value().scale, step_.value().opacity, CountdownStep::Animation::none});
        animateStep();
        return;
    }
    ticks_.cancel();
    settle_.cancel();
    step_.set({number, 1.5, 0, CountdownStep::Animation::easeOut});
    finish_ = dispatcher_.scheduleOnce(200ms, dispatcher_.mainQueue(), [this] {
        if (onComplete_)
            onComplete_();
    });
}

CountdownOverlay::CountdownOverlay(dispatch::Dispatcher& dispatcher, dispatch::Published<bool>& isShowing, int count,
                                   std::function<void()> onComplete)
    : dispatcher_(dispatcher), isShowing_(isShowing), count_(count), onComplete_(std::move(onComplete)) {
    subscription_ = isShowing_.subscribe([this](const bool& showing) { show(showing); });
}

CountdownOverlay::~CountdownOverlay() {
    subscription_.reset();
}

void CountdownOverlay::setCountdownChangeHandler(std::function<void(RecordingCountdown*)> handler) {
    changeHandler_ = std::move(handler);
}

void CountdownOverlay::show(bool showing) {
    if (showing == (countdown_ != nullptr))
        return;
    if (!showing) {
        // The countdown may be the caller (its completion hides the overlay), so it goes once the
        // current task is over; it is stopped at once.
        std::shared_ptr<RecordingCountdown> retired(countdown_.release());
        retired->stop();
        if (changeHandler_)
            changeHandler_(nullptr);
        // The empty task only holds a reference, which keeps the countdown alive after this method
        // returns.
        dispatcher_.mainQueue().async([retired] {});
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    countdown_ = std::make_unique<RecordingCountdown>(dispatcher_, count_, [this, alive] {
        if (!alive.lock())
            return;
        // Copied first, because a subscriber may destroy this overlay during the `set`, and its
        // members could not be read afterwards.
        const auto onComplete = onComplete_;
        isShowing_.set(false);
        if (onComplete)
            onComplete();
    });
    if (changeHandler_)
        changeHandler_(countdown_.get());
    countdown_->start();
}

}  // namespace glimra::capture
