#include "Glimra/capture/remote_camera_take_writer.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "Glimra/capture/file_removal.h"
#include "Glimra/capture/held_take_samples.h"
#include "Glimra/capture/log_numbers.h"
#include "Glimra/capture/take_file_probes.h"
#include "platform/foundation/log.h"
#include "platform/foundation/uuid.h"
#include "platform/media/asset_probe.h"
#include "platform/media/take_file.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

constexpr int kVideoBitRate = 20'000'000;
constexpr int kAudioSampleRate = 44'100;
constexpr int kAudioChannels = 2;
constexpr int kAudioBitRate = 128'000;
constexpr int kFallbackWidth = 1080;
constexpr int kFallbackHeight = 1920;

// The log line and the window's sentence of a take whose writer could not be made.
std::pair<std::string, std::string> writerStartFailure(media::MediaError error) {
    return {std::string("Failed to create remote camera writer: ") + media::errorName(error),
            std::string("Failed to start remote camera recording: ") + media::errorText(error)};
}

// When a picture stamped `stamp` on the dispatcher's clock (reading `clockNow`) was taken, on the
// wall clock (reading `wallNow`), and what was wrong with the stamp where it could not be believed:
// then the picture is taken to be as old as its arrival, `wallNow`.
std::pair<Instant, std::string> pictureWallClock(const MediaTime& stamp, dispatch::Duration clockNow, Instant wallNow) {
    const double now = std::chrono::duration<double>(clockNow).count();
    const double age = now - stamp.seconds();
    const double oldest = std::chrono::duration<double>(remote_camera::RemoteCameraSource::kSignalTimeout).count();
    std::string doubt;
    if (!stamp.isValid() || !std::isfinite(age))
        doubt = "it has no capture time";
    else if (age < 0)
        doubt = "its capture time is " + threeDecimals(-age) + " s ahead of the clock";
    else if (age > oldest)
        doubt = "its capture time is " + threeDecimals(age) + " s old";
    if (!doubt.empty())
        return {wallNow, doubt};
    return {wallNow - std::chrono::duration_cast<Instant::Clock::duration>(std::chrono::duration<double>(age)), {}};
}

// The writer takes what was held for it within this, else refuses and counts the rest.
constexpr std::chrono::seconds kHandOverWithin{10};

}  // namespace

struct RemoteCameraTakeWriter::Take {
    fs::path output;
    // Set once under `making`, before `made`; read by others only once `made` holds.
    std::unique_ptr<media::AssetWriter> writer;
    std::atomic<bool> made{false};
    std::mutex making;
    // Under `making`:
    std::optional<media::AssetWriterSettings> settings;  // until the writer is being made
    HeldTakeSamples held;                                // what comes until it is made
    bool abandoned = false;                              // the writer goes as soon as it is made
    bool finishing = false;                              // its stop's finish has begun
    std::optional<fs::path> primary;                     // the take's primary file, named at its stop
    bool hasAudio = false;
    media::PixelSize configured;
    std::atomic<bool> sessionStarted{false};

    // Under the owner's lock: hands a sample to the writer once it is made, and holds it until then.
    template <typename Append, typename Hold>
    void deliver(const Append& append, const Hold& hold) {
        if (!made.load(std::memory_order_acquire)) {
            const std::lock_guard lock(making);
            if (!made.load(std::memory_order_relaxed)) {
                hold(held);
                return;
            }
        }
        append(*writer);
    }
    // Under the owner's lock: whether samples are taken (held, or written by a writer still writing).
    bool takesSamples() const {
        return !made.load(std::memory_order_acquire) || writer->status() == media::WriterStatus::Writing;
    }
};

std::string writerStatusText(std::optional<media::WriterStatus> status) {
    if (!status)
        return "writer never started";
    switch (*status) {
        case media::WriterStatus::Writing:
            return "writer still writing";
        case media::WriterStatus::Completed:
            return "writer completed without output";
        case media::WriterStatus::Failed:
            return "writer failed";
        case media::WriterStatus::Cancelled:
            return "writer was cancelled";
    }
    return "writer ended with an unknown status";
}

