#include "Glimra/capture/screen_capture_output.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "Glimra/capture/file_removal.h"
#include "platform/capture/capture_outputs.h"
#include "platform/foundation/log.h"
#include "platform/media/take_file.h"

namespace glimra::capture {
namespace {

constexpr int kFramesPerSecond = 60;
constexpr double kStaticTailLogGap = 0.2;
// How long the samples still held at the stop may take to go into the writer, all together.
constexpr std::chrono::seconds kHandOverAtStop{10};

bool hasMp4Extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".mp4";
}

std::string formatDouble(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

}  // namespace

ScreenCaptureLimits screenCaptureLimits(model::VideoQuality quality) {
    switch (quality) {
        case model::VideoQuality::hd720:
            return {1280, 5'000'000};
        case model::VideoQuality::hd1080:
            return {1920, 10'000'000};
        case model::VideoQuality::uhd4k:
            return {3840, 35'000'000};
    }
    return {1920, 10'000'000};
}

media::PixelSize screenCapturePixelSize(double width, double height, double scale, model::VideoQuality quality) {
    const double longest = screenCaptureLimits(quality).longestSide;
    const double pixelWidth = scale * width;
    const double pixelHeight = scale * height;
    const double larger = std::max(pixelWidth, pixelHeight);
    if (!(larger > longest))
        return {int(pixelWidth), int(pixelHeight)};
    // side × (longest / larger), multiplied first so the longer side comes out exactly.
    return {int(pixelWidth * longest / larger), int(pixelHeight * longest / larger)};
}

ScreenCaptureOutput::ScreenCaptureOutput(std::string outputPath, int64_t heldBytes)
    : outputPath_(std::move(outputPath)), held_(heldBytes) {}

namespace {

// The screen's writer for `path`; on failure logs and gives the reason.
Result<std::unique_ptr<media::AssetWriter>> makeScreenWriter(const std::string& path, int width, int height,
                                                             model::VideoQuality quality, bool withAudio) {
    if (auto removed = removeFileAt(path); !removed.ok()) {
        logMessage(LogCategory::error, "Failed to setup asset writer: " + logSafe(removed.error().message));
        return removed.error();
    }
    media::AssetWriterSettings settings;
    settings.path = path;
    settings.container = hasMp4Extension(path) ? media::ContainerKind::Mp4 : media::ContainerKind::Mov;
    media::VideoEncoderSettings video;
    video.size = {width, height};
    video.frameRate = kFramesPerSecond;
    video.bitRate = screenCaptureLimits(quality).averageBitRate;
    video.keyFrameInterval = kFramesPerSecond;
    settings.video = video;
    settings.live = true;
    settings.playableWhenCutOff = true;
    // The take enters the record and its file is made off this thread: the writer takes the
    // pictures from the first, holding what it encoded until the file is ready. A folder that
    // cannot take the file is told now.
    if (const Status folder = fileCanBeMadeAt(path); !folder) {
        logMessage(LogCategory::error,
                   "Failed to setup asset writer: " + logSafe(folder.error().message) + " (" + logSafe(path) + ")");
        return folder.error();
    }
    settings.takeFile = media::TakeFile::make(path, media::TakeRecord::shared());
    settings.onNote = recordingNoteLogger(path);
    // A writer input that never receives sound would leave an empty track behind.
    if (withAudio)
        settings.audio = media::AudioEncoderSettings{48000, 2, 128000};
    std::error_code system;
    auto writer = media::AssetWriter::create(settings, &system);
    if (!writer) {
        Error error = movieFileError(writer.error(), system, path, true);
        logMessage(LogCategory::error,
                   "Failed to setup asset writer: " + logSafe(error.message) + " (" + logSafe(path) + ")");
        return error;
    }
    for (const std::string& note : writer.value()->notes())
        logMessage(LogCategory::screen, "Screen writer: " + logSafe(note));
    return std::move(writer.value());
}

}  // namespace

Status ScreenCaptureOutput::setupAssetWriter(const std::string& path, int width, int height,
                                             model::VideoQuality quality, bool withAudio) {
    // Made outside the lock: the stream's samples are held meanwhile.
    auto writer = makeScreenWriter(path, width, height, quality, withAudio);
    Notices notices;
    {
        const std::lock_guard lock(mutex_);
        if (!writer) {
            // Nothing starts: what waited for the writer goes, and nothing more is held.
            held_.clear();
            handing_ = Handing::closed;
            return writer.error();
        }
        writer_ = std::move(writer.value());
        hasAudioInput_ = withAudio;
        handOverHeld(notices);
    }
    tell(std::move(notices));
    return Status::success();
}

bool ScreenCaptureOutput::hasWriter() const {
    const std::lock_guard lock(mutex_);
    return writer_ != nullptr;
}

bool ScreenCaptureOutput::wantsPicture() const {
    const std::lock_guard lock(mutex_);
    switch (handing_) {
        case Handing::holding:
            return true;
        case Handing::direct:
            return writer_->isReadyForMoreData(media::TrackKind::Video);
        case Handing::closed:
            return false;
    }
    return false;
}

bool ScreenCaptureOutput::writerFailed(Notices& notices) {
    if (!writer_ || writer_->status() != media::WriterStatus::Failed)
        return false;
    if (!std::exchange(failureReported_, true)) {
        const Error error = movieFileError(writer_->error(), writer_->systemError(), outputPath_, false);
        logMessage(LogCategory::error,
                   "The screen recording " + logSafe(outputPath_) + " failed: " + logSafe(error.message));
        notices.failure = error;
    }
    return true;
}

void ScreenCaptureOutput::handleSample(const ScreenSample& sample) {
    Notices notices;
    {
        const std::lock_guard lock(mutex_);
        if (!sample.dataReady || handing_ == Handing::closed || writerFailed(notices)) {
            // nothing is written any more
        } else if (handing_ == Handing::holding) {
            // Sound before the first picture does not start the file, held or not.
            if (sample.type == ScreenSampleType::screen)
                held_.holdPicture(sample.image, sample.presentationTime);
            else if (!isFirstFrame_ || held_.holdsPicture())
                held_.holdSound(sample.audio.data(), sample.audioFrames, sample.channels, sample.sampleRate,
                                sample.presentationTime);
            if (writer_)
                handOverHeld(notices);
        } else if (!write(sample, notices) && sample.type == ScreenSampleType::screen) {
            ++framesRefused_;
        }
    }
    tell(std::move(notices));
}

void ScreenCaptureOutput::endAt(MediaTime stopTime) {
    const std::lock_guard lock(mutex_);
    endTime_ = stopTime;
}

bool ScreenCaptureOutput::write(const ScreenSample& sample, Notices& notices) {
    if (sample.type == ScreenSampleType::audio)
        return writeSound(sample.audio.data(), sample.audioFrames, sample.presentationTime);
    return writePicture(sample.image, sample.presentationTime, notices);
}

bool ScreenCaptureOutput::write(const HeldTakeSamples::Sample& sample, Notices& notices) {
    if (sample.picture)
        return writePicture(sample.picture, sample.time, notices);
    return writeSound(sample.sound.data(), sample.soundFrames, sample.time);
}

bool ScreenCaptureOutput::afterTheStop(MediaTime taken) const {
    return endTime_.isValid() && taken > endTime_;
}

bool ScreenCaptureOutput::writeSound(const float* sound, int frames, MediaTime taken) {
    if (!hasAudioInput_ || isFirstFrame_ || afterTheStop(taken))
        return true;
    if (!writer_->isReadyForMoreData(media::TrackKind::Audio))
        return false;
    writer_->appendAudio(sound, frames, taken.convertedTo(kTimescale));
    return true;
}

bool ScreenCaptureOutput::writePicture(const graphics::Frame& image, MediaTime taken, Notices& notices) {
    // What was taken after the stop was asked for is not part of the take, unless it has no picture yet.
    if (!isFirstFrame_ && afterTheStop(taken))
        return true;
    const MediaTime time = taken.convertedTo(kTimescale);
    if (!time.isValid() || !image)
        return true;
    if (!writer_->isReadyForMoreData(media::TrackKind::Video))
        return false;
    if (writer_->appendVideo(image, time)) {
        // The file starts with the first picture the writer took.
        if (isFirstFrame_)
            startSession(time, notices);
        lastVideoPTS_ = time;
        lastImage_ = image;
        lastVideoFrameClock_ = time;
        ++framesAppended_;
    } else {
        (void)writerFailed(notices);
    }
    return true;
}

void ScreenCaptureOutput::handOverHeld(Notices& notices) {
    while (!held_.empty()) {
        if (writerFailed(notices)) {
            held_.clear();  // the failure says what became of the take
            break;
        }
        if (!write(held_.front(), notices))
            return;  // the rest follow as the writer takes more
        held_.popFront();
    }
    handing_ = Handing::direct;
}

void ScreenCaptureOutput::handOverHeldAtStop(std::unique_lock<std::mutex>& lock, Notices& notices) {
    if (!writer_) {
        held_.clear();
        return;
    }
    // The encoder takes a picture in a few milliseconds; a writer that takes nothing for this long
    // gets no more of them.
    held_.handOver(*writer_, lock, std::chrono::steady_clock::now() + kHandOverAtStop,
                   [&](const HeldTakeSamples::Sample& sample) {
                       if (!write(sample, notices) && sample.picture)
                           ++framesRefused_;
                   });
    handing_ = Handing::direct;
}

void ScreenCaptureOutput::startSession(MediaTime time, Notices& notices) {
    startTime_ = time;
    isFirstFrame_ = false;
    // The file's time line starts when its first picture was taken, which may be well before it got
    // here (held while the writer was made): the wall clock of that moment is what the other tracks
    // line up with.
    firstFrameClock_ = time;
    firstFrameWallClock_ = captureWallClock(time);
    logMessage(LogCategory::timer, "SYNC: Screen capture first frame at wallClock=" +
                                       formatDouble("%.6f", firstFrameWallClock_->unixSeconds()));
    notices.firstFrame = firstFrameWallClock_;
}

void ScreenCaptureOutput::tell(Notices notices) const {
    if (notices.failure && onWriteFailed_)
        onWriteFailed_(*notices.failure);
    if (notices.firstFrame && onFirstFrameWritten_)
        onFirstFrameWritten_(*notices.firstFrame);
}

void ScreenCaptureOutput::extendStaticTail(MediaTime stopTime) {
    if (isFirstFrame_ || !startTime_.isValid() || !firstFrameClock_.isValid() || !lastVideoPTS_.isValid() ||
        !lastImage_ || !writer_ || writer_->status() == media::WriterStatus::Failed) {
        return;
    }
    const double elapsed = (stopTime - firstFrameClock_).seconds();
    if (!(elapsed > 0))
        return;
    const int32_t timescale = std::max(startTime_.timescale, MediaTime::kDefaultTimescale);
    const MediaTime target = (startTime_ + MediaTime::fromSeconds(elapsed, timescale)).convertedTo(timescale);
    const MediaTime earliest = lastVideoPTS_ + MediaTime{1, timescale};
    const MediaTime tail = maxTime(target, earliest);
    if (!(tail > lastVideoPTS_))
        return;
    if (!writer_->isReadyForMoreData(media::TrackKind::Video))
        return;
    const MediaTime since = lastVideoFrameClock_.isValid() ? lastVideoFrameClock_ : firstFrameClock_;
    const double gap = (stopTime - since).seconds();
    if (gap > kStaticTailLogGap) {
        logMessage(LogCategory::timer, "SYNC: Extending static screen tail by " + formatDouble("%.3f", gap) + "s");
    }
    if (writer_->appendVideo(lastImage_, tail)) {
        lastVideoPTS_ = tail;
        return;
    }
    const std::string reason = writer_->status() == media::WriterStatus::Failed ? media::errorText(writer_->error())
                                                                                : "writer was not ready for more data";
    logMessage(LogCategory::warning, "Failed to extend screen tail frame: " + logSafe(reason));
}

std::optional<std::string> ScreenCaptureOutput::samplesLeftOut() const {
    const std::lock_guard lock(mutex_);
    if (!writer_)
        return std::nullopt;
    return held_.leftOutMessage(*writer_, outputPath_);
}

std::optional<std::error_code> ScreenCaptureOutput::indexingFailure() const {
    const std::lock_guard lock(mutex_);
    return writer_ ? writer_->indexingFailure() : std::nullopt;
}

std::optional<Instant> ScreenCaptureOutput::firstFrameWallClock() const {
    const std::lock_guard lock(mutex_);
    return firstFrameWallClock_;
}

int64_t ScreenCaptureOutput::framesAppended() const {
    const std::lock_guard lock(mutex_);
    return framesAppended_;
}

int64_t ScreenCaptureOutput::framesDropped() const {
    const std::lock_guard lock(mutex_);
    return framesDroppedLocked();
}

int64_t ScreenCaptureOutput::framesDroppedLocked() const {
    return framesRefused_ + held_.picturesLeftOut() + (writer_ ? writer_->videoFramesDropped() : 0);
}

std::optional<std::string> ScreenCaptureOutput::finishWriting(MediaTime stopTime) {
    Notices notices;
    std::unique_lock lock(mutex_);
    endTime_ = stopTime;
    handOverHeldAtStop(lock, notices);
    extendStaticTail(stopTime);
    if (!writer_) {
        lock.unlock();
        tell(std::move(notices));
        return std::nullopt;
    }
    // The writer is not replaced once made: its drain runs outside the lock.
    media::AssetWriter& writer = *writer_;
    lock.unlock();
    tell(std::move(notices));
    writer.finish();
    lock.lock();
    // Frames refused after a failure were not the encoder's fault: the failure was said.
    if (!failureReported_)
        logDroppedFrames(outputPath_, framesDroppedLocked(), writer.videoFramesWritten());
    if (writer.status() != media::WriterStatus::Completed && !writer.keptWrittenPart())
        return std::nullopt;
    return outputPath_;
}

}  // namespace glimra::capture
