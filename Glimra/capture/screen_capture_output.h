#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Glimra/capture/held_take_samples.h"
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
// The stream may start before the writer is made: the samples that come meanwhile are held, within
// a bound in bytes (HeldTakeSamples), and handed to the writer in order, at their own times, once
// it is made; the take then still starts with the first picture taken after the start.
//
// Thread: created on the main thread; set up on a worker (the take enters the record of takes being
// written and its file is made off it, while the writer already takes the pictures and holds what it
// encoded until the file is ready); handleSample and wantsPicture run on the stream's capture thread,
// also while the worker sets up (internally locked); finishWriting runs on that worker after the
// set-up, once the capture thread has stopped. The callbacks run on the thread that hands the first
// picture to the writer or meets its failure (the capture thread or the worker), outside the lock.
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
    // `heldBytes` bounds the samples held until the writer is made; beyond it the pictures waiting are
    // thinned.
    explicit ScreenCaptureOutput(std::string outputPath, int64_t heldBytes = HeldTakeSamples::kDefaultMaxBytes);
    ScreenCaptureOutput(const ScreenCaptureOutput&) = delete;
    ScreenCaptureOutput& operator=(const ScreenCaptureOutput&) = delete;

    // Creates and starts the writer: H.264 at the quality's bit rate (60 frames a second, a key frame
    // every 60; a live writer, which rides out a second of a busy machine), plus AAC 48 kHz stereo at 128 kbit/s when
    // `withAudio`. An MPEG-4 file when the extension is "mp4" in any case, a QuickTime movie otherwise. Whatever is at
    // the path is removed first. On failure logs, returns the reason and leaves the output without a writer: the
    // sentence of movieFileError, naming the folder and the system's reason where the file cannot be created.
    // The samples held meanwhile then go into the writer, as many as it takes at once, the rest with the next samples;
    // on failure they are dropped, and the samples that come afterwards are ignored.
    Status setupAssetWriter(const std::string& path, int width, int height, model::VideoQuality quality,
                            bool withAudio);
    bool hasWriter() const;

    // Called once, when the first screen picture starts the file, with when it was taken
    // (firstFrameWallClock): on the capture thread, or on the worker where it was held (at the set-up or the stop).
    void setOnFirstFrameWritten(std::function<void(Instant)> callback) { onFirstFrameWritten_ = std::move(callback); }
    // Called once, on the capture thread (or the worker), at the first sample after the file could not be written
    // any more (a full disk, the file size limit), with the sentence for the user (movieFileError).
    // Nothing more is written; finishWriting still gives the file where the writer kept what was
    // written before the failure.
    void setOnWriteFailed(std::function<void(const Error&)> callback) { onWriteFailed_ = std::move(callback); }

    // Whether a screen picture offered now would be written or held (the stream converts only those).
    bool wantsPicture() const;

    // The stream's output: one screen or audio sample. Held while the writer is being made and
    // while earlier samples still wait for it.
    void handleSample(const ScreenSample& sample);

    // The take ends at `stopTime` (monotonic: when the stop was asked for): what was taken after it
    // is not written, unless the take has no picture yet (it keeps its first). Any thread, also while
    // the writer is being made.
    void endAt(MediaTime stopTime);

    // Ends the take at `stopTime` (endAt), hands what is still held to the writer, waiting for it to
    // take each, repeats the tail up to `stopTime`, completes the file and returns its path; none
    // when there is no writer or the file did not complete. A file whose disk filled up is given when
    // the writer completed it with what was written before. Blocks while the encoder drains.
    std::optional<std::string> finishWriting(MediaTime stopTime = ScreenStream::monotonicNow());
    // After finishWriting: the file stays as it was recorded, in fragments, for this reason (its
    // regular copy could not be made: no space left, ...); none when it did not or is not finished.
    std::optional<std::error_code> indexingFailure() const;

    // After finishWriting: what the take lost while its writer and its file were being made
    // (samplesLeftOutMessage); none when it lost nothing.
    std::optional<std::string> samplesLeftOut() const;

    const std::string& outputPath() const { return outputPath_; }
    // When the picture that starts the file was taken (wall clock); none before it.
    std::optional<Instant> firstFrameWallClock() const;
    int64_t framesAppended() const;
    // Screen pictures offered while the writer could not take them (its queue was full), those it
    // refused and those left out while it was being made: logged once when the file is finished.
    int64_t framesDropped() const;

private:
    enum class Handing {
        holding,  // no writer yet, or samples held for it still waiting
        direct,   // each sample goes to the writer as it comes
        closed,   // the writer could not be made: samples are ignored
    };
    // What the callbacks are told, once the lock is let go.
    struct Notices {
        std::optional<Instant> firstFrame;
        std::optional<Error> failure;
    };

    // These run under the lock.
    // Gives `sample` to the writer; false when the writer is not ready for its kind (nothing done).
    bool write(const ScreenSample& sample, Notices& notices);
    bool write(const HeldTakeSamples::Sample& sample, Notices& notices);
    bool writePicture(const graphics::Frame& image, MediaTime taken, Notices& notices);
    bool writeSound(const float* sound, int frames, MediaTime taken);
    // Whether what was taken at `taken` comes after the stop, and is not part of the take.
    bool afterTheStop(MediaTime taken) const;
    // Hands the held samples to the writer in order while it is ready for them.
    void handOverHeld(Notices& notices);
    // Hands all the held samples over at the stop, waiting for the writer to take each.
    void handOverHeldAtStop(std::unique_lock<std::mutex>& lock, Notices& notices);
    void startSession(MediaTime time, Notices& notices);
    // Appends the last picture once more at `stopTime` (monotonic), at least one tick after the last.
    void extendStaticTail(MediaTime stopTime);
    int64_t framesDroppedLocked() const;
    // Whether the writer failed; says so once.
    bool writerFailed(Notices& notices);

    void tell(Notices notices) const;

    const std::string outputPath_;
    mutable std::mutex mutex_;
    Handing handing_ = Handing::holding;
    HeldTakeSamples held_;
    std::unique_ptr<media::AssetWriter> writer_;
    bool hasAudioInput_ = false;
    bool isFirstFrame_ = true;
    MediaTime startTime_ = MediaTime::invalid();
    MediaTime lastVideoPTS_ = MediaTime::invalid();
    MediaTime endTime_ = MediaTime::invalid();  // monotonic: when the stop was asked for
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
