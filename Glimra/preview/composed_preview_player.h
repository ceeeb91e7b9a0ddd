#pragma once

// The editor's preview player made of the platform's player: one per installed preview. Seeks,
// play and pause reach the platform player; the forward buffer the editor asks for is how far the
// current item's pictures are rendered ahead, never the sound output's latency, so a long buffer
// while playing does not delay a mute, a swap or a seek.
//
// Thread: main for every call. Rate observers and the item status handler run on the main queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Glimra/editor/preview_player.h"
#include "platform/composition/player.h"

namespace glimra::preview {

class ComposedPreviewPlayer final : public editor::PreviewPlayer {
public:
    // Takes the platform player, which already holds its item (or none).
    explicit ComposedPreviewPlayer(std::unique_ptr<composition::Player> player);
    ~ComposedPreviewPlayer() override;
    ComposedPreviewPlayer(const ComposedPreviewPlayer&) = delete;
    ComposedPreviewPlayer& operator=(const ComposedPreviewPlayer&) = delete;

    void seek(MediaTime time, MediaTime tolerance, std::function<void(bool finished)> completion) override;
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    double rate() const override { return player_->rate(); }
    dispatch::Subscription observeRate(std::function<void()> changed) override;

    bool hasCurrentItem() const override { return player_->currentItem() != nullptr; }
    double preferredForwardBufferDuration() const override;
    void setPreferredForwardBufferDuration(double seconds) override;
    void setAudioOutputDevice(std::optional<std::string> deviceUID) override;

    // The item status handler of the platform player, with the item whose status changed; one at a
    // time, an empty one removes it.
    void setItemStatusHandler(std::function<void(const std::shared_ptr<composition::PlayerItem>&)> handler) {
        player_->setItemStatusHandler(std::move(handler));
    }
    composition::Player& player() { return *player_; }
    const composition::Player& player() const { return *player_; }

private:
    std::unique_ptr<composition::Player> player_;
    // Shared with the rate handler, which outlives no observer it calls.
    struct RateObservers {
        std::map<int, std::function<void()>> observers;
        int nextId = 0;
    };
    std::shared_ptr<RateObservers> rateObservers_ = std::make_shared<RateObservers>();
};

}  // namespace glimra::preview
