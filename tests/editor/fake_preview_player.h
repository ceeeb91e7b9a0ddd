#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/preview_player.h"

// A preview player for tests: seeks wait until the test completes them, the rate changes only when
// the test or play()/pause() set it, and every call is recorded.
namespace glimra::editor::testing {

class FakePreviewPlayer final : public PreviewPlayer {
public:
    struct SeekCall {
        MediaTime time;
        MediaTime tolerance;
        std::function<void(bool)> completion;
    };

    void seek(MediaTime time, MediaTime tolerance, std::function<void(bool)> completion) override;
    void play() override;
    void pause() override;
    double rate() const override { return rate_; }
    dispatch::Subscription observeRate(std::function<void()> changed) override;
    bool hasCurrentItem() const override { return hasItem; }
    double preferredForwardBufferDuration() const override { return forwardBuffer; }
    void setPreferredForwardBufferDuration(double seconds) override;
    void setAudioOutputDevice(std::optional<std::string> deviceUID) override;

    // Sets the rate as the player would on its own (at the end of the media, say) and notifies.
    void changeRate(double rate);
    // Completes the oldest seek not completed yet.
    void completeNextSeek(bool finished = true);
    size_t waitingSeeks() const { return seeks.size() - completedSeeks; }

    std::vector<SeekCall> seeks;
    size_t completedSeeks = 0;
    int playCalls = 0;
    int pauseCalls = 0;
    bool hasItem = true;
    double forwardBuffer = 1.0;
    int forwardBufferWrites = 0;
    std::vector<std::optional<std::string>> outputDevices;

private:
    double rate_ = 0;
    std::shared_ptr<std::vector<std::shared_ptr<std::function<void()>>>> rateObservers_ =
        std::make_shared<std::vector<std::shared_ptr<std::function<void()>>>>();
};

}  // namespace glimra::editor::testing
