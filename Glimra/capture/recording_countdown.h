#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::capture {

// One picture of the countdown: the number shown and where its size and opacity go, and how.
struct CountdownStep {
    enum class Animation {
        none,     // jump to the values
        spring,   // spring of response 0.3 s, damping fraction 0.6
        easeIn,   // ease-in over 0.2 s
        easeOut,  // ease-out over 0.2 s
    };
    int number = 0;
    double scale = 0.5;
    double opacity = 0;
    Animation animation = Animation::none;

    // The last number (1 or less) is drawn in red to orange, the others in white to gray.
    bool isFinalNumber() const { return number <= 1; }
    bool operator==(const CountdownStep&) const = default;
};

// The countdown before a take: shows the count, then each lower number a second later down to 1,
// each springing from half size and transparent to full size and opaque and easing to 0.8 of its
// size at half opacity 0.7 s later; after the 1 it grows to 1.5 and fades out over 0.2 s and then
// completes. A count of 0 or less shows that number for one second, then completes.
// Destroying it stops it: nothing runs afterwards.
// Thread: main; runs on the dispatcher's timers.
class RecordingCountdown {
public:
    RecordingCountdown(dispatch::Dispatcher& dispatcher, int count, std::function<void()> onComplete);
    ~RecordingCountdown();
    RecordingCountdown(const RecordingCountdown&) = delete;
    RecordingCountdown& operator=(const RecordingCountdown&) = delete;

    // Starts counting: called when the countdown comes on screen.
    void start();
    // Stops the timers: nothing runs afterwards (also done by the destructor).
    void stop();

    dispatch::Published<CountdownStep>& step() { return step_; }
    int currentCount() const { return step_.value().number; }

private:
    void animateStep();
    void tick();

    dispatch::Dispatcher& dispatcher_;
    std::function<void()> onComplete_;
    dispatch::Published<CountdownStep> step_;
    dispatch::TimerHandle ticks_;
    dispatch::TimerHandle settle_;
    dispatch::TimerHandle finish_;
};

// Covers the recorder window with the countdown while `isShowing` (owned by the window) is true.
// Each showing starts a fresh countdown from `count`; when it has run out it sets `isShowing` to
// false and then runs `onComplete`. Setting `isShowing` to false early removes the countdown and
// stops it. `countdown()` is the running one (null while hidden), for the view to draw.
// Thread: main.
class CountdownOverlay {
public:
    CountdownOverlay(dispatch::Dispatcher& dispatcher, dispatch::Published<bool>& isShowing, int count,
                     std::function<void()> onComplete);
    ~CountdownOverlay();
    CountdownOverlay(const CountdownOverlay&) = delete;
    CountdownOverlay& operator=(const CountdownOverlay&) = delete;

    RecordingCountdown* countdown() const { return countdown_.get(); }
    // Called with the new countdown when one comes on screen, and with null when it goes.
    void setCountdownChangeHandler(std::function<void(RecordingCountdown*)> handler);
    void setCount(int count) { count_ = count; }

private:
    void show(bool showing);

    dispatch::Dispatcher& dispatcher_;
    dispatch::Published<bool>& isShowing_;
    int count_;
    std::function<void()> onComplete_;
    std::function<void(RecordingCountdown*)> changeHandler_;
    std::unique_ptr<RecordingCountdown> countdown_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    dispatch::Subscription subscription_;
};

}  // namespace glimra::capture
