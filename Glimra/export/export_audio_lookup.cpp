/*
 * Makes an asynchronous sound check look like a plain blocking call. Each lookup starts the check
 * with a callback that fulfils a promise, then waits on the matching future in short steps so that
 * the stop flag is noticed between them. The result becomes the track description the export
 * needs, or none.
 */
#include "Glimra/export/export_audio_lookup.h"

#include <chrono>
#include <future>
#include <utility>

#include "Glimra/preview/audio_track_presence.h"

namespace glimra::exporter {

namespace {

// How often a waiting export looks whether it was stopped.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

}  // namespace

AudioTrackLookup presenceCheckedAudioLookup(dispatch::Dispatcher& dispatcher, dispatch::CancellationToken cancel,
                                            std::shared_ptr<const std::atomic<bool>> stopped) {
    std::shared_ptr<dispatch::Queue> queue = dispatcher.makeSerialQueue("glimra.export.audio-probe");
    return [&dispatcher, queue, cancel, stopped](const std::string& path, int attempts,
                                                 int retryDelayMs) -> std::optional<AudioSourceTrack> {
        // Shared with the answer, which may still be finishing on the queue when the wait ends.
        auto answer = std::make_shared<std::promise<std::optional<preview::AudioTrackProbeResult>>>();
        std::future<std::optional<preview::AudioTrackProbeResult>> future = answer->get_future();
        // A negative delay is raised to 0 before the cast, since -1 as an unsigned 64-bit number
        // would be 2^64 - 1 milliseconds.
        preview::AudioTrackProbe probe = preview::hasAudioTrack(
            path, attempts, static_cast<uint64_t>(std::max(retryDelayMs, 0)),
            preview::AudioTrackProbeContext{dispatcher, *queue, cancel},
            [answer](std::optional<preview::AudioTrackProbeResult> result) { answer->set_value(std::move(result)); });
        while (future.wait_for(kStopCheckInterval) != std::future_status::ready) {
            // Returns without waiting for the callback, which can still fulfil the promise it
            // shares.
            if (*stopped) {
                cancel.cancel();
                return std::nullopt;
            }
        }
        std::optional<preview::AudioTrackProbeResult> found = future.get();
        if (!found)
            return std::nullopt;
        return AudioSourceTrack{path, found->audioTrack.streamIndex, found->asset.duration};
    };
}

}  // namespace glimra::exporter
