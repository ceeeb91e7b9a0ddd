/*
 * Finds out whether the screen may be recorded, lists what can be captured, and records a source
 * to a file or takes one still. Published state and the stream members are used on main; content
 * queries, access requests, starts and stops run on one serial worker and post their results back
 * through onMain. A successful content query counts as permission, and the preflight answer serves
 * to explain a failed one. startCapture and stopCapture rely on the worker's order, and reports
 * from a stream that is no longer stream_ are ignored.
 */
#include "Glimra/capture/screen_capture_manager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

constexpr const char* kRelaunchText = "After enabling Screen Recording, relaunch Glimra to apply it.";
constexpr const char* kNotGrantedText =
    "Screen recording permission required. If it is already enabled, quit and reopen Glimra.";
// For the case where the preflight check passes but the content query still fails, so asking for
// permission again would not help.
constexpr const char* kContentFailureText =
    "Screen capture permission is enabled, but sources are unavailable. Quit and reopen Glimra.";

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Runs `task` on the main queue unless the owner behind `alive` is gone by then.
void onMain(dispatch::Dispatcher& dispatcher, const std::weak_ptr<bool>& alive, std::function<void()> task) {
    dispatcher.mainQueue().async([alive, task = std::move(task)] {
        // The lock is tested, not kept while the task runs, so the check holds for the whole task
        // only if the owner is destroyed on main.
        if (alive.lock())
            task();
    });
}

// The filter carries the source's own frame as well, from which captureStill works out a different
// size for the configuration.
struct CapturePlan {
    ScreenCaptureFilter filter;
    ScreenStreamConfiguration configuration;
};

// What to grab and at which size: the source's size in points at `scale`, bounded by the quality.
CapturePlan planCapture(const ScreenCaptureSource& source, double scale, model::VideoQuality quality, bool showCursor,
                        bool captureAudio) {
    CapturePlan plan;
    double width = 0, height = 0;
    // A source is either a window or a display: without a window handle, the display handle is
    // dereferenced directly and must be there.
    if (const WindowInfo* window = source.windowHandle()) {
        plan.filter = {ScreenCaptureFilter::Kind::window, {}, *window};
        width = window->frame.width;
        height = window->frame.height;
    } else {
        plan.filter = {ScreenCaptureFilter::Kind::display, *source.displayHandle(), {}};
        width = source.displayHandle()->width;
        height = source.displayHandle()->height;
    }
    const media::PixelSize size = screenCapturePixelSize(width, height, scale, quality);
    plan.configuration.width = size.width;
    plan.configuration.height = size.height;
    // Rate and queue depth are the same for recordings and stills; captureStill replaces just the
    // width and height of its plan.
    plan.configuration.framesPerSecond = 60;
    plan.configuration.queueDepth = 5;
    plan.configuration.showsCursor = showCursor;
    plan.configuration.capturesAudio = captureAudio;
    return plan;
}

}  // namespace

