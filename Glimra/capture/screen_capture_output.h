#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Glimra/model/setting_enums.h"
#include "platform/capture/screen_stream.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/asset_writer.h"

// The movie writer of the screen track: receives the screen stream's samples, starts the file's
// time line at the first screen picture, and at the end repeats the last picture at the stop time
// so a screen that stopped changing still lasts until the stop.
//
// Thread: created on the main thread; set up on a worker before the stream starts (the take enters
// the record of takes being written and its file is made off it, while the writer already takes the
// pictures and holds what it encoded until the file is ready); handleSample runs on the stream's
// capture thread; finishWriting runs on a worker once the capture thread has stopped. Nothing runs
// two of these at once, so the fields need no lock.
namespace glimra::capture {

// What a recording quality allows the screen track.
struct ScreenCaptureLimits {
    int longestSide = 0;     // pixels
    int averageBitRate = 0;  // bits per second
};
ScreenCaptureLimits screenCaptureLimits(model::VideoQuality quality);

// The capture size of a source of `width` x `height` points at `scale` pixels per point: scaled
// down (never up) so that neither side exceeds the quality's longest side, each side truncated.
// Odd sides stay odd; the writer encodes the even size below.
media::PixelSize screenCapturePixelSize(double width, double height, double scale, model::VideoQuality quality);

class ScreenCaptureOutput {
public:
    // Times inside the file are kept at this resolution, the writer's own.
    static constexpr int32_t kTimescale = 90000;

    explicit ScreenCaptureOutput(std::string outputPath);
    ScreenCaptureOutput(const ScreenCaptureOutput&) = delete;
    ScreenCaptureOutput& operator=(const ScreenCaptureOutput&) = delete;

    // Creates and starts the writer: H.264 at the quality's bit rate (60 frames a second, a key frame
    // every 60; a live writer, which rides out a second of a busy machine), plus AAC 48 kHz stereo at 128 kbit/s when
    // `withAudio`. An MPEG-4 file when the extension is "mp4" in any case, a QuickTime movie otherwise. Whatever is at
    // the path is removed first. On failure logs, returns the reason and leaves the output without a writer: the
    // sentence of movieFileError, naming the folder and the system's reason where the file cannot be created.
    Status setupAssetWriter(const std::string& path, int width, int height, model::VideoQuality quality,
                            bool withAudio);
    bool hasWriter() const { return writer_ != nullptr; }

    // Called once, on the capture thread, when the first screen picture starts the file, with when
    // it was taken (firstFrameWallClock).
    void setOnFirstFrameWritten(std::function<void(Instant)> callback) { onFirstFrameWritten_ = std::move(callback); }
    // Called once, on the capture thread, at the first sample after the file could not be written
    // any more (a full disk, the file size limit), with the sentence for the user (movieFileError).
    // Nothing more is written; finishWriting still gives the file where the writer kept what was
    // written before the failure.
    void setOnWriteFailed(std::function<void(const Error&)> callback) { onWriteFailed_ = std::move(callback); }

    // Whether a screen picture offered now would be written (the stream converts only those).
    bool wantsPicture() const;

    // The stream's output: one screen or audio sample.
    void handleSample(const ScreenSample& sample);

    // Appends the last picture once more at `stopTime` (monotonic), at least one tick after the last.
    void extendStaticTail(MediaTime stopTime);

    // Repeats the tail up to `stopTime` (monotonic: when the stop was asked for), completes the file
    // and returns its path; none when there is no writer or the file did not complete. A file whose
    // disk filled up is given when the writer completed it with what was written before. Blocks
    // while the encoder drains.
    std::optional<std::string> finishWriting(MediaTime stopTime = ScreenStream::monotonicNow());
    // After finishWriting: the file stays as it was recorded, in fragments, for this reason (its
    // regular copy could not be made: no space left, ...); none when it did not or is not finished.
    std::optional<std::error_code> indexingFailure() const {
        return writer_ ? writer_->indexingFailure() : std::nullopt;
    }

    // After finishWriting: what the take lost while its file was being made (samplesLeftOutMessage);
    // none when it lost nothing.
    std::optional<std::string> samplesLeftOut() const;

    const std::string& outputPath() const { return outputPath_; }
    // When the picture that starts the file was taken (wall clock); none before it.
    std::optional<Instant> firstFrameWallClock() const { return firstFrameWallClock_; }
    int64_t framesAppended() const { return framesAppended_; }
    // Screen pictures offered while the writer could not take them (its queue was full), and those
    // it refused: logged once when the file is finished.
    int64_t framesDropped() const;

private:
    void startSession(MediaTime time);
    // Whether the writer failed; says so once.
    bool writerFailed();

    const std::string outputPath_;
    std::unique_ptr<media::AssetWriter> writer_;
    bool hasAudioInput_ = false;
    bool isFirstFrame_ = true;
    MediaTime startTime_ = MediaTime::invalid();
    MediaTime lastVideoPTS_ = MediaTime::invalid();
    graphics::Frame lastImage_;
    std::optional<Instant> firstFrameWallClock_;
    MediaTime firstFrameClock_ = MediaTime::invalid();      // monotonic: when the first picture was taken
    MediaTime lastVideoFrameClock_ = MediaTime::invalid();  // when the last picture was taken; not moved by the tail
    std::function<void(Instant)> onFirstFrameWritten_;
    std::function<void(const Error&)> onWriteFailed_;
    bool failureReported_ = false;
    int64_t framesAppended_ = 0;
    int64_t framesRefused_ = 0;  // offered while the writer was not ready
};

}  // namespace glimra::capture
