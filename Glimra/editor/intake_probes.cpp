/*
 * Runs media probes on a serial queue and delivers their answers on the main queue. The length
 * probe is a loop spread over tasks: look probes the file, answered judges the facts, and
 * pauseThenLook sets a timer that calls look again, with one shared Attempt carried all the way
 * round. The other two requests answer after a single look. Each main-queue task and timer first
 * checks its weak pointer to alive_, so nothing touches the object or calls back once it is gone.
 */
#include "Glimra/editor/intake_probes.h"

#include <utility>

#include "Glimra/editor/imported_file_check.h"
#include "platform/foundation/log.h"
#include "platform/media/media_error.h"

namespace glimra::editor {

// The state of one length request, kept alive by the tasks and timers that hold it. The number
// counts looks from 1 and is changed only on the main queue, between two looks.
struct IntakeProbes::Attempt {
    std::string path;
    std::string fileName;
    IntakeCancellation cancel;
    DurationDone done;
    int number = 1;
};

std::string probePath(const model::Url& file) {
    return file.isFileUrl() ? file.path() : file.text;
}

IntakeProbes::IntakeProbes(dispatch::Dispatcher& dispatcher, std::shared_ptr<MediaProbe> probe)
    : dispatcher_(dispatcher), probe_(std::move(probe)) {}

IntakeProbes::~IntakeProbes() {
    // Resetting alive_ makes the weak pointers held by queued tasks and timers expire, so those
    // that still run return without using this object.
    alive_.reset();
    pauses_.clear();
}

void IntakeProbes::onProbeQueue(std::function<void()> work) {
    if (!queue_)
        queue_ = dispatcher_.makeSerialQueue(kQueueLabel);
    queue_->async(std::move(work));
}

void IntakeProbes::loadValidDuration(const model::Url& file, IntakeCancellation cancel, DurationDone done) {
    auto attempt = std::make_shared<Attempt>();
    attempt->path = probePath(file);
    attempt->fileName = file.lastPathComponent();
    attempt->cancel = std::move(cancel);
    attempt->done = std::move(done);
    look(std::move(attempt), true);
}

namespace {

MediaFacts missingFileFacts() {
    MediaFacts facts;
    facts.failure = media::errorText(media::MediaError::FileNotFound);
    return facts;
}

}  // namespace

void IntakeProbes::look(std::shared_ptr<Attempt> attempt, bool testExistence) {
    // The probe-queue part works on its own copy of the probe pointer and a reference to the main
    // queue; it must not use `this`, because the object may be destroyed meanwhile. `this` is used
    // only in the main-queue task, after the check.
    onProbeQueue([this, weak = std::weak_ptr<int>(alive_), probe = probe_, attempt, testExistence,
                  &main = dispatcher_.mainQueue()] {
        std::optional<MediaFacts> facts;
        const bool missing = testExistence && !probe->fileExists(attempt->path);
        // Cancellation is read after the existence test, so a missing file is reported as missing
        // even when the task was cancelled. In both cases the facts stay empty and the answer is
        // 0.
        if (!missing && !attempt->cancel.isCancelled())
            facts = probe->probe(attempt->path);
        main.async([this, weak, attempt, missing, facts = std::move(facts)] {
            if (!weak.lock())
                return;
            if (facts)
                answered(attempt, *facts);
            else
                attempt->done(0, missing ? missingFileFacts() : MediaFacts{});
        });
    });
}

void IntakeProbes::answered(std::shared_ptr<Attempt> attempt, const MediaFacts& facts) {
    if (facts.validDuration) {
        // The left-out sound is logged only for the look that found the length, so repeated looks
        // do not repeat the line.
        if (facts.soundLeftOut)
            logMessage(LogCategory::warning, soundLeftOutLine(attempt->fileName, *facts.soundLeftOut));
        attempt->done(*facts.validDuration, facts);
        return;
    }
    // A look that failed outright is retried just like one that found no length. Looks 1 to 5 are
    // each followed by a pause and the sixth gives up, which makes five pauses of 120 ms, 0.6 s in
    // all.
    if (attempt->number < kDurationAttempts) {
        pauseThenLook(std::move(attempt));
        return;
    }
    logMessage(LogCategory::warning, "Ignoring invalid video duration for " + logSafe(attempt->fileName));
    attempt->done(0, facts);
}

void IntakeProbes::pauseThenLook(std::shared_ptr<Attempt> attempt) {
    // Ended pauses are swept out here, before the new one is added. The running key lets the
    // pauses of several files stand side by side in the map.
    std::erase_if(pauses_, [](const auto& entry) { return !entry.second.isActive(); });
    pauses_[nextPause_++] = dispatcher_.scheduleOnce(kRetryPause, dispatcher_.mainQueue(),
                                                     [this, weak = std::weak_ptr<int>(alive_), attempt] {
                                                         if (!weak.lock())
                                                             return;
                                                         ++attempt->number;
                                                         look(attempt, false);
                                                     });
}

void IntakeProbes::examineFile(const model::Url& file, std::function<void(MediaFacts)> done) {
    onProbeQueue([weak = std::weak_ptr<int>(alive_), probe = probe_, path = probePath(file), done = std::move(done),
                  &main = dispatcher_.mainQueue()]() mutable {
        const MediaFacts facts = probe->fileExists(path) ? probe->probe(path) : missingFileFacts();
        main.async([weak, facts = std::move(facts), done = std::move(done)] {
            if (weak.lock())
                done(facts);
        });
    });
}

void IntakeProbes::detectSourceDimensions(const model::Url& file, model::TrackType trackType,
                                          std::function<void(model::SourceInfo)> done) {
    onProbeQueue([weak = std::weak_ptr<int>(alive_), probe = probe_, path = probePath(file), trackType,
                  done = std::move(done), &main = dispatcher_.mainQueue()]() mutable {
        // The probe is called while the capture list is built, so it still runs on the probe
        // queue; only the finished facts travel to the main queue.
        main.async([weak, facts = probe->probe(path), trackType, done = std::move(done)] {
            if (!weak.lock())
                return;
            // A failure is only logged; the callback is still called, so the caller gets an answer
            // either way.
            if (facts.failure)
                logMessage(LogCategory::warning, "Failed to detect source dimensions: " + logSafe(*facts.failure));
            done(sourceInfoFrom(facts, trackType));
        });
    });
}

}  // namespace glimra::editor
