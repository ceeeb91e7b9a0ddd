/*
 * Stands in for the preview player: it records requests, reports rate changes at once, and leaves
 * each seek open until the test completes it, oldest first.
 */
#include "tests/editor/fake_preview_player.h"

#include <algorithm>

namespace glimra::editor::testing {

void FakePreviewPlayer::seek(MediaTime time, MediaTime tolerance, std::function<void(bool)> completion) {
    seeks.push_back({time, tolerance, std::move(completion)});
}

void FakePreviewPlayer::play() {
    ++playCalls;
    changeRate(1);
}

void FakePreviewPlayer::pause() {
    ++pauseCalls;
    changeRate(0);
}

dispatch::Subscription FakePreviewPlayer::observeRate(std::function<void()> changed) {
    auto slot = std::make_shared<std::function<void()>>(std::move(changed));
    rateObservers_->push_back(slot);
    // A weak reference lets a subscription outlive the observer list; cancelling it then does
    // nothing.
    std::weak_ptr<std::vector<std::shared_ptr<std::function<void()>>>> weak = rateObservers_;
    return dispatch::Subscription([weak, slot] {
        if (auto observers = weak.lock())
            std::erase(*observers, slot);
    });
}

void FakePreviewPlayer::setPreferredForwardBufferDuration(double seconds) {
    forwardBuffer = seconds;
    ++forwardBufferWrites;
}

void FakePreviewPlayer::setAudioOutputDevice(std::optional<std::string> deviceUID) {
    outputDevices.push_back(std::move(deviceUID));
}

void FakePreviewPlayer::changeRate(double rate) {
    rate_ = rate;
    // Iterates over a copy, because an observer may subscribe or unsubscribe during its call and
    // change the list. One removed midway is still called in this round.
    const auto observers = *rateObservers_;
    for (const auto& observer : observers)
        (*observer)();
}

void FakePreviewPlayer::completeNextSeek(bool finished) {
    // With no seek left open, the call does nothing.
    if (completedSeeks >= seeks.size())
        return;
    // Taken out first: the completion may start the next seek, which appends to the list.
    auto completion = std::move(seeks[completedSeeks++].completion);
    if (completion)
        completion(finished);
}

}  // namespace glimra::editor::testing
