#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/asset_probe.h"
#include "platform/media/decoded_picture.h"
#include "platform/media/encoded_video.h"
#include "platform/media/media_error.h"
#include "platform/media/media_types.h"

namespace glimra::media {

class TakeFile;

struct VideoEncoderSettings {
    PixelSize size;            // odd sizes are rounded down to even (4:2:0 needs even sizes);
                               // {0, 0} takes the size of the first frame appended (sound waits
                               // for it, and finish() fails when no frame ever came)
    double frameRate = 30;     // nominal rate: rate control and key-frame spacing go by it
    int bitRate = 0;           // bits per second; 0 encodes at constant quality (crf)
    int crf = 20;              // 0 (lossless) .. 51; used when bitRate is 0
    int keyFrameInterval = 0;  // frames; 0 means two seconds at frameRate
    std::string preset = "veryfast";
    int threads = 0;            // encoder threads, 0 using every core; pictures are converted
                                // to the encoder's format on a thread of their own beside them
    AffineTransform transform;  // how players should show the picture (stored in the track header)
};

struct AudioEncoderSettings {
    int sampleRate = 48000;  // also the rate of the samples passed to appendAudio
    int channels = 2;        // also the channel count of the samples passed to appendAudio
    int bitRate = 128000;
};

// A video track of compressed pictures kept as they come (appendVideoPacket), never encoded again.
struct CopiedVideoSettings {
    std::shared_ptr<const EncodedVideoFormat> format;  // H.264 or MJPEG with a size (canBeCopied)
    double frameRate = 30;                             // nominal rate: how long the last picture lasts
};

enum class ContainerKind { FromExtension, Mov, Mp4 };

struct AssetWriterSettings {
    std::string path;
    ContainerKind container = ContainerKind::FromExtension;  // .mov / .qt or .mp4 / .m4v / .m4a
    std::optional<VideoEncoderSettings> video;
    std::optional<CopiedVideoSettings> copiedVideo;  // instead of `video`, never with it
    std::optional<AudioEncoderSettings> audio;
    // Appended times are taken relative to this; samples before it are dropped. When invalid, the
    // time of the first sample appended (of either kind) starts the file.
    MediaTime sessionStart = MediaTime::invalid();
    // A live source (a camera, the screen) that cannot wait for the writer. Its queues hold at least
    // one second of frames at the video's frame rate, both before and after the conversion, within a
    // quarter of the machine's memory (see videoQueueBytes for what a picture costs), and an encoder
    // that stays behind by a third of a second for two seconds switches to the fastest preset for the
    // rest of the file (a note says so). Its sound track starts with the session: silence up to the
    // first sound, which keeps its own time (a sound source that starts later than the pictures).
    // Producers that wait for room (an export) leave it off.
    bool live = false;
    // Called on a thread of the writer with each note made after create() returned (the faster
    // preset), as it is made; notes made by create() are in notes().
    std::function<void(const std::string&)> onNote;
    int videoQueueFrames = 8;  // frames waiting for conversion before appends are refused (more when live)
    // Converted pictures waiting for the encoder, in bytes (never fewer than three pictures). They
    // are made as the encoder falls behind and kept for the writer's life, so a stall of the encoder
    // (a busy machine) is ridden out without refusing frames: 192 MiB holds about two seconds of
    // 1080p at 30 frames a second and half a second of 2160p. A live writer keeps one second at
    // least: 373 MB for 2160p at 30 frames a second, 746 MB at 60.
    int64_t videoQueueBytes = int64_t{192} << 20;
    double audioQueueSeconds = 2.0;  // audio waiting for the encoder before appends are refused
    // A take that must survive a crash, a kill or a power loss: the file is written in fragments of
    // about a second, each with its own index and handed to the disk as it is cut, so that a file
    // cut off at any moment plays up to a second or two before the cut. finish() then turns it into
    // a regular file with its index at the front, under the same name; where that cannot be done
    // (no room for the copy) the file stays in fragments, which plays and seeks too, and a note
    // says so (indexingFailure). The file is in the record of takes being written (TakeRecord::shared)
    // from before it is made until it is complete, so that the next start tidies what a cut leaves
    // of it (see FragmentedMovieFile); where it cannot be recorded a note says so. Without it (an
    // export) the index is written once at the end.
    bool playableWhenCutOff = false;
    // With playableWhenCutOff: the take's file made ahead and recorded (TakeFile::make), which the
    // writer opens in its place. Where it is not ready() at create() (a slow disk), create() does not
    // wait: the samples are encoded as they come and their packets wait in memory until it is, then
    // go into it in order, at their own times (finish() waits for it too). Beyond
    // bytesWhileFileIsMade waiting, packets are left out (pictures up to the next key picture),
    // counted as dropped (leftOutWhileFileWasMade) and a note says how many pictures and how much
    // sound. Without it, create() records the take itself, with synced writes: then call it on a
    // thread that may wait for the disk.
    std::shared_ptr<TakeFile> takeFile;
    // Encoded samples waiting for such a file at most: a minute of the screen at 4K, ten seconds or
    // more of a camera's own compressed 4K pictures.
    int64_t bytesWhileFileIsMade = int64_t{256} << 20;
};

// What a take's writer left out while its file was being made, beyond what may wait for it.
struct LeftOutSamples {
    int64_t pictures = 0;
    double soundSeconds = 0;
    bool any() const { return pictures > 0 || soundSeconds > 0; }
};

enum class WriterStatus { Writing, Completed, Failed, Cancelled };

// Encodes H.264 video (or keeps a camera's compressed pictures) and AAC audio in a .mov or .mp4 file, moving the index
// to the front when done. Appends only queue the sample and return at once, so capture threads never wait for the
// encoder: when a queue is full the sample is refused (append returns false) and counted as dropped.
// One thread appends video and one appends audio (the same one may do both); finish() or cancel()
// come from any one thread.
class AssetWriter {
public:
    // When the file cannot be created, `systemError` (if given) receives the operating system's
    // reason where there is one (no such folder, no permission, no space left).
    static MediaResult<std::unique_ptr<AssetWriter>> create(const AssetWriterSettings& settings,
                                                            std::error_code* systemError = nullptr);
    ~AssetWriter();  // cancels when neither finish() nor cancel() ran
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    // Whether an append of this kind would be taken now.
    bool isReadyForMoreData(TrackKind kind = TrackKind::Video) const;
    // Waits until an append of this kind would be taken, the writer stops taking appends (finishing,
    // cancelled or failed) or `timeout` passes, and returns isReadyForMoreData(kind): for producers
    // that are not live (an export), which wait for the writer instead of dropping frames.
    bool waitForReadiness(TrackKind kind, std::chrono::milliseconds timeout) const;

