#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Glimra/timeline_view/core/waveform_data.h"

namespace glimra::dispatch {
class Queue;
}

// Turns the audio of a media file into loudness levels for the timeline, and remembers them by
// path for the rest of the run. A file is read as 16-bit mono at 44100 Hz; each level is the RMS of
// one bucket of samples times three, capped at 1.
//
// Thread: any (the cache is internally locked). analyse() blocks while it reads; generateWaveform()
// runs it on the generator's own analysis queue.
namespace glimra::timeline_view {

struct WaveformOutcome {
    std::optional<WaveformData> data;  // set on success
    WaveformError error;               // meaningful only without data
    bool ok() const { return data.has_value(); }
};

class WaveformGenerator {
public:
    static constexpr int kAnalysisSampleRate = 44100;

    WaveformGenerator();
    ~WaveformGenerator();
    WaveformGenerator(const WaveformGenerator&) = delete;
    WaveformGenerator& operator=(const WaveformGenerator&) = delete;

    // The application's generator. Thread: any; made on first use and kept until exit.
    static WaveformGenerator& shared();

    // The levels of the file at `path`, levelsPerSecond of its stated duration. A path analysed
    // before is answered from the cache whatever levelsPerSecond is now. Failures are not cached:
    // a file without audio gives noAudioTrack, one that is not media openFailed, and a duration
    // that is not a finite count, a read or decode error or a track that ends well short of its
    // stated length give readerFailed.
    WaveformOutcome analyse(const std::string& path, int levelsPerSecond);

    // Runs analyse() on the analysis queue; `done` runs there with the outcome. Post it on to the
    // main queue to touch views, and check that the view still exists when it arrives.
    void generateWaveform(const std::string& path, int levelsPerSecond, std::function<void(WaveformOutcome)> done);

    // As above, with `done` posted to `replyQueue` (the main queue for views) and dropped there when
    // `receiver` has gone by then. The queue must outlive the analysis.
    void generateWaveform(const std::string& path, int levelsPerSecond, dispatch::Queue& replyQueue,
                          std::weak_ptr<const void> receiver, std::function<void(WaveformOutcome)> done);

    std::optional<WaveformData> cached(const std::string& path) const;

private:
    WaveformOutcome analyseUncached(const std::string& path, int levelsPerSecond) const;

    mutable std::mutex mutex_;
    std::map<std::string, WaveformData> cache_;  // guarded by mutex_
    std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace glimra::timeline_view
