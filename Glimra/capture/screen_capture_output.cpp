#include "Glimra/capture/screen_capture_output.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "Glimra/capture/file_removal.h"
#include "platform/capture/capture_outputs.h"
#include "platform/foundation/log.h"
#include "platform/media/take_file.h"

namespace glimra::capture {
namespace {

constexpr int kFramesPerSecond = 60;
constexpr double kStaticTailLogGap = 0.2;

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

ScreenCaptureOutput::ScreenCaptureOutput(std::string outputPath) : outputPath_(std::move(outputPath)) {}

Status ScreenCaptureOutput::setupAssetWriter(const std::string& path, int width, int height,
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
    writer_ = std::move(writer.value());
    hasAudioInput_ = withAudio;
    for (const std::string& note : writer_->notes())
        logMessage(LogCategory::screen, "Screen writer: " + logSafe(note));
    return Status::success();
}

bool ScreenCaptureOutput::wantsPicture() const {
    return writer_ != nullptr && writer_->isReadyForMoreData(media::TrackKind::Video);
}

bool ScreenCaptureOutput::writerFailed() {
    if (!writer_ || writer_->status() != media::WriterStatus::Failed)
        return false;
    if (!std::exchange(failureReported_, true)) {
        const Error error = movieFileError(writer_->error(), writer_->systemError(), outputPath_, false);
        logMessage(LogCategory::error,
                   "The screen recording " + logSafe(outputPath_) + " failed: " + logSafe(error.message));
        if (onWriteFailed_)
            onWriteFailed_(error);
    }
    return true;
}

void ScreenCaptureOutput::handleSample(const ScreenSample& sample) {
    if (!sample.dataReady || writerFailed())
        return;
    const MediaTime time = sample.presentationTime.convertedTo(kTimescale);
    if (sample.type == ScreenSampleType::audio) {
        if (hasAudioInput_ && !isFirstFrame_ && writer_->isReadyForMoreData(media::TrackKind::Audio)) {
            writer_->appendAudio(sample.audio.data(), sample.audioFrames, time);
        }
        return;
    }
    if (!writer_ || !time.isValid() || !sample.image)
        return;
    if (!writer_->isReadyForMoreData(media::TrackKind::Video)) {
        ++framesRefused_;
        return;
    }
    if (writer_->appendVideo(sample.image, time)) {
        // The file starts with the first picture the writer took.
        if (isFirstFrame_)
            startSession(time);
        lastVideoPTS_ = time;
        lastImage_ = sample.image;
        lastVideoFrameClock_ = time;
        ++framesAppended_;
    } else {
        (void)writerFailed();
    }
}

void ScreenCaptureOutput::startSession(MediaTime time) {
    startTime_ = time;
    isFirstFrame_ = false;
    // The file's time line starts when its first picture was taken, which may be a little before it
    // got here: the wall clock of that moment is what the other tracks line up with.
    firstFrameClock_ = time;
    firstFrameWallClock_ = captureWallClock(time);
    logMessage(LogCategory::timer, "SYNC: Screen capture first frame at wallClock=" +
                                       formatDouble("%.6f", firstFrameWallClock_->unixSeconds()));
    if (onFirstFrameWritten_)
        onFirstFrameWritten_(*firstFrameWallClock_);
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
    return writer_ ? samplesLeftOutMessage(*writer_, outputPath_) : std::nullopt;
}

int64_t ScreenCaptureOutput::framesDropped() const {
    return framesRefused_ + (writer_ ? writer_->videoFramesDropped() : 0);
}

std::optional<std::string> ScreenCaptureOutput::finishWriting(MediaTime stopTime) {
    extendStaticTail(stopTime);
    if (!writer_)
        return std::nullopt;
    writer_->finish();
    // Frames refused after a failure were not the encoder's fault: the failure was said.
    if (!failureReported_)
        logDroppedFrames(outputPath_, framesDropped(), writer_->videoFramesWritten());
    if (writer_->status() != media::WriterStatus::Completed && !writer_->keptWrittenPart())
        return std::nullopt;
    return outputPath_;
}

}  // namespace glimra::capture
