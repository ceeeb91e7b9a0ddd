/*
 * Passes the editor's calls on to the platform player it owns and spreads that player's single
 * rate callback over several observers. The rate callback and the subscriptions hold the observer
 * list only weakly, so one that runs after this object is gone finds no list and does nothing.
 */
#include "Glimra/preview/composed_preview_player.h"

#include <utility>
#include <vector>

namespace glimra::preview {

ComposedPreviewPlayer::ComposedPreviewPlayer(std::unique_ptr<composition::Player> player) : player_(std::move(player)) {
    const std::weak_ptr<RateObservers> weak = rateObservers_;
    player_->setRateHandler([weak](double) {
        const auto observers = weak.lock();
        if (!observers)
            return;
        // A copy: an observer may end its own or another's observation.
        std::vector<std::function<void()>> calls;
        for (const auto& [id, call] : observers->observers)
            calls.push_back(call);
        // An observer removed by an earlier call of the same round is still called this once,
        // because the round runs over the copy.
        for (const auto& call : calls)
            call();
    });
}

ComposedPreviewPlayer::~ComposedPreviewPlayer() {
    // Members are destroyed after this body, so both handlers are detached while the platform
    // player still exists.
    player_->setRateHandler({});
    player_->setItemStatusHandler({});
}

void ComposedPreviewPlayer::seek(MediaTime time, MediaTime tolerance, std::function<void(bool finished)> completion) {
    player_->seek(time, tolerance, tolerance, std::move(completion));
}

dispatch::Subscription ComposedPreviewPlayer::observeRate(std::function<void()> changed) {
    // Ids only grow, so ending an old observation cannot remove a newer one, and observers are
    // called in the order they registered.
    const int id = rateObservers_->nextId++;
    rateObservers_->observers.emplace(id, std::move(changed));
    const std::weak_ptr<RateObservers> weak = rateObservers_;
    return dispatch::Subscription([weak, id] {
        if (const auto observers = weak.lock())
            observers->observers.erase(id);
    });
}

double ComposedPreviewPlayer::preferredForwardBufferDuration() const {
    const std::shared_ptr<composition::PlayerItem> item = player_->currentItem();
    return item ? item->preferredForwardBufferDuration() : 0;
}

void ComposedPreviewPlayer::setPreferredForwardBufferDuration(double seconds) {
    // The value lives on the item: with none installed the request is dropped, not kept for a
    // later item.
    if (const std::shared_ptr<composition::PlayerItem> item = player_->currentItem())
        item->setPreferredForwardBufferDuration(seconds);
}

void ComposedPreviewPlayer::setAudioOutputDevice(std::optional<std::string> deviceUID) {
    player_->setAudioOutputDevice(std::move(deviceUID));
}

}  // namespace glimra::preview
