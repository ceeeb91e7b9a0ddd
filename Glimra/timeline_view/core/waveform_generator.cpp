#include "Glimra/timeline_view/core/waveform_generator.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/timeline_view/core/waveform_levels.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/media/audio_reader.h"

namespace glimra::timeline_view {

namespace {

// Large enough that a long silence, which the reader hands out sample by sample, passes quickly;
// small enough to stay in the processor's cache.
constexpr int kChunkFrames = 1 << 16;
// Raw per-sample magnitudes are the result only for files shorter than one level; a file whose
// stated duration is far below its real length must not make them grow without bound.
constexpr int64_t kRawSampleLimit = int64_t{1} << 22;

WaveformOutcome failure(WaveformError::Code code, std::string detail) {
    return WaveformOutcome{std::nullopt, WaveformError{code, std::move(detail)}};
}

struct ReadPass {
    bool ok = false;
    std::string detail;
};

// Feeds the whole audio track through the accumulator, or up to where `stop` says so.
template <typename Stop>
ReadPass readTrack(const std::string& path, int streamIndex, WaveformAccumulator& accumulator, const Stop& stop) {
    media::AudioReaderOptions options;
    options.streamIndex = streamIndex;
    options.format = {WaveformGenerator::kAnalysisSampleRate, 1, media::SampleFormat::Int16, false};
    auto reader = media::AudioReader::open(path, options);
    if (!reader)
        return {false, media::errorName(reader.error())};
    std::vector<int16_t> chunk(kChunkFrames);
    for (;;) {
        if (stop())
            return {false, "the analysis was stopped"};
        const auto count = reader.value()->read(chunk.data(), kChunkFrames);
        if (!count)
            return {false, media::errorName(count.error())};
        if (count.value() == 0)
            return {true, {}};
        accumulator.add(chunk.data(), count.value());
    }
}

}  // namespace

bool WaveformGenerator::StopWhen::operator()() const {
    return state->stopping.load() || (interest && interest->expired());
}

WaveformGenerator::WaveformGenerator() : queue_(dispatch::makeThreadQueue("waveform.analysis")) {}

WaveformGenerator::~WaveformGenerator() {
    stop();
}

void WaveformGenerator::stop() {
    state_->stopping = true;
    std::shared_ptr<dispatch::Queue> queue;
    {
        const std::lock_guard lock(queueMutex_);
        queue = std::move(queue_);
    }
    // The last holder: drops the waiting analyses and joins the thread once the one in progress has
    // seen the stop.
    queue.reset();
}

WaveformGenerator& WaveformGenerator::shared() {
    // Never destroyed, so that what its analyses touch stays; the process's end stops it at the
    // latest, before the statics made before it go (those made later are gone by then, which is why
    // the caches an analysis reads live as long as the process).
    static WaveformGenerator* const generator = [] {
        auto* made = new WaveformGenerator;
        std::atexit([] { shared().stop(); });
        return made;
    }();
    return *generator;
}

std::optional<WaveformData> WaveformGenerator::cached(const std::string& path) const {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->cache.find(path);
    if (found == state_->cache.end())
        return std::nullopt;
    return found->second;
}

WaveformOutcome WaveformGenerator::analyse(const std::string& path, int levelsPerSecond) {
    return analyseFor(*state_, path, levelsPerSecond, StopWhen{state_, std::nullopt});
}

WaveformOutcome WaveformGenerator::analyse(const std::string& path, int levelsPerSecond,
                                           std::weak_ptr<const void> interest) {
    return analyseFor(*state_, path, levelsPerSecond, StopWhen{state_, std::move(interest)});
}

WaveformOutcome WaveformGenerator::analyseFor(State& state, const std::string& path, int levelsPerSecond,
                                              const StopWhen& stop) {
    const auto file = media::fileAttributes(path);
    {
        const std::lock_guard lock(state.mutex);
        if (const auto found = state.cache.find(path); found != state.cache.end())
            return {found->second, {}};
        if (const auto found = state.withoutSound.find(path);
            file && found != state.withoutSound.end() && found->second.first == *file)
            return found->second.second;
    }
    if (stop())
        return failure(WaveformError::Code::readerFailed, "the analysis was stopped");
    WaveformOutcome outcome = analyseUncached(path, levelsPerSecond, stop);
    const std::lock_guard lock(state.mutex);
    if (outcome.ok())
        state.cache[path] = *outcome.data;
    else if (outcome.error.code == WaveformError::Code::noAudioTrack && file)
        state.withoutSound[path] = {*file, outcome};
    return outcome;
}

void WaveformGenerator::post(const std::string& path, int levelsPerSecond,
                             std::optional<std::weak_ptr<const void>> interest,
                             std::function<void(WaveformOutcome)> done) {
    std::shared_ptr<dispatch::Queue> queue;
    {
        const std::lock_guard lock(queueMutex_);
        queue = queue_;
    }
    if (!queue)
        return;  // stopped: dropped as the analyses that were waiting
    queue->async([state = state_, path, levelsPerSecond, interest = std::move(interest), done = std::move(done)] {
        done(analyseFor(*state, path, levelsPerSecond, StopWhen{state, interest}));
    });
}

void WaveformGenerator::generateWaveform(const std::string& path, int levelsPerSecond,
                                         std::function<void(WaveformOutcome)> done) {
    post(path, levelsPerSecond, std::nullopt, std::move(done));
}

void WaveformGenerator::generateWaveform(const std::string& path, int levelsPerSecond,
                                         std::weak_ptr<const void> interest,
                                         std::function<void(WaveformOutcome)> done) {
    post(path, levelsPerSecond, std::move(interest), std::move(done));
}

void WaveformGenerator::generateWaveform(const std::string& path, int levelsPerSecond, dispatch::Queue& replyQueue,
                                         std::weak_ptr<const void> receiver,
                                         std::function<void(WaveformOutcome)> done) {
    post(path, levelsPerSecond, receiver, [&replyQueue, receiver, done = std::move(done)](WaveformOutcome outcome) {
        replyQueue.async([receiver, done, outcome = std::move(outcome)] {
            if (receiver.lock())
                done(outcome);
        });
    });
}

WaveformOutcome WaveformGenerator::analyseUncached(const std::string& path, int levelsPerSecond, const StopWhen& stop) {
    using Code = WaveformError::Code;
    const auto asset = media::probeAsset(path);
    if (!asset)
        return failure(Code::openFailed, media::errorName(asset.error()));
    const media::TrackInfo* track = asset->firstTrack(media::TrackKind::Audio);
    if (track == nullptr) {
        return failure(Code::noAudioTrack, asset->unreadableSound.empty()
                                               ? std::string()
                                               : editor::unreadableSoundReason(asset->unreadableSound.front()));
    }

    const double seconds = asset->duration.seconds();
    if (!std::isfinite(seconds) || seconds < 0)
        return failure(Code::readerFailed, "duration is not a finite time");
    const double product = seconds * static_cast<double>(levelsPerSecond);
    if (!(product >= std::numeric_limits<int>::min() && product <= std::numeric_limits<int>::max())) {
        return failure(Code::readerFailed, "level count out of range");
    }
    const auto target = static_cast<int64_t>(product);

    const double trackSeconds = track->duration.isValid() ? track->duration.seconds() : seconds;
    const auto expected = static_cast<int64_t>(std::llround(std::max(0.0, trackSeconds) * kAnalysisSampleRate));
    WaveformAccumulator accumulator(target, expected, kRawSampleLimit);
    const ReadPass pass = readTrack(path, track->streamIndex, accumulator, stop);
    if (!pass.ok)
        return failure(Code::readerFailed, pass.detail);
    // A demuxer that meets the end of a cut-off file ends the track quietly; its stated length tells.
    const int64_t count = accumulator.sampleCount();
    if (count + 8192 + expected / 100 < expected)
        return failure(Code::readerFailed, "the audio ends early");

    auto levels = accumulator.finish();
    if (!levels && accumulator.rawOverflow())
        return failure(Code::readerFailed, "far more audio than stated");
    if (!levels) {
        WaveformAccumulator exact(target, count, kRawSampleLimit);
        const ReadPass again = readTrack(path, track->streamIndex, exact, stop);
        if (!again.ok)
            return failure(Code::readerFailed, again.detail);
        levels = exact.finish();
        if (!levels)
            return failure(Code::readerFailed, "the audio changed while it was read");
    }
    return {WaveformData{std::move(*levels), seconds, static_cast<double>(levelsPerSecond)}, {}};
}

}  // namespace glimra::timeline_view
