#pragma once

// Shared plumbing for the media classes. Internal to platform/: nothing here is part of the public
// interface; only platform/media and platform/capture (which hands screen pictures through the
// same converter) include it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/colour_mapping.h"
#include "platform/media/file_clocks.h"
#include "platform/media/media_error.h"
#include "platform/media/media_types.h"
#include "platform/media/sound_placement.h"

namespace glimra::media::detail {

// Keeps the libraries' own console chatter down to real errors (once per process).
void initialiseFfmpeg();

// What a decoder made by openDecoder keeps in its context's opaque: whether it refused a picture
// size, and whether it rejected a packet as damaged. Set from the decoder's own threads.
struct DecoderSizeGuard {
    std::atomic<bool> refused{false};
    std::atomic<bool> rejected{false};
};

// Frees a codec context, and with a decoder's the size guard it holds.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const;
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// Checks a path before anything touches it: it must name an existing regular file, and text that
// looks like a URL ("scheme:...") is refused unless such a local file really exists.
MediaError checkLocalPath(const std::string& path);

// True for text that starts like a URL ("scheme:" or the libraries' "proto,...:" form).
bool looksLikeUrl(const std::string& path);

// The URL handed to the libraries for a checked local path: always the file protocol, so no part
// of the path can select another protocol.
std::string fileUrl(const std::string& path);

// An opened, demuxable local media file. Only the file protocol is allowed, and only demuxers that
// read the one file they are given (no playlists, concatenation lists or other references).
//
// The file's time 0, which every reader and the probe count from: the container's own zero, except
// in formats whose timestamps run on a clock that does not start with the file (MPEG transport and
// program streams, as camcorders and discs write them), where it is the earliest start of its
// sound and picture tracks.
class InputFile {
public:
    ~InputFile();
    // With findStreamInfo false only the headers are read: no packet has been taken from the file,
    // so a caller may position the file's reader itself. With it, a file that states a picture
    // larger than kLargestMoviePicture is refused with PictureTooLarge before any decoder is made
    // (its headers are read first; sizes that only its packets state are looked for with decoders
    // bound to the limit). With wholeEdits false a movie's edit lists
    // only set where each track starts: no sample is cut at their ends (for copying a file as it
    // was written).
    static MediaResult<std::unique_ptr<InputFile>> open(const std::string& path, bool findStreamInfo = true,
                                                        bool wholeEdits = true);
    AVFormatContext* format() const { return format_; }
    // The first picture size a video track's headers state beyond kLargestMoviePicture (the
    // container's size, or for H.264 its parameter sets'), as shown; none when all are within it.
    std::optional<PixelSize> oversizedPicture() const;
    // The file's time 0 in a stream time base; 0 where the container's zero stands.
    int64_t originIn(AVRational timeBase) const;
    // A stream timestamp as a time of the file, and back.
    MediaTime fileTime(int64_t timestamp, AVRational timeBase) const;
    int64_t streamTimestamp(const MediaTime& time, AVRational timeBase) const;

private:
    InputFile() = default;
    void findOrigin();

    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    int64_t origin_ = 0;  // in originBase_
    AVRational originBase_{1, 1};
};

// The picture size a stream's headers state beyond kLargestMoviePicture, as shown; none for a
// stream that is no picture or whose sizes are within it.
std::optional<PixelSize> oversizedPicture(const AVStream& stream);

// Creates an opened decoder for a stream (threads: 0 = automatic). A picture stream that states a
// size beyond kLargestMoviePicture gets none (PictureTooLarge); the decoder made refuses pictures
// beyond it before sizing anything for them, also where a stream's size changes on the way, which
// refusedPictureSize() then tells.
MediaResult<CodecContextPtr> openDecoder(const AVStream* stream, int threads);

// Whether a decoder from openDecoder has refused a picture for its size since it was opened or
// restarted: its stream goes on with pictures it will not make.
bool refusedPictureSize(const AVCodecContext* decoder);

// Whether a decoder from openDecoder has rejected a packet as damaged since it was opened (see
// feedNextPacket): that picture was lost.
bool rejectedPacket(const AVCodecContext* decoder);

// Makes a decoder forget what it was given and any size it refused, as before a jump in the file.
void restartDecoder(AVCodecContext* decoder);

// Creates the muxer's file at `url` (a fileUrl()), through the file protocol only; an FFmpeg error.
int openOutputFile(AVFormatContext* output, const std::string& url);

// The operating system's error number inside a library code (AVERROR(ENOSPC) gives ENOSPC); 0 for
// the library's own codes and for success.
int systemErrorNumber(int averror);

// Makes the demuxer hand out the packets of one stream only, the others' being skipped unread.
void readOnlyStream(AVFormatContext* format, int streamIndex);

// Opens the file at `path` again in place of `input`, positioned at its start and handing out the
// packets of `stream`'s index only; `stream` becomes that stream of the file opened. Both are left
// as they were when the file cannot be opened or no longer holds the stream.
MediaError reopenForStream(const std::string& path, std::unique_ptr<InputFile>& input, AVStream*& stream);

// Positions the demuxer so that reading on reaches stream `streamIndex` at `target` (a timestamp of
// that stream): at the last of the stream's own key frames at or before it, as the demuxer finds
// it. Where the demuxer refuses that (Matroska's index names only the picture's key frames, and a
// time before a stream's first indexed place has none), at the last place at or before `target`
// that any stream's index holds, from which every packet is read, key frame or not. False when
// neither positions the file: the caller then reads it from its start, as a file without a usable
// index is read.
bool seekAtOrBefore(AVFormatContext* format, int streamIndex, int64_t target);

// One demuxing step for a decoder that asked for more input (receive gave EAGAIN). Reads the next
// packet and sends it on when it belongs to streamIndex; other streams' packets are dropped. At the
// end of the file, or where a cut-off file stops (the packet the file ends inside of is dropped),
// sends the flush packet so the decoder hands out what it still holds; so does a packet that states
// a picture beyond kLargestMoviePicture (an H.264 stream's parameter sets, a Motion JPEG picture's
// frame header), which the decoder never sees (see refusedPictureSize). A packet the decoder rejects as damaged costs
// its picture, not the rest of the track, so that counts as fed. The packet is left empty in every case.
//
// With skipUnreferencedBefore (a time in the stream's time base), pictures that no other picture
// refers to are not decoded at all while their packet's time lies before it: a seek that decodes
// on from a key frame saves their work, and no picture is built from them.
//
// With a clock, the stream's packets are moved to where its breaks place them (see FileClocks)
// before anything reads their times, so that the decoder and everything after it see placed times.
//
// With awaitingKey set, the stream's packets are dropped up to its next key frame, which clears it:
// a search of a file's timestamps may land between key frames, and the pictures there refer to
// pictures (and in a transport stream to parameter sets) that were never read.
enum class PacketFeed { fed, drained, failed };
PacketFeed feedNextPacket(AVFormatContext* format, AVCodecContext* decoder, int streamIndex, AVPacket* packet,
                          int64_t skipUnreferencedBefore = AV_NOPTS_VALUE, const TrackClock* clock = nullptr,
                          bool* awaitingKey = nullptr);

// The stream timestamp the packets at a time of the placed track are stamped with: the file's
// own where its clock holds (no clock), else moved by the break before that time, for a track whose
// clock only ever jumps ahead.
int64_t stampedTimestamp(const InputFile& input, const TrackClock* clock, const MediaTime& time, AVRational timeBase);

// Moves a packet's times back by its clock's shift at the packet's place in the file.
void placeByClock(AVPacket& packet, const TrackClock& clock, AVRational timeBase);

inline constexpr AVRational kMicroseconds{1, 1000000};

// Sound and picture, not cover art (a one-picture video stream) nor subtitles and data.
bool isTrackStream(const AVStream* stream);

// How long a packet of sound plays, in microseconds: from its coded samples where the codec tells,
// else from its stated duration, bounded. `described`: the stream with what its codec tells.
int64_t soundPacketLength(const AVStream& stream, const AVStream& described, const AVPacket& packet);

// Places a sound track's packets, read in file order from the start, as the audio reader places
// their decoded sound (see SoundPlacement), in microseconds of the file: where its sound ends
// without decoding it, and where a time lies in a track whose clock breaks.
class SoundPacketPlacer {
public:
    // `probed`: the file as opened with its stream information, whose origin and codec parameters
    // are used; `track`: the stream whose packets are placed (of `probed` or of another demuxer
    // of the same file).
    SoundPacketPlacer(const InputFile& probed, const AVStream& track, const MediaTime& pictureEnd);
    // Places a packet of the track; false for one without a timestamp, whose sound follows on from
    // the sound placed before it.
    bool place(const AVPacket& packet);
    bool placedAny() const { return placedAny_; }
    int64_t end() const { return end_; }  // of the sound placed so far
    // What SoundPlacement::placed() moves timestamps by, in microseconds.
    int64_t shift() const { return placement_.shift(); }
    bool steppedBack() const { return placement_.steppedBack(); }

private:
    const AVStream& track_;
    const AVStream& described_;
    int64_t origin_;
    SoundPlacement placement_;
    bool placedAny_ = false;
    int64_t end_ = 0;
};

MediaTime toMediaTime(int64_t timestamp, AVRational timeBase);
int64_t fromMediaTime(const MediaTime& time, AVRational timeBase);

// Converts decoded pictures to BGRA frames from a pool, writing straight into the frame's pixels.
// The matrix a picture's colours are read with (an AVColorSpace): its own where it names a known
// one, else BT.709 for pictures of 720 rows and more and BT.601 below them.
int pictureMatrix(const AVFrame* picture);
// Whether a picture's samples span the full range: stated so, or in a full-range format of old.
bool isFullRange(const AVFrame* picture);
// Whether a picture is 8-bit 4:2:0 of video range read with the BT.709 matrix, in BT.709 (or
// unstated) primaries and an SDR transfer: the pictures the writer encodes, which it can take
// without converting their colours.
bool isVideoRange709(const AVFrame* picture);
// Whether a picture is 8-bit planar 4:2:0, 4:2:2 or 4:4:4 of either range read with the BT.709
// matrix, with nothing to map (see mappedColours): the pictures the scaler turns into the writer's
// 4:2:0 of video range as they are, its range and chroma resampled and its matrix kept.
bool isPlanar709(const AVFrame* picture);
// The colours of a picture that the scaler's own conversion would show wrong: a Y'CbCr picture of
// more than 8 bits, or with BT.2020 primaries, or with the HLG or PQ transfer. None for 8-bit
// BT.709 (and BT.601) pictures and for RGB ones, which keep the scaler's conversion. A picture
// with BT.2020 primaries and no matrix of its own is read with the BT.2020 matrix.
std::optional<PictureColours> mappedColours(const AVFrame* picture);

class BgraConverter {
public:
    explicit BgraConverter(int threads = 0) : threads_(threads) {}
    // A frame of outSize (the source size when empty); null when the conversion fails. Pictures
    // with mappedColours are scaled to 16-bit 4:4:4 first and then mapped to BT.709 (ColourMapping).
    graphics::Frame convert(const AVFrame* source, int outWidth = 0, int outHeight = 0);

private:
    bool prepare(const AVFrame* source, int outWidth, int outHeight, const std::optional<PictureColours>& mapped);
    bool prepareMapping(const std::optional<PictureColours>& mapped, int format, int width, int height);
    graphics::Frame convertMapped(const AVFrame* source, graphics::Frame frame);

    int threads_;
    SwsPtr sws_;
    int srcWidth_ = 0, srcHeight_ = 0, srcFormat_ = -1, srcSpace_ = -1, srcRange_ = -1;
    std::unique_ptr<graphics::FramePool> pool_;
    // For mapped pictures: the scaler's 16-bit 4:4:4 output, and the mapping of its colours.
    AvFramePtr wide_;
    std::unique_ptr<ColourMapping> mapping_;
};

}  // namespace glimra::media::detail