media::PixelSize remoteTakeSize(const remote_camera::FrameSize& resolution) {
    return {resolution.width > 0 ? static_cast<int>(resolution.width) : kFallbackWidth,
            resolution.height > 0 ? static_cast<int>(resolution.height) : kFallbackHeight};
}

media::AssetWriterSettings remoteTakeWriterSettings(const fs::path& output, const remote_camera::FrameSize& resolution,
                                                    model::ExportFormat exportFormat, bool withSound) {
    const bool sizeKnown = resolution.width > 0 && resolution.height > 0;
    media::AssetWriterSettings settings;
    settings.path = output.string();
    settings.container = model::movieFileType(exportFormat) == model::MovieFileType::mpeg4Movie
                             ? media::ContainerKind::Mp4
                             : media::ContainerKind::Mov;
    settings.video = media::VideoEncoderSettings{};
    // An unknown size is taken from the first frame written.
    settings.video->size = sizeKnown ? remoteTakeSize(resolution) : media::PixelSize{};
    settings.video->bitRate = kVideoBitRate;
    settings.live = true;
    settings.playableWhenCutOff = true;
    settings.onNote = recordingNoteLogger(output.string());
    if (withSound)
        settings.audio = media::AudioEncoderSettings{kAudioSampleRate, kAudioChannels, kAudioBitRate};
    return settings;
}

void logTrackDuration(const fs::path& file, const std::string& label) {
    const auto probed = media::probeAsset(file.string());
    const double loaded = probed && probed->duration.isValid() ? probed->duration.seconds() : 0;
    const double validated = resolvedDuration(file.string()).seconds();
    logMessage(LogCategory::timer, "Duration [" + label + "]: loaded=" + threeDecimals(loaded) + "s validated=" +
                                       threeDecimals(validated) + "s file=" + logSafe(file.filename().string()));
}

RemoteCameraTakeWriter::RemoteCameraTakeWriter(dispatch::Dispatcher& dispatcher, RemoteCameraTakeEngine& engine,
                                               std::shared_ptr<AudioDataOutput> microphone)
    : dispatcher_(dispatcher),
      engine_(engine),
      microphone_(std::move(microphone)),
      finishQueue_(dispatcher.makeSerialQueue("Glimra.RemoteCameraWriter")),
      self_(std::make_shared<RemoteCameraTakeWriter*>(this)) {}

RemoteCameraTakeWriter::~RemoteCameraTakeWriter() {
    if (const std::shared_ptr<Take> abandoned = endDeliveries())
        abandon(abandoned);
    // The queue goes first: its task under way returns, those waiting are dropped. What a stopped
    // take's queue left undone is done here.
    finishQueue_.reset();
    std::vector<std::shared_ptr<Take>> stopped;
    {
        const std::lock_guard lock(mutex_);
        stopped.swap(stopped_);
    }
    for (const std::shared_ptr<Take>& take : stopped) {
        makeWriter(take, dispatcher_, self_);
        finish(take, dispatcher_, self_);
    }
}

std::shared_ptr<RemoteCameraTakeWriter::Take> RemoteCameraTakeWriter::endDeliveries() {
    // No callback is under way once these return, and none starts again.
    if (const auto source = source_.lock())
        source->setOnFrameForRecording({});
    if (microphone_)
        microphone_->setSampleBufferDelegate({});
    const std::lock_guard lock(mutex_);
    return std::move(take_);
}

void RemoteCameraTakeWriter::onMain(std::function<void(RemoteCameraTakeWriter&)> work) {
    dispatcher_.mainQueue().async([weak = std::weak_ptr(self_), work = std::move(work)] {
        if (const auto self = weak.lock())
            work(**self);
    });
}

void RemoteCameraTakeWriter::failStart(const std::string& line, const std::string& message) {
    if (!line.empty())
        logMessage(LogCategory::error, logSafe(line));
    engine_.resetFailedTake(message, true, true);
}

