#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Glimra/editor/media_probe.h"
#include "Glimra/model/source_info.h"
#include "Glimra/model/url.h"
#include "platform/dispatch/cancellation_token.h"
#include "platform/dispatch/dispatcher.h"

// The media intake's probes as the editor waits for them: each look at a file runs on one serial
// queue, one file at a time, and its answer comes back as a main-queue task. The pauses between the
// attempts of the length probe are dispatcher timers, so tests move them on a manual clock.
//
// Thread: main, for every call and every callback. Answers still on their way when the object goes
// are dropped, and its pending pauses are cancelled.
namespace glimra::editor {

// The cancellation of one intake task: once cancelled, every later length probe of that task answers
// 0. Copies share one flag; cancel() may be called from any thread.
using IntakeCancellation = dispatch::CancellationToken;

class IntakeProbes {
public:
    // A file gets this many looks for its length, with a pause between two of them.
    static constexpr int kDurationAttempts = 6;
    static constexpr dispatch::Duration kRetryPause = std::chrono::milliseconds(120);
    static constexpr const char* kQueueLabel = "glimra.editor.media-intake";

    // Called with the length in seconds, or 0 (missing file, cancelled task, no valid length after
    // every attempt), and the facts of the look that decided: the one that found the length, or
    // with 0 the last look (a missing file's facts hold the failure "The file could not be found.";
    // a cancelled task's are empty).
    using DurationDone = std::function<void(double seconds, const MediaFacts& facts)>;

    // The dispatcher must outlive the object; the probe is shared with the queue's tasks.
    IntakeProbes(dispatch::Dispatcher& dispatcher, std::shared_ptr<MediaProbe> probe);
    ~IntakeProbes();
    IntakeProbes(const IntakeProbes&) = delete;
    IntakeProbes& operator=(const IntakeProbes&) = delete;

    // The length of a movie file: 0 at once when no file exists (tested once, before the first
    // look); otherwise up to six looks with a 0.12 s pause after each one that found no valid
    // length, each look answering 0 instead when `cancel` is set by then. After the sixth failed
    // look it logs "⚠️ Ignoring invalid video duration for <file name>".
    void loadValidDuration(const model::Url& file, IntakeCancellation cancel, DurationDone done);

    // One look at a file, with no second look and no pause: its facts, or the failure "The file could
    // not be found." when no file exists.
    void examineFile(const model::Url& file, std::function<void(MediaFacts)> done);

    // The displayed size and classification of a file's picture for the track it will feed: a zero
    // size when it has no picture, and when it cannot be read, after logging
    // "⚠️ Failed to detect source dimensions: <reason>". One look, no existence test.
    void detectSourceDimensions(const model::Url& file, model::TrackType trackType,
                                std::function<void(model::SourceInfo)> done);

private:
    struct Attempt;
    void look(std::shared_ptr<Attempt> attempt, bool testExistence);
    void answered(std::shared_ptr<Attempt> attempt, const MediaFacts& facts);
    void pauseThenLook(std::shared_ptr<Attempt> attempt);
    // Runs the work on the probe queue, made on first use.
    void onProbeQueue(std::function<void()> work);

    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<MediaProbe> probe_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::map<uint64_t, dispatch::TimerHandle> pauses_;
    uint64_t nextPause_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // tasks and timers hold it weakly
};

// The local path the probes open for a URL: its decoded path for a file URL, else the URL's text,
// which the media layer refuses as no local file.
std::string probePath(const model::Url& file);

}  // namespace glimra::editor