// Each published value gets a main-thread check. The platform is held by shared pointer because
// tasks on the worker take their own share of it, which keeps it alive for a task still running
// when the manager goes.
ScreenCaptureManager::ScreenCaptureManager(dispatch::Dispatcher& dispatcher,
                                           std::shared_ptr<ScreenCapturePlatform> platform)
    : availableDisplays({}, dispatch::mainThreadCheck(dispatcher)),
      availableWindows({}, dispatch::mainThreadCheck(dispatcher)),
      selectedSource(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      captureMode(CaptureMode::display, dispatch::mainThreadCheck(dispatcher)),
      showCursor(true, dispatch::mainThreadCheck(dispatcher)),
      captureAudio(false, dispatch::mainThreadCheck(dispatcher)),
      isCapturing(false, dispatch::mainThreadCheck(dispatcher)),
      hasPermission(false, dispatch::mainThreadCheck(dispatcher)),
      needsRelaunchForPermissionChange(false, dispatch::mainThreadCheck(dispatcher)),
      errorMessage(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      optionsNote(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      dispatcher_(dispatcher),
      platform_(std::move(platform)),
      worker_(dispatcher.makeSerialQueue("Glimra.ScreenCapture")) {}

// Once alive_ has gone with the manager, results still on their way to main are dropped, and the
// completions they would have called are not called.
ScreenCaptureManager::~ScreenCaptureManager() = default;

// The desktop build has no development wording: these texts always name the application.
std::string ScreenCaptureManager::relaunchText() const {
    return kRelaunchText;
}
// The platform's own account of the problem comes first; the general sentence is used when it has
// none.
std::string ScreenCaptureManager::notGrantedText() const {
    return platform_->accessProblem().value_or(kNotGrantedText);
}

// Asks the platform on the worker and hands the result to `then` on main. The result sits behind a
// shared pointer so that the copyable task can carry it, and it is moved out once, when `then`
// runs.
void ScreenCaptureManager::queryContent(std::function<void(Result<ShareableContent>)> then) {
    worker_->async(
        [&dispatcher = dispatcher_, platform = platform_, alive = std::weak_ptr<bool>(alive_), then = std::move(then)] {
            auto content = std::make_shared<Result<ShareableContent>>(platform->shareableContent());
            onMain(dispatcher, alive, [then, content] { then(std::move(*content)); });
        });
}

// The preflight answer is taken on main before the query is queued and travels with it, so
// applyContent weighs the two together. `done` runs after the published state has been updated.
void ScreenCaptureManager::checkPermission(Done done) {
    const bool preflight = platform_->preflightAccess();
    queryContent([this, preflight, done = std::move(done)](Result<ShareableContent> content) {
        applyContent(preflight, content);
        if (done)
            done();
    });
}

// An existing selection is left alone, so whoever wants a new default must clear selectedSource
// first, as chooseInSystemPicker does.
void ScreenCaptureManager::selectFirstDisplayIfNone() {
    if (!selectedSource.value() && !availableDisplays.value().empty()) {
        selectedSource.set(ScreenCaptureSource::display(availableDisplays.value().front()));
    }
}

// The query's success decides: with content, permission is true even if the preflight said no.
// Without content, the lists and the selection are emptied, and the preflight answer separates
// "allowed but unavailable" from "not allowed".
void ScreenCaptureManager::applyContent(bool preflight, const Result<ShareableContent>& content) {
    optionsNote.set(platform_->optionsNote());
    if (content) {
        hasPermission.set(true);
        needsRelaunchForPermissionChange.set(false);
        errorMessage.set(std::nullopt);
        availableDisplays.set(content->displays);
        availableWindows.set(content->windows);
        selectFirstDisplayIfNone();
        logMessage(LogCategory::success,
                   std::string("Screen capture permission confirmed (CGPreflight=") + boolText(preflight) + ")");
        return;
    }
    availableDisplays.set({});
    availableWindows.set({});
    selectedSource.set(std::nullopt);
    std::string kind;
    if (preflight) {
        hasPermission.set(true);
        needsRelaunchForPermissionChange.set(false);
        errorMessage.set(kContentFailureText);
        kind = "content error";
    } else {
        hasPermission.set(false);
        // The relaunch flag is read here, not cleared, so a refusal after markNeedsRelaunch keeps
        // asking for a relaunch until a check finds permission.
        errorMessage.set(needsRelaunchForPermissionChange.value() ? relaunchText() : notGrantedText());
        kind = "permission unavailable";
    }
    logMessage(LogCategory::error, "Screen capture " + kind + " for " + platform_->bundleDescription() + ": " +
                                       logSafe(content.error().message));
}

// Runs check, request, check: the first check avoids asking a user who has already agreed, and the
// second finds out what the request really changed. `done` is called once on any of these paths,
// as long as the manager lives.
void ScreenCaptureManager::requestPermission(Done done) {
    checkPermission([this, done = std::move(done)] {
        // Also true when the preflight passed but the content query failed; no request is made
        // then, and the content error text stays.
        if (hasPermission.value()) {
            if (done)
                done();
            return;
        }
        // Set before the request is queued, so the platform knows which kind of source to ask for.
        // The mode is read here because published values belong to main.
        platform_->preferSourceKind(captureMode.value() == CaptureMode::window ? ScreenCaptureFilter::Kind::window
                                                                               : ScreenCaptureFilter::Kind::display);
        // The request may wait for the user (a picker of the system), so it runs off the main thread.
        worker_->async([this, &dispatcher = dispatcher_, platform = platform_, alive = std::weak_ptr<bool>(alive_),
                        done] {
            const bool granted = platform->requestAccess();
            onMain(dispatcher, alive, [this, granted, done] {
                logMessage(LogCategory::permission, std::string("Screen capture permission request returned ") +
                                                        boolText(granted) + " for " + platform_->bundleDescription());
                // The returned answer alone does not set hasPermission; a fresh query does.
                // `granted` is then used to choose the wording when that query still finds no
                // permission.
                checkPermission([this, granted, done] {
                    if (!hasPermission.value()) {
                        // Where the choice is made in the system's picker, nothing waits for a
                        // relaunch: the refusal is what the system said.
                        const bool relaunch = granted && !platform_->choosesInSystemPicker();
                        // Granted but still without access means a relaunch is needed, unless the
                        // system's picker makes the choice. For example, granted = true without a
                        // picker gives true and the relaunch text; granted = true with a picker
                        // gives false and the not-granted text. This overwrites the text
                        // applyContent has just set.
                        needsRelaunchForPermissionChange.set(relaunch);
                        errorMessage.set(relaunch ? relaunchText() : notGrantedText());
                    }
                    if (done)
                        done();
                });
            });
        });
    });
}

// Without a system picker this is a plain permission request. With one, the earlier choice is
// forgotten on the worker before requestPermission queues its check there, so the check does not
// see the old choice.
void ScreenCaptureManager::chooseInSystemPicker(Done done) {
    if (!platform_->choosesInSystemPicker()) {
        requestPermission(std::move(done));
        return;
    }
    // Forgetting closes the sharing session, a bus call: it waits its turn on the worker.
    worker_->async([&dispatcher = dispatcher_, platform = platform_, alive = std::weak_ptr<bool>(alive_), this,
                    done = std::move(done)]() mutable {
        platform->forgetChoice();
        onMain(dispatcher, alive, [this, done = std::move(done)]() mutable {
            // Cleared so that selectFirstDisplayIfNone can take a display from the new choice; it
            // would otherwise keep the old source.
            selectedSource.set(std::nullopt);
            requestPermission(std::move(done));
        });
    });
}

// Handles a stream that ended by itself. It keeps stream_ and streamOutput_, so a following
// stopCapture can still complete the file with what was recorded.
void ScreenCaptureManager::streamEnded(const std::shared_ptr<ScreenStream>& stream, const std::string& reason) {
    if (stream != stream_)
        return;  // a capture that has already been stopped
    logMessage(LogCategory::error, "Screen capture ended: " + logSafe(reason));
    // Read again because the end may come from access being withdrawn. If access remains, the
    // reason goes into the message: "display removed" becomes "Screen recording stopped: display
    // removed."
    hasPermission.set(platform_->preflightAccess());
    const std::string message = hasPermission.value() ? "Screen recording stopped: " + reason + "." : notGrantedText();
    errorMessage.set(message);
    if (onStreamEnded)
        onStreamEnded(message);
}

// The counterpart of streamEnded for a file that can no longer be written. Permission is not read
// again, and the stream members stay for stopCapture to clear.
void ScreenCaptureManager::fileFailed(const std::shared_ptr<ScreenStream>& stream, const Error& error) {
    if (stream != stream_)
        return;  // a capture that has already been stopped
    const std::string message = "Screen recording stopped: " + error.message;
    errorMessage.set(message);
    if (onFileFailed)
        onFileFailed(message);
}

// Does nothing while permission is held, so a working capture is not told to relaunch.
void ScreenCaptureManager::markNeedsRelaunch() {
    if (hasPermission.value())
        return;
    needsRelaunchForPermissionChange.set(true);
    errorMessage.set(relaunchText());
}

// Without permission this becomes a full check, which may change the permission state. With it, a
// failed query is just logged: the lists, the selection and hasPermission stay as they were.
void ScreenCaptureManager::refreshAvailableContent(Done done) {
    if (!hasPermission.value()) {
        checkPermission(std::move(done));
        return;
    }
    queryContent([this, done = std::move(done)](Result<ShareableContent> content) {
        if (content) {
            availableDisplays.set(content->displays);
            availableWindows.set(content->windows);
            selectFirstDisplayIfNone();
        } else {
            logMessage(LogCategory::error, "Failed to refresh content: " + logSafe(content.error().message));
        }
        if (done)
            done();
    });
}

// Checks the source, builds the stream and connects it on main, then starts it on the worker. The
// completion is called before this returns when there is no source, no stream or an output cannot
// be added; otherwise it comes later on main.
void ScreenCaptureManager::startCapture(const std::string& outputPath, model::VideoQuality quality,
                                        std::function<void(Instant)> onFirstFrameWritten, StartCompletion completion) {
    const std::optional<ScreenCaptureSource> source = selectedSource.value();
    if (!source) {
        completion(Error{std::string(errorDescription(ScreenCaptureError::noDisplaySelected)),
                         ScreenCaptureError::noDisplaySelected});
        return;
    }
    // Without a main screen the scale is taken as two pixels a point.
    const double scale = platform_->mainScreenScale().value_or(2.0);
    // Size, cursor and sound are fixed here from the values on main; changing the published
    // settings later does not affect this capture.
    const CapturePlan plan = planCapture(*source, scale, quality, showCursor.value(), captureAudio.value());
    const ScreenStreamConfiguration& configuration = plan.configuration;
    const ScreenCaptureFilter& filter = plan.filter;
    const media::PixelSize size{configuration.width, configuration.height};
    const bool withAudio = configuration.capturesAudio;

    // Stop a running capture before starting another: this replaces stream_, and stopCapture
    // reaches just the stream held there.
    stream_ = platform_->makeStream(filter, configuration);
    if (!stream_) {
        completion(Error{std::string(errorDescription(ScreenCaptureError::failedToCreateStream)),
                         ScreenCaptureError::failedToCreateStream});
        return;
    }
    streamOutput_ = std::make_shared<ScreenCaptureOutput>(outputPath);
    streamOutput_->setOnFirstFrameWritten(std::move(onFirstFrameWritten));
    // The handler holds the stream weakly, because the stream's callbacks hold the output and the
    // output holds this handler; a strong pointer would close a cycle. The failure hops to main,
    // where fileFailed compares the stream with the current one.
    streamOutput_->setOnWriteFailed([this, &dispatcher = dispatcher_, alive = std::weak_ptr<bool>(alive_),
                                     weakStream = std::weak_ptr<ScreenStream>(stream_)](const Error& error) {
        onMain(dispatcher, alive, [this, weakStream, error] {
            if (const auto stream = weakStream.lock())
                fileFailed(stream, error);
        });
    });
    // The callbacks share ownership of the output, so samples still have somewhere to go after
    // streamOutput_ has been reset.
    const auto output = streamOutput_;
    auto receive = [output](const ScreenSample& sample) { output->handleSample(sample); };
    stream_->setPictureDemand([output] { return output->wantsPicture(); });
    // Weak again, as the handler is given to the very stream it names. If the stream has gone by
    // the time the task reaches main, there is nothing to report.
    stream_->setEndHandler([this, &dispatcher = dispatcher_, alive = std::weak_ptr<bool>(alive_),
                            weakStream = std::weak_ptr<ScreenStream>(stream_)](const std::string& reason) {
        onMain(dispatcher, alive, [this, weakStream, reason] {
            if (const auto stream = weakStream.lock())
                streamEnded(stream, reason);
        });
    });
    // The outputs are added before start(), so no early sample is missed. Sound is tried only
    // after the picture output was accepted, and the first failure reaches the completion as it
    // is.
    Status added = stream_->addOutput(ScreenSampleType::screen, receive);
    if (added && captureAudio.value())
        added = stream_->addOutput(ScreenSampleType::audio, receive);
    if (!added) {
        completion(added);
        return;
    }
    const std::string name = source->displayName();
    // The stream starts first, so that the take begins at the click: its samples wait in the output
    // while the writer is made (its encoder; the take enters the record of takes being written and
    // its file is made meanwhile, the pictures waiting for it encoded in the writer). A stop asked for
    // meanwhile runs after this on the same worker, with what was held.
    worker_->async([this, &dispatcher = dispatcher_, stream = stream_, output, alive = std::weak_ptr<bool>(alive_),
                    size, name, outputPath, quality, withAudio, completion = std::move(completion)] {
        Status started = stream->start();
        bool withoutWriter = false;
        if (started) {
            if (const Status writer = output->setupAssetWriter(outputPath, size.width, size.height, quality, withAudio);
                !writer) {
                // Nothing starts: the stream stops, so none runs without a file to write, and what it
                // gave is dropped. The file's own reason says which folder could not be written and why.
                (void)stream->stop();
                // The writer's sentence is kept while the code becomes cannotWriteFile, so a
                // caller can tell this from a failure of the stream.
                started = Error{writer.error().message, ScreenCaptureError::cannotWriteFile};
                withoutWriter = true;
            }
        }
        onMain(dispatcher, alive, [this, stream, started, withoutWriter, size, name, completion] {
            // The comparison protects a newer capture that may have replaced stream_ while this
            // one was being set up.
            if (withoutWriter && stream == stream_) {
                stream_.reset();
                streamOutput_.reset();
            }
            // isCapturing is set before the completion runs, so the caller already sees the new
            // state. If a stop was asked for meanwhile, its own task for main is posted after this
            // one.
            if (started) {
                isCapturing.set(true);
                logMessage(LogCategory::screen, "Screen capture started: " + logSafe(name) + " at " +
                                                    std::to_string(size.width) + "\u00D7" +
                                                    std::to_string(size.height));
            }
            completion(started);
        });
    });
}

// Ends the capture in a fixed order: mark the end time, stop the stream, complete the file, then
// report on main. Without a capture the completion gets no path, before this returns.
void ScreenCaptureManager::stopCapture(StopCompletion completion) {
    if (!stream_ || !streamOutput_) {
        completion(std::nullopt);
        return;
    }
    // The screen track lasts until the stop was asked for, not until the capture thread noticed it.
    const MediaTime stopTime = ScreenStream::monotonicNow();
    // Also while the writer is still being made, before this stop's turn on the worker.
    streamOutput_->endAt(stopTime);
    // The task takes its own shares of the stream and output, so it does not read members that
    // belong to main.
    worker_->async([this, &dispatcher = dispatcher_, stream = stream_, output = streamOutput_,
                    alive = std::weak_ptr<bool>(alive_), stopTime, completion = std::move(completion)] {
        const ScreenStreamStop stop = stream->stop();
        // The outcome affects just the log. The file is completed in each case, so a stream that
        // broke off early still leaves what it recorded.
        switch (stop.kind) {
            case ScreenStreamStop::Kind::stopped:
                logMessage(LogCategory::screen, "Screen capture stopped");
                break;
            case ScreenStreamStop::Kind::notRunning:
                logMessage(LogCategory::warning,
                           "Screen capture stream was not in a stoppable state; finalizing writer");
                break;
            case ScreenStreamStop::Kind::endedEarly:
                logMessage(LogCategory::error, "Error stopping capture: " + logSafe(stop.detail));
                break;
        }
        // The capture thread has ended: nothing else touches the output now.
        auto path = std::make_shared<std::optional<std::string>>(output->finishWriting(stopTime));
        // Both questions are put after finishWriting, since they concern how completing the file
        // went.
        const std::optional<std::error_code> fragments = output->indexingFailure();
        const std::optional<std::string> leftOut = output->samplesLeftOut();
        onMain(dispatcher, alive, [this, stream, path, fragments, leftOut, completion] {
            // A new capture may have been started between the stop and this task; its stream and
            // output must not be cleared.
            if (stream_ == stream) {
                stream_.reset();
                streamOutput_.reset();
            }
            isCapturing.set(false);
            // Both notices need a file to refer to, so neither is given without a path. They come
            // before the completion, so a caller knows of kept fragments or lost samples when it
            // receives the path.
            if (fragments && *path && onFileKeptInFragments)
                onFileKeptInFragments(**path, *fragments);
            if (leftOut && *path && onSamplesLeftOut)
                onSamplesLeftOut(*leftOut);
            completion(*path);
        });
    });
}

// Takes one picture through a short-lived stream of its own, leaving stream_ and any recording's
// output alone. Without a selected source, `done` gets the error before this returns; otherwise it
// is called on main.
void ScreenCaptureManager::captureStill(int width, int height, bool showsCursor,
                                        std::function<void(Result<graphics::Frame>)> done) {
    const std::optional<ScreenCaptureSource> source = selectedSource.value();
    if (!source) {
        done(Error{std::string(errorDescription(ScreenCaptureError::noDisplaySelected)),
                   ScreenCaptureError::noDisplaySelected});
        return;
    }
    // The scale and quality given here do not matter to the result, as the size they lead to is
    // replaced below.
    CapturePlan plan = planCapture(*source, 1.0, model::VideoQuality::hd720, showsCursor, false);
    // Fitted inside width x height, keeping the source's shape.
    const bool window = plan.filter.kind == ScreenCaptureFilter::Kind::window;
    const double sourceWidth = window ? plan.filter.window.frame.width : plan.filter.display.width;
    const double sourceHeight = window ? plan.filter.window.frame.height : plan.filter.display.height;
    // The smaller ratio lets both sides fit. A 2560 x 1440 display in 640 x 480 gives min(0.25,
    // 0.33) = 0.25, so 640 x 360. Small sources are enlarged: 200 x 100 in 400 x 400 gives 2, so
    // 400 x 200. A source without a size gives 0, and the requested size is used unchanged.
    const double fit = sourceWidth > 0 && sourceHeight > 0 ? std::min(width / sourceWidth, height / sourceHeight) : 0.0;
    plan.configuration.width = fit > 0 ? std::max(1, int(sourceWidth * fit)) : width;
    // The lower bound keeps a very flat source from rounding to nothing: 4096 x 2 in 1024 x 1024
    // has a fit of 0.25, and int(0.5) would be 0.
    plan.configuration.height = fit > 0 ? std::max(1, int(sourceHeight * fit)) : height;
    // The wait for a picture happens on the shared worker, so a start, stop or query asked for
    // meanwhile can be delayed by up to three seconds plus the stream's own start and stop.
    worker_->async([&dispatcher = dispatcher_, platform = platform_, alive = std::weak_ptr<bool>(alive_), plan,
                    done = std::move(done)]() mutable {
        struct First {
            std::mutex mutex;
            std::condition_variable arrived;
            graphics::Frame picture;
        };
        // Shared with the sample callback, which may outlast this task's local variables.
        auto first = std::make_shared<First>();
        std::unique_ptr<ScreenStream> stream = platform->makeStream(plan.filter, plan.configuration);
        // This error stands unless it is replaced by a more exact one or by a picture, so a
        // timeout needs no branch of its own.
        auto still = std::make_shared<Result<graphics::Frame>>(Error{"no picture of the screen arrived", {}});
        if (!stream) {
            *still = Error{std::string(errorDescription(ScreenCaptureError::failedToCreateStream)), {}};
        } else {
            (void)stream->addOutput(ScreenSampleType::screen, [first](const ScreenSample& sample) {
                const std::lock_guard lock(first->mutex);
                // Samples without an image are passed over, and after the first picture later ones
                // are ignored, so the waiting side reads a value that no longer changes.
                if (sample.image && !first->picture) {
                    first->picture = sample.image.clone();
                    first->arrived.notify_all();
                }
            });
            const Status started = stream->start();
            if (!started) {
                *still = started.error();
            } else {
                // The lock is released at the end of this block, before stop(), so a callback
                // waiting for the mutex can finish while the stream ends.
                std::unique_lock lock(first->mutex);
                // The condition is tested before waiting, so a picture that arrived during start()
                // is found at once, and a spurious wake-up does not end the wait.
                first->arrived.wait_for(lock, std::chrono::seconds(3), [&first] { return bool(first->picture); });
                if (first->picture)
                    *still = first->picture;
            }
            (void)stream->stop();
        }
        onMain(dispatcher, alive, [still, done = std::move(done)] { done(std::move(*still)); });
    });
}

}  // namespace glimra::capture
