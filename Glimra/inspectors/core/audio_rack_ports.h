#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Glimra/model/audio_fx_settings.h"
#include "Glimra/model/timeline_track.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/uuid.h"

// What the audio rack reads and writes of the open project's editor, and what it asks of the live
// preview. The editor window hands the rack one of each; tests use fakes.
//
// Thread: main. Every call is made on the main thread.
namespace glimra::inspectors {

// What a Track Levels row shows of one track.
struct TrackLevel {
    Uuid id;
    model::TrackType type = model::TrackType::primary;
    bool isMuted = false;
    float volume = 1;

    bool operator==(const TrackLevel&) const = default;
};

class AudioRackEditor {
public:
    virtual ~AudioRackEditor() = default;

    // The project's voice-chain settings; absent when the project has none.
    virtual std::optional<model::AudioFXSettings> audioFX() const = 0;
    // The project's tracks, in project order.
    virtual std::vector<TrackLevel> trackLevels() const = 0;

    // Direct writes into the editor's published project: observers are told, no undo step is
    // recorded and the project is not marked as edited by a command.
    virtual void setAudioFX(const model::AudioFXSettings& settings) = 0;
    // The index names a track of trackLevels().
    virtual void setTrackMuted(size_t index, bool muted) = 0;
    virtual void setTrackVolume(size_t index, float volume) = 0;

    // Calls `onChange` after every change of the editor's project, until the subscription ends.
    virtual dispatch::Subscription observeProject(std::function<void()> onChange) = 0;
};

class AudioRackPreview {
public:
    virtual ~AudioRackPreview() = default;

    // Re-applies the project's volumes, mutes and voice chain to the preview's current item without
    // a rebuild; false, changing nothing, when there is nothing that can take the new mix.
    virtual bool hotSwapAudioMix() = 0;
    // Queues an audio-mix rebuild of the preview; returns without waiting for it.
    virtual void scheduleAudioMixRebuild() = 0;
};

}  // namespace glimra::inspectors