void RemoteCameraTakeWriter::startRemoteCameraRecording(
    const fs::path& output, const std::shared_ptr<remote_camera::RemoteCameraSource>& source,
    const remote_camera::FrameSize& resolution, model::ExportFormat exportFormat) {
    if (const auto removed = removeFileAt(output); !removed) {
        failStart("Failed to create remote camera writer: " + removed.error().message,
                  "Failed to start remote camera recording: " + removed.error().message);
        return;
    }
    // The writer does not wait for the take's file: a folder that cannot take it is told now.
    if (!fileCanBeMadeAt(output.string())) {
        const auto [line, message] = writerStartFailure(media::MediaError::WriteFailed);
        failStart(line, message);
        return;
    }
    const media::PixelSize size = remoteTakeSize(resolution);
    media::AssetWriterSettings settings =
        remoteTakeWriterSettings(output, resolution, exportFormat, microphone_ != nullptr);
    // The take enters the record of takes being written and its file is made off the take's queue:
    // its writer is made without waiting for the disk, and holds what it encodes until the file is
    // ready.
    settings.takeFile = media::TakeFile::make(output.string(), media::TakeRecord::shared());
    if (microphone_)
        logPlainLine("🎙️ Audio input added to remote camera writer");
    else
        logMessage(LogCategory::warning, "Could not add audio input to remote camera writer");

    auto take = std::make_shared<Take>();
    take->output = output;
    take->hasAudio = microphone_ != nullptr;
    take->configured = size;
    take->settings = std::move(settings);
    {
        const std::lock_guard lock(mutex_);
        take_ = take;
    }
    // The writer is made on the take's queue (its encoder); frames and sound that come meanwhile
    // are held for it.
    finishQueue_->async(
        [take, self = std::weak_ptr(self_), &dispatcher = dispatcher_] { makeWriter(take, dispatcher, self); });

    const std::string sessionID = Uuid::random().string();
    engine_.setPendingRemoteBackupSessionID(sessionID);
    engine_.addRemoteBackupProxy(sessionID, output);
    source_ = source;
    onMain([sessionID](RemoteCameraTakeWriter& writer) {
        if (const auto phone = writer.source_.lock())
            phone->startLocalBackup(sessionID);
    });
    logMessage(LogCategory::phone, "Requested GlimraCam local backup session " + logSafe(sessionID));

    if (microphone_) {
        microphone_->setSampleBufferDelegate([this](const AudioSampleBuffer& buffer) { handleMicrophone(buffer); },
                                             {kAudioSampleRate, kAudioChannels});
    }
    source->setOnFrameForRecording(
        [this, size](const graphics::Frame& frame) { appendRemoteCameraFrame(frame, size.width, size.height); });
    logMessage(LogCategory::recording, "Remote camera recording started to: " + logSafe(output.filename().string()));
}

void RemoteCameraTakeWriter::makeWriter(const std::shared_ptr<Take>& take, dispatch::Dispatcher& dispatcher,
                                        std::weak_ptr<RemoteCameraTakeWriter*> self) {
    std::optional<media::AssetWriterSettings> settings;
    {
        const std::lock_guard lock(take->making);
        if (take->abandoned || !take->settings)
            return;  // abandoned before it was made (its take file goes with it), or made already
        settings.swap(take->settings);
    }
    auto created = media::AssetWriter::create(*settings);
    if (created) {
        std::unique_lock lock(take->making);
        // What was held goes in first, each as the writer is ready for it; what comes meanwhile is
        // held behind it, and the writer is given the samples directly only once none wait.
        media::AssetWriter& writer = *created.value();
        take->held.handOver(writer, lock, std::chrono::steady_clock::now() + kHandOverWithin,
                            [&writer](const HeldTakeSamples::Sample& sample) {
                                if (sample.picture)
                                    (void)writer.appendVideo(sample.picture, sample.time);
                                else
                                    (void)writer.appendAudio(sample.sound.data(), sample.soundFrames, sample.time);
                            });
        if (take->abandoned) {
            // Abandoned while it was made; its owner, and this queue, may be gone by now.
            created.value()->cancel();
            (void)removeFileAt(take->output);
            return;
        }
        take->writer = std::move(created.value());
        take->made.store(true, std::memory_order_release);
        return;
    }
    const media::MediaError error = created.error();
    dispatcher.mainQueue().async([self, take, error] {
        const auto writer = self.lock();
        if (!writer)
            return;
        RemoteCameraTakeWriter& owner = **writer;
        {
            const std::lock_guard lock(owner.mutex_);
            if (owner.take_ != take)
                return;  // stopped or cancelled meanwhile: the stop says so
        }
        (void)owner.endDeliveries();
        const auto [line, message] = writerStartFailure(error);
        owner.failStart(line, message);
    });
}

