#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"
#include "platform/media/encoded_video.h"
#include "platform/media/media_error.h"

namespace glimra::media {
class AssetWriter;
struct LeftOutSamples;
}  // namespace glimra::media

namespace glimra::capture {

// Sound handed to an audio data output: interleaved 32-bit float samples in the format the output
// asked for. The presentation time of the first sample frame is on the monotonic clock
// (CLOCK_MONOTONIC, microseconds), like every other capture stamp.
struct AudioSampleBuffer {
    std::vector<float> samples;  // frames × channels, interleaved
    int frames = 0;
    int sampleRate = 0;
    int channels = 0;
    MediaTime presentationTime;
};

// A decoded camera picture (32-bit BGRA) and its monotonic presentation time.
struct VideoSampleBuffer {
    graphics::Frame image;
    MediaTime presentationTime;
};

enum class CaptureOutputKind { movieFile, videoData, audioData };

// Something a capture session hands its samples to. A session holds at most one output of each kind.
// The session calls the deliver functions on its reading threads.
class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;
    virtual CaptureOutputKind kind() const = 0;
    // Whether the output takes sound (the meter only reads sessions whose sound goes somewhere).
    virtual bool carriesAudio() const = 0;

    // Called by the session's reading threads.
    virtual void deliverVideo(const VideoSampleBuffer&) {}
    // A camera's compressed picture as it came, before its decoded picture reaches deliverVideo;
    // only while wantsCompressedVideo() held when the session's inputs started.
    virtual void deliverVideoPacket(const media::EncodedVideoPacket&) {}
    virtual bool wantsCompressedVideo() const { return false; }
    virtual void deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                              const MediaTime& presentationTime) {
        (void)interleaved, (void)frames, (void)sampleRate, (void)channels, (void)presentationTime;
    }
};

// Hands the session's sound to one receiver, converted to the rate and channel count it asks for.
//
// Thread: set the delegate from any thread; the delegate runs on the session's audio reading thread,
// one buffer at a time, and must return quickly. After setSampleBufferDelegate() returns, the old
// delegate is not called again; so it waits for a delivery under way, and a delegate must not call
// it itself.
class AudioDataOutput final : public CaptureOutput {
public:
    struct Format {
        int sampleRate = 48000;
        int channels = 2;  // 1 or 2
        bool operator==(const Format&) const = default;
    };
    using Delegate = std::function<void(const AudioSampleBuffer&)>;

    AudioDataOutput();
    ~AudioDataOutput() override;

    // Sets the receiver and the format it wants; an empty delegate stops the deliveries.
    void setSampleBufferDelegate(Delegate delegate, Format format);
    void setSampleBufferDelegate(Delegate delegate) { setSampleBufferDelegate(std::move(delegate), Format{}); }

    CaptureOutputKind kind() const override { return CaptureOutputKind::audioData; }
    bool carriesAudio() const override { return true; }
    void deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                      const MediaTime& presentationTime) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Hands the session's pictures to one receiver on a thread of its own, always the newest: when
// the receiver is still busy, a waiting picture is replaced by the next one (counted as dropped).
//
// Thread: set the delegate from any thread; the delegate runs on the output's delivery thread.
class VideoDataOutput final : public CaptureOutput {
public:
    using Delegate = std::function<void(const VideoSampleBuffer&)>;

    VideoDataOutput();
    ~VideoDataOutput() override;  // stops and joins the delivery thread

    void setSampleBufferDelegate(Delegate delegate);
    // Late pictures are always discarded; the flag is kept for the callers that set it.
    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_ = discards; }
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    int64_t droppedFrames() const;

    CaptureOutputKind kind() const override { return CaptureOutputKind::videoData; }
    bool carriesAudio() const override { return false; }
    void deliverVideo(const VideoSampleBuffer& sample) override;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Delegate delegate_;
    std::optional<VideoSampleBuffer> waiting_;
    int64_t dropped_ = 0;
    bool stopping_ = false;
    bool discardsLate_ = true;
    std::thread thread_;
};

// How a movie file recording went, for the finish callback.
struct MovieRecordingResult {
    std::string path;
    std::optional<Error> error;      // none when the file was completed
    int64_t videoFramesDropped = 0;  // pictures the writer could not take in time (it was behind)
    // With an error of a full disk or the file size limit: the file was completed with what was
    // written before (AssetWriter::keptWrittenPart), and plays up to there.
    bool keptWrittenPart = false;
    // The file was completed but stayed in fragments, as its regular copy could not be made
    // (AssetWriter::indexingFailure): the operating system's reason where there was one.
    std::optional<std::error_code> indexingFailure{};
    // What the take lost while its file was being made (a disk too slow for what may wait for it),
    // for the user (samplesLeftOutMessage); none when nothing was.
    std::optional<std::string> samplesLeftOut{};
};

// The log lines of a recording's writer: a handler that logs the writer's notes as they are made
// (for AssetWriterSettings::onNote), and the one line, when its file is done, that says how many
// frames it could not keep (nothing when it kept them all).
std::function<void(const std::string&)> recordingNoteLogger(const std::string& path);
void logDroppedFrames(const std::string& path, int64_t dropped, int64_t written);