    // Queues a frame shown from `time` (the frame's own presentation time when invalid). The writer
    // keeps a reference to the frame instead of copying it: do not draw into it afterwards (frames
    // from a pool are safe, they return to it once encoded). Frames not later than the previous
    // one are dropped. Frames of another size are scaled, except a one-pixel odd edge, which is cut.
    bool appendVideo(const graphics::Frame& frame, const MediaTime& time = MediaTime::invalid());
    // Queues a decoded picture shown from `time` (its own presentation time when invalid), as
    // appendVideo does a frame: the writer holds the picture until it has copied it into its own,
    // converting it where its size, range or chroma differs. Only pictures that convert to the
    // encoded colours as they are (DecodedPicture::convertsToEncodedColours) are taken, and only by a
    // writer whose size was set at create().
    bool appendPicture(const DecodedPicture& picture, const MediaTime& time = MediaTime::invalid());

    // Queues a compressed picture of the copied video's codec and size, kept in the file as it is at
    // its presentation time. The track starts with a picture that startsFile; after a picture was
    // refused (a full queue) it goes on at the next one, so no picture lacks what it refers to.
    // Pictures not later than the previous one are dropped.
    bool appendVideoPacket(const EncodedVideoPacket& packet);

    // Queues `frames` interleaved float sample frames starting at `time`, at the rate and channel
    // count of the audio settings. Small gaps and overlaps between appends are absorbed; larger
    // gaps are filled with silence and overlaps are cut.
    bool appendAudio(const float* interleaved, int frames, const MediaTime& time);

    // Waits for the queues to drain, flushes the encoders and completes the file.
    MediaError finish();
    // Stops without completing the file; the partial file is left for the caller to remove.
    void cancel();

    WriterStatus status() const;
    MediaError error() const;
    // The operating system's error behind a write failure (no space left, file too large, ...);
    // empty when the failure had none or there was no failure.
    std::error_code systemError() const;
    // Where the disk filled up or the file reached its size limit (status Failed, systemError says
    // which): whether the file was completed with what was written before, its index included, so
    // that it plays up to that point. Space for that is held ahead of the writes on file systems
    // that can hold it; elsewhere the file stays incomplete.
    bool keptWrittenPart() const;
    // After finish() of a file that plays when cut off: whether it stayed in fragments because its
    // regular copy could not be made (it plays and seeks as it is), with the operating system's
    // reason where there was one (no space left for the copy). None when the copy took its place,
    // and before finish() has returned.
    std::optional<std::error_code> indexingFailure() const;
    PixelSize videoSize() const;             // the encoded size, after rounding to even
    std::vector<std::string> notes() const;  // adjustments the writer made, for the log
    int64_t videoFramesWritten() const;
    int64_t videoFramesDropped() const;  // refused appends plus frames out of order
    int64_t audioFramesDropped() const;  // sample frames refused, cut or before the session start
    // After finish() or cancel(): what was left out while the take's file was being made (counted
    // in the dropped frames too).
    LeftOutSamples leftOutWhileFileWasMade() const;

private:
    struct Impl;
    explicit AssetWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::media
