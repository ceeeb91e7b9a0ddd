/*
 * Stands in for the editor and the preview behind the audio rack, so rack code can be tested
 * without either. The fake editor keeps its project in a Published value: the rack's setters copy
 * it, change the copy and set it back, which is what notifies observers. The fake preview just
 * counts requests and answers a hot swap as the test has chosen.
 */
#pragma once

#include <optional>
#include <vector>

#include "Glimra/inspectors/core/audio_rack_ports.h"

namespace glimra::inspectors::testing {

// The project as far as the audio rack sees it.
struct FakeProject {
    std::optional<model::AudioFXSettings> audioFX;
    std::vector<TrackLevel> tracks;

    bool operator==(const FakeProject&) const = default;
};

// An editor whose project is a Published value and which counts the rack's writes.
class FakeRackEditor final : public AudioRackEditor {
public:
    explicit FakeRackEditor(FakeProject project = {}) : project_(std::move(project)) {}

    std::optional<model::AudioFXSettings> audioFX() const override { return project_.value().audioFX; }
    std::vector<TrackLevel> trackLevels() const override { return project_.value().tracks; }
    void setAudioFX(const model::AudioFXSettings& settings) override {
        // Counts calls, not changes: setting equal settings counts too, while replaceProject()
        // does not.
        ++writes;
        FakeProject p = project_.value();
        p.audioFX = settings;
        project_.set(std::move(p));
    }
    void setTrackMuted(size_t index, bool muted) override {
        ++writes;
        FakeProject p = project_.value();
        // An index past the last track throws std::out_of_range. The call has been counted by
        // then, but the project is untouched because only the copy was being edited.
        p.tracks.at(index).isMuted = muted;
        project_.set(std::move(p));
    }
    void setTrackVolume(size_t index, float volume) override {
        ++writes;
        FakeProject p = project_.value();
        p.tracks.at(index).volume = volume;
        project_.set(std::move(p));
    }
    dispatch::Subscription observeProject(std::function<void()> onChange) override {
        // Swallows the first notification, taken to be the current value delivered on subscribing,
        // so onChange runs for later ones only. The flag is copied into the lambda, giving each
        // subscription its own.
        bool first = true;
        return project_.subscribe([first, onChange = std::move(onChange)](const FakeProject&) mutable {
            if (!std::exchange(first, false))
                onChange();
        });
    }

    const FakeProject& project() const { return project_.value(); }
    // An edit from elsewhere in the editor (not through the rack).
    void replaceProject(FakeProject project) { project_.set(std::move(project)); }

    int writes = 0;

private:
    dispatch::Published<FakeProject> project_;
};

class FakeRackPreview final : public AudioRackPreview {
public:
    bool hotSwapAudioMix() override {
        // Counted before the answer is given, so failed swaps are included.
        ++swaps;
        return swapSucceeds;
    }
    void scheduleAudioMixRebuild() override { ++rebuilds; }

    // Set to false to take the rack through a failed swap.
    bool swapSucceeds = true;
    int swaps = 0;
    int rebuilds = 0;
};

}  // namespace glimra::inspectors::testing