// What people read about a recording's movie file at `path` that could not be created
// (`creating`) or written, from the writer's error and the operating system's reason behind it
// (AssetWriter::systemError): "Disk full - there is no space left to write <file>.", "The movie
// file <file> reached the maximum file size.", "Could not create the movie file in <folder>:
// <reason>", "Could not write the movie file <file>: <reason>". The system's code stays in the
// error, so that callers can tell a full disk or the file size limit from other failures.
Error movieFileError(media::MediaError error, std::error_code system, const std::string& path, bool creating);

// What people read about a recording whose writer left samples out while its file at `path` was
// being made (AssetWriter::leftOutWhileFileWasMade), by kind; none when it left nothing out.
std::optional<std::string> samplesLeftOutMessage(const media::AssetWriter& writer, const std::string& path);
// The same for what a recording left out while its writer or its file was being made, by kind.
std::optional<std::string> samplesLeftOutMessage(const media::LeftOutSamples& left, const std::string& path);

// Whether a recording's file can be made at `path` (its folder exists and takes files), without
// waiting for the disk's synced writes; else why not, as movieFileError says it for a file that
// cannot be created.
Status fileCanBeMadeAt(const std::string& path);

// When a sample stamped `captureTime` on the capture clock (monotonic) was taken, on the wall clock:
// how the start of each track of a take is told, so that they line up.
Instant captureWallClock(const MediaTime& captureTime);

// Records the session's pictures and sound into a movie file (H.264 and AAC through AssetWriter).
// The file starts with the first picture (or sound, without a camera) after startRecording(). The
// take goes in the record of takes being written and its file is made off the threads that start
// it and deliver its samples (media::TakeFile); the writer takes the samples from the first one
// all the same, encodes them and holds what it encoded until the file is made (AssetWriterSettings::
// takeFile), also where the recording was stopped meanwhile.
// The writer's queue rides out a second of a busy machine; pictures it cannot take beyond that are
// counted, logged once when the file is done and carried in the finish callback's result.
//
// In passthrough the camera is asked for its compressed pictures when the session's inputs start:
// where it gives H.264 or MJPEG, its pictures go into the file as they came, stamped on the capture
// clock, and the file starts at the first picture that decodes by itself; where it gives only raw
// pictures, they are encoded as usual and the session's log says so once.
//
// A recording that cannot go on ends by itself: a file that cannot be created, a write that fails
// (a full disk, the file size limit) or an input that stops. The finish callback then carries the
// reason, with the system's error code where there is one (std::errc::no_space_on_device,
// std::errc::file_too_large), and isRecording() is false from then on.
//
// Thread: start and stop from one thread at a time (usually main). The start callback runs on the
// delegate queue once the first sample went to the writer, with when that sample was taken (the
// file's start, captureWallClock); the finish callback runs on the delegate queue after the file
// is completed (or failed), after the start callback when there was one.
class MovieFileOutput final : public CaptureOutput {
public:
    struct Delegate {
        std::function<void(const std::string& path, Instant firstSample)> didStartRecording;
        std::function<void(const MovieRecordingResult&)> didFinishRecording;
    };

    // Callbacks are posted to `delegateQueue`.
    explicit MovieFileOutput(std::shared_ptr<dispatch::Queue> delegateQueue);
    ~MovieFileOutput() override;  // cancels a recording still running; no callback follows

    // Starts a recording into `path` (.mov or .mp4). Fails while a recording runs, and when the
    // camera of the session has ended since its inputs started (it failed before the recording):
    // then with its reason, as inputEnded() was told it, and std::errc::no_such_device.
    Status startRecording(const std::string& path, Delegate delegate);
    // Ends the recording; the file is completed off the calling thread. No-op when none runs.
    void stopRecording();
    bool isRecording() const;
    // Ends a recording under way with `reason` as its error; the session calls it when one of its
    // inputs (`camera` or microphone) stopped. Without a recording a camera's reason is kept for
    // the next start, until the session's inputs start again (setExpectedTracks).
    void inputEnded(const std::string& reason, bool camera);
    // Keeps the camera's own H.264 or MJPEG pictures instead of encoding them again (see above).
    // The session reads it when its inputs start: set it inside the configuration that adds the
    // output, or before the session runs.
    void setPassthrough(bool passthrough);
    bool passthrough() const;
    // Settings for the encoded video: bits per second (0: constant quality) and frame rate.
    void setVideoFrameRate(double framesPerSecond);

    CaptureOutputKind kind() const override { return CaptureOutputKind::movieFile; }
    bool carriesAudio() const override { return true; }
    void deliverVideo(const VideoSampleBuffer& sample) override;
    void deliverVideoPacket(const media::EncodedVideoPacket& packet) override;
    bool wantsCompressedVideo() const override { return passthrough(); }
    void deliverAudio(const float* interleaved, int frames, int sampleRate, int channels,
                      const MediaTime& presentationTime) override;
    // Set by the session from its inputs: which tracks the file gets. A file without pictures
    // starts with the sound.
    void setExpectedTracks(bool video, bool audio);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace glimra::capture