void RemoteCameraTakeWriter::appendRemoteCameraFrame(const graphics::Frame& frame, int width, int height) {
    std::vector<std::string> lines;
    std::optional<Instant> firstFrameTaken;
    {
        // Held while appending (which only queues the frame): a stop waits for it, and after the stop
        // has taken the take away nothing more is written.
        const std::lock_guard lock(mutex_);
        if (!take_ || !take_->takesSamples())
            return;
        if (!take_->sessionStarted.exchange(true)) {
            const auto [taken, doubt] =
                pictureWallClock(frame.presentationTime(), dispatcher_.clock().now(), Instant::now());
            firstFrameTaken = taken;
            if (!doubt.empty())
                lines.push_back("⚠️ The remote camera's first frame is taken as captured on arrival: " + doubt);
            lines.push_back("⏱️ SYNC: Camera first frame written at wallClock=" + plainDouble(taken.unixSeconds()));
            if (frame) {
                const std::string writerSize = std::to_string(width) + "x" + std::to_string(height);
                const std::string frameSize = std::to_string(frame.width()) + "x" + std::to_string(frame.height());
                lines.push_back("📹 First remote frame: " + frameSize + ", writer configured: " + writerSize);
                if (frame.width() != width || frame.height() != height)
                    lines.push_back("⚠️ DIMENSION MISMATCH: frame " + frameSize + " ≠ writer " + writerSize);
            }
        }
        // A frame the writer cannot take now is refused and counted there.
        take_->deliver([&](media::AssetWriter& writer) { (void)writer.appendVideo(frame); },
                       [&](HeldTakeSamples& held) { held.holdPicture(frame); });
    }
    if (firstFrameTaken)
        onMain([taken = *firstFrameTaken](RemoteCameraTakeWriter& writer) {
            writer.engine_.setPrimaryRecordingStartWallClock(taken);
        });
    for (const std::string& line : lines)
        logPlainLine(line);
}

void RemoteCameraTakeWriter::handleMicrophone(const AudioSampleBuffer& buffer) {
    const std::lock_guard lock(mutex_);
    if (!take_ || !take_->hasAudio || !take_->sessionStarted || !take_->takesSamples())
        return;
    take_->deliver(
        [&](media::AssetWriter& writer) {
            if (writer.isReadyForMoreData(media::TrackKind::Audio))
                (void)writer.appendAudio(buffer.samples.data(), buffer.frames, buffer.presentationTime);
        },
        [&](HeldTakeSamples& held) {
            held.holdSound(buffer.samples.data(), buffer.frames, buffer.channels, buffer.sampleRate,
                           buffer.presentationTime);
        });
}

void RemoteCameraTakeWriter::stopRemoteCameraRecording() {
    if (const auto sessionID = engine_.pendingRemoteBackupSessionID()) {
        onMain([sessionID = *sessionID](RemoteCameraTakeWriter& writer) {
            if (const auto phone = writer.source_.lock())
                phone->stopLocalBackup(sessionID);
        });
    }
    const std::shared_ptr<Take> take = endDeliveries();
    if (!take) {
        engine_.resetFailedTake("Remote camera recording failed: recorder was not ready", true, false);
        return;
    }
    // A writer still being made is finished on its queue once it is, with what was held for it.
    const media::WriterStatus status = take->made ? take->writer->status() : media::WriterStatus::Writing;
    if (status == media::WriterStatus::Writing) {
        {
            const std::lock_guard lock(take->making);
            take->primary = engine_.primaryOutputURL();
        }
        {
            // Kept until its finish has begun, for the destructor should the queue not get to it.
            const std::lock_guard lock(mutex_);
            std::erase_if(stopped_, [](const std::shared_ptr<Take>& stopped) {
                const std::lock_guard finishing(stopped->making);
                return stopped->finishing;
            });
            stopped_.push_back(take);
        }
        finishQueue_->async(
            [take, &dispatcher = dispatcher_, self = std::weak_ptr(self_)] { finish(take, dispatcher, self); });
        return;
    }
    const std::string text = writerStatusText(status);
    logMessage(LogCategory::error, "Remote camera recording stopped with writer status: " + text);
    take->writer->cancel();
    engine_.resetFailedTake("Remote camera recording failed: " + text, true, false);
}

