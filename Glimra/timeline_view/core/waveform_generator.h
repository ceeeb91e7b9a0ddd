#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Glimra/timeline_view/core/waveform_data.h"
#include "platform/media/asset_probe.h"

namespace glimra::dispatch {
class Queue;
}

// Turns the audio of a media file into loudness levels for the timeline, and remembers them by
// path for the rest of the run. A file is read as 16-bit mono at 44100 Hz; each level is the RMS of
// one bucket of samples times three, capped at 1.
//
// Work that nobody waits for any more stops: an analysis ends (without an answer, and nothing is
// cached) between two blocks of samples once whoever asked for it has gone, or once its generator
// is stopped or destroyed. The shared generator is never destroyed: the program stops it as it
// quits, and the process's end stops it at the latest, so that its thread has ended before the
// program's statics go.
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
    // As stop().
    ~WaveformGenerator();
    WaveformGenerator(const WaveformGenerator&) = delete;
    WaveformGenerator& operator=(const WaveformGenerator&) = delete;

    // The application's generator. Thread: any; made on first use and kept until the process ends,
    // whose exit handlers stop it (see stop()).
    static WaveformGenerator& shared();

    // Stops the analysis in progress after its current block of samples (or before it opens its
    // file), drops those waiting without calling their `done`, and waits for the analysis thread to
    // end. Analyses asked for afterwards are dropped the same way, and analyse() answers only what is
    // cached. Thread: any.
    void stop();

    // The levels of the file at `path`, levelsPerSecond of its duration. A path analysed before is
    // answered from the cache whatever levelsPerSecond is now. A file without audio gives
    // noAudioTrack, kept while the file keeps its size and modification time; other failures are not
    // cached (its detail is why its sound cannot be read, as the import says it, when its only sound
    // tracks cannot be read as sound). A file that is not media gives openFailed, and a duration
    // that is not a finite count, a read or decode error, a track that ends well short of its length or an analysis
    // stopped because `interest` expired or the generator is going give readerFailed. The levels' memory is bounded
    // whatever the file's length (see WaveformAccumulator): a silent stretch is kept as one run, and more sound than
    // the bound holds is kept at a coarser rate.
    WaveformOutcome analyse(const std::string& path, int levelsPerSecond);
    WaveformOutcome analyse(const std::string& path, int levelsPerSecond, std::weak_ptr<const void> interest);

    // Runs analyse() on the analysis queue; `done` runs there with the outcome. Post it on to the
    // main queue to touch views, and check that the view still exists when it arrives. With an
    // `interest`, the analysis stops once it has expired (when the file has left the project).
    void generateWaveform(const std::string& path, int levelsPerSecond, std::function<void(WaveformOutcome)> done);
    void generateWaveform(const std::string& path, int levelsPerSecond, std::weak_ptr<const void> interest,
                          std::function<void(WaveformOutcome)> done);

    // As above, with `done` posted to `replyQueue` (the main queue for views) and dropped there when
    // `receiver` has gone by then; the analysis stops when `receiver` goes before it ends. The queue
    // must outlive the analysis.
    void generateWaveform(const std::string& path, int levelsPerSecond, dispatch::Queue& replyQueue,
                          std::weak_ptr<const void> receiver, std::function<void(WaveformOutcome)> done);

    std::optional<WaveformData> cached(const std::string& path) const;

private:
    // What the analysis queue's tasks need; shared with them so that none outlives what it touches.
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, WaveformData> cache;  // guarded by mutex
        // Files found without sound, with the size and time they had then; guarded by mutex.
        std::map<std::string, std::pair<media::FileAttributes, WaveformOutcome>> withoutSound;
        std::atomic<bool> stopping{false};
    };
    // Whether an analysis should stop: its generator is going, or nobody waits for it.
    struct StopWhen {
        std::shared_ptr<const State> state;
        std::optional<std::weak_ptr<const void>> interest;  // none: wanted until the generator goes
        bool operator()() const;
    };
    static WaveformOutcome analyseFor(State& state, const std::string& path, int levelsPerSecond, const StopWhen& stop);
    static WaveformOutcome analyseUncached(const std::string& path, int levelsPerSecond, const StopWhen& stop);
    void post(const std::string& path, int levelsPerSecond, std::optional<std::weak_ptr<const void>> interest,
              std::function<void(WaveformOutcome)> done);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex queueMutex_;
    std::shared_ptr<dispatch::Queue> queue_;  // guarded by queueMutex_; null once stopped
};

}  // namespace glimra::timeline_view