void RemoteCameraTakeWriter::cancelRemoteCameraRecording() {
    if (const std::shared_ptr<Take> abandoned = endDeliveries())
        abandon(abandoned);
}

void RemoteCameraTakeWriter::abandon(const std::shared_ptr<Take>& take) {
    {
        const std::lock_guard lock(take->making);
        // Made after its caller removed the take's files, its file goes where it is made; never
        // made, when its queue goes first, there is none.
        take->abandoned = !take->made;
        if (take->abandoned)
            return;
    }
    take->writer->cancel();
}

void RemoteCameraTakeWriter::finish(const std::shared_ptr<Take>& take, dispatch::Dispatcher& dispatcher,
                                    std::weak_ptr<RemoteCameraTakeWriter*> self) {
    std::optional<fs::path> primary;
    {
        const std::lock_guard lock(take->making);
        if (take->finishing)
            return;
        take->finishing = true;
        primary = take->primary;
    }
    // Runs on the finishing queue (or in the destructor) and touches nothing of the writer: the
    // results reach it on main.
    const auto onMain = [&dispatcher, self](std::function<void(RemoteCameraTakeWriter&)> work) {
        dispatcher.mainQueue().async([self, work = std::move(work)] {
            if (const auto writer = self.lock())
                work(**writer);
        });
    };
    if (!take->writer) {
        const std::string message = "Remote camera recording failed: " + writerStatusText(std::nullopt);
        logMessage(LogCategory::error, message);
        onMain([message](RemoteCameraTakeWriter& writer) { writer.engine_.resetFailedTake(message, true, false); });
        return;
    }
    const media::MediaError error = take->writer->finish();
    const media::WriterStatus status = take->writer->status();
    if (primary)
        logDroppedFrames(primary->string(), take->writer->videoFramesDropped(), take->writer->videoFramesWritten());
    if (status == media::WriterStatus::Completed && primary) {
        logMessage(LogCategory::success, "Remote camera recording saved: " + logSafe(primary->filename().string()));
        logTrackDuration(*primary, "Primary Remote");
        std::optional<std::string> leftOut;
        {
            const std::lock_guard lock(take->making);
            leftOut = take->held.leftOutMessage(*take->writer, primary->string());
        }
        onMain([file = *primary, fragments = take->writer->indexingFailure(), leftOut](RemoteCameraTakeWriter& writer) {
            if (fragments)
                writer.engine_.noteFragmentsKept(file, *fragments);
            if (leftOut)
                writer.engine_.noteSamplesLeftOut(*leftOut);
            writer.engine_.remoteCameraRecordingDidFinish(file);
        });
        return;
    }
    std::string message;
    if (error != media::MediaError::None && error != media::MediaError::Cancelled) {
        logMessage(LogCategory::error, std::string("Remote camera recording failed: ") + media::errorName(error));
        message = std::string("Remote camera recording failed: ") + media::errorText(error);
    } else {
        const std::string text = writerStatusText(status);
        logMessage(LogCategory::error, "Remote camera recording failed with writer status: " + text);
        message = "Remote camera recording failed: " + text;
    }
    onMain([message](RemoteCameraTakeWriter& writer) { writer.engine_.resetFailedTake(message, true, false); });
}

bool RemoteCameraTakeWriter::isWriting() const {
    const std::lock_guard lock(mutex_);
    return take_ != nullptr;
}

bool RemoteCameraTakeWriter::isReadyForMoreMediaData(media::TrackKind kind) const {
    const std::lock_guard lock(mutex_);
    return take_ && take_->made && take_->writer->isReadyForMoreData(kind);
}

bool RemoteCameraTakeWriter::remoteSessionStarted() const {
    const std::lock_guard lock(mutex_);
    return take_ && take_->sessionStarted;
}

}  // namespace glimra::capture
