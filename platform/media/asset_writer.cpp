#include "platform/media/asset_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "platform/media/bgra_to_yuv420.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/file_space_reserve.h"
#include "platform/media/fragmented_movie_file.h"
#include "platform/media/take_file.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace glimra::media {

namespace {

constexpr AVRational kVideoTimeBase{1, 90000};
// A take's sound that has not come this long into its pictures (a microphone that delivers
// nothing) is filled with silence from the start, this far behind the pictures, until it comes.
constexpr int64_t kSilentSoundAfterSeconds = 2;
constexpr int64_t kSilentSoundLagSeconds = 1;

// Pictures converted to the encoder's format made up front: one being encoded, one being converted
// and one in hand, so neither stage waits for the other while both keep pace. More are made, up to
// the settings' byte bound, while the encoder falls behind.
constexpr int kConvertedPictures = 3;
// Decoded pictures appended and waiting for the encoder: they hold their decoder's buffers, and one
// ready while the encoder takes the one before keeps it fed.
constexpr int kDecodedPicturesWaiting = 1;

// What completing a file takes on the disk beyond its samples, at most: the muxer's buffer and the
// fixed part of its index, and the index's entries for one sample (its size, time, composition
// offset, sync flag and chunk, each chunk a sample at worst). Samples are counted with a margin for
// the muxer's rewriting of H.264 start codes.
constexpr int64_t kIndexBytes = int64_t{128} << 10;
constexpr int64_t kIndexBytesPerSample = 48;
constexpr int64_t kSampleMarginDivisor = 64;

// A live writer's encoder is behind when this share of a second of frames waits for it, and it
// switches to the fastest preset once it has stayed behind for this many seconds of the pictures
// it encodes (a live source's pictures come at the pace of their times).
constexpr double kBehindSeconds = 1.0 / 3;
constexpr int kBehindForSeconds = 2;
constexpr const char* kFastestPreset = "ultrafast";

// Frames in one second at `rate`, for a live writer's queues.
int framesInOneSecond(double rate) {
    return std::max(1, static_cast<int>(std::ceil(rate)));
}

// What a live writer's queues may hold at most: a quarter of the machine's memory.
int64_t liveQueueMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return int64_t{1} << 30;
    return int64_t{pages} * pageSize / 4;
}

// The choices of an x264 preset that shape the stream's parameter sets: reference frames, B-frames,
// weighted prediction, the entropy coder, the 8x8 transform, and the chroma offset that presets
// with psychovisual decisions (sub-pixel refinement 6 and up) lower by two. The fastest preset takes
// these from the preset a file started with, so that its parameter sets come out the same and the
// file's one header holds for both.
std::string structureOfPreset(const std::string& preset) {
    struct Structure {
        const char* preset;
        int references;
        int bFrames;
        int weightedP;
        int chromaOffset;
    };
    static const Structure kStructures[] = {
        {"superfast", 1, 3, 1, 0}, {"veryfast", 1, 3, 1, 0}, {"faster", 2, 3, 1, 0},  {"fast", 2, 3, 2, -2},
        {"medium", 3, 3, 2, -2},   {"slow", 5, 3, 2, -2},    {"slower", 8, 3, 2, -2}, {"veryslow", 16, 8, 2, -2}};
    for (const Structure& s : kStructures) {
        if (preset == s.preset) {
            return "ref=" + std::to_string(s.references) + ":bframes=" + std::to_string(s.bFrames) +
                   ":b-pyramid=normal:weightp=" + std::to_string(s.weightedP) +
                   ":weightb=1:cabac=1:8x8dct=1:chroma-qp-offset=" + std::to_string(s.chromaOffset);
        }
    }
    return {};
}

struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

struct QueuedVideo {
    graphics::Frame frame;
    DecodedPicture picture;  // in place of the frame: a decoded picture, encoded without converting its colours
    MediaTime time;
};
struct QueuedAudio {
    std::vector<float> samples;  // interleaved
    int frames = 0;
    MediaTime time;
};
struct QueueItem {
    bool isVideo = true;
    bool isPacket = false;  // a compressed picture to keep as it is (counted as video)
    QueuedVideo video;
    QueuedAudio audio;
    EncodedVideoPacket packet;
};
// What the converting thread hands the encoding thread, in append order.
struct ConvertedItem {
    bool isVideo = true;
    AVFrame* picture = nullptr;  // one of Impl::pictures, back on the free list once sent
    detail::AvFramePtr decoded;  // in place of `picture`: a decoded picture sent as it is
    QueuedAudio audio;
    bool isPacket = false;
    EncodedVideoPacket packet;
};

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

}  // namespace

struct AssetWriter::Impl {
    AssetWriterSettings settings;
    AVFormatContext* output = nullptr;
    const char* container = "mov";  // the muxer's name, set by open()
    bool headerWritten = false;

    // A file that plays when cut off (playableWhenCutOff): its fragments, put on the disk as they
    // are cut, and its regular copy at the end.
    std::unique_ptr<FragmentedMovieFile> fragments;
    // Why such a file stayed in fragments at finish(): set on the encoding thread before it ends.
    std::optional<std::error_code> indexingFailure;

    // A take whose file, made ahead (settings.takeFile), was not ready at create(): its samples are
    // encoded at once, and their packets wait here in order until it is, within the settings'
    // bytesWhileFileIsMade (encoding thread only). Set by open().
    bool fileMadeLater = false;
    bool fileOpened = false;  // the file made later is open and its header written
    struct HeldPacket {
        detail::PacketPtr packet;
        AVRational timeBase;  // its stream's before the header, which may change it
    };
    std::deque<HeldPacket> heldPackets;
    int64_t heldPacketBytes = 0;
    bool heldPicturesBroken = false;  // a picture was left out: the pictures go on at a key picture
    int64_t picturesLeftOut = 0;      // beyond the bound while the file was being made
    int64_t soundLeftOut = 0;         // sample frames, likewise
    bool leftOutNotePending = false;  // the file is open and pictures still go up to a key picture

    // Frames go through two threads: the converting thread takes appended samples off the queue and
    // turns video frames into the encoder's 4:2:0 pictures, and the encoding thread encodes and writes
    // them. Conversion overlaps encoding, and a capture frame goes back to its pool once converted.

    // Video conversion (converting thread only after create()).
    detail::SwsPtr sws;
    int swsSrcWidth = 0, swsSrcHeight = 0;
    detail::SwsPtr pictureSws;  // decoded pictures of another size or colours to the encoded ones
    PixelSize pictureSwsSize;
    AVPixelFormat pictureSwsFormat = AV_PIX_FMT_NONE;
    bool pictureSwsFullRange = false;
    PixelSize encodedSize;  // written under the mutex; read freely by the converting thread
    // False until the encoder and the file are set up: at the first frame when the size comes from it.
    bool videoReady = true;
    std::deque<QueuedAudio> audioBeforeFirstFrame;  // converting thread only
    int64_t audioBeforeFirstFrameFrames = 0;
    int64_t lastVideoPts = AV_NOPTS_VALUE;
    std::vector<detail::AvFramePtr> pictures;  // owned here for the writer's life
    size_t maxPictures = kConvertedPictures;   // set with the size; read under the mutex
    int rawCapacity = 8;                       // frames waiting for conversion at most; set by open()

    // Video encoding (encoding thread only after create()).
    detail::CodecContextPtr videoEncoder;
    AVStream* videoStream = nullptr;
    int64_t lastWrittenVideoDts = AV_NOPTS_VALUE;
    // A live writer's pace: the time of the picture since which its encoder has been behind, and
    // whether it switched (or tried to) to the fastest preset.
    int64_t behindSincePts = AV_NOPTS_VALUE;
    bool presetSwitchTried = false;

    // Audio encoding.
    detail::CodecContextPtr audioEncoder;
    AVStream* audioStream = nullptr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> audioFifo;
    detail::AvFramePtr audioFrame;
    int64_t audioNextSample = 0;  // session sample index of the next sample entering the fifo
    int64_t audioEncodedPts = 0;  // session sample index of the fifo's first sample
    bool audioStarted = false;
    bool audioSilent = false;                 // filled with silence since no sound came; until some does
    int64_t lastPicturePts = AV_NOPTS_VALUE;  // encoding thread only
    std::vector<float> planarScratch;

    detail::PacketPtr packet{av_packet_alloc()};

    // Shared between the appending, converting and encoding threads.
    mutable std::mutex mutex;
    std::condition_variable wake;              // the converting thread: appends, free pictures, stop
    std::condition_variable encodeWake;        // the encoding thread: converted items, stop
    mutable std::condition_variable roomWake;  // producers waiting for room: queue taken from, stop
    std::deque<QueueItem> queue;
    std::deque<ConvertedItem> converted;
    std::vector<AVFrame*> freePictures;
    bool conversionDone = false;  // everything queued before finish() has been converted
    int queuedVideo = 0;
    int convertedVideo = 0;  // pictures in `converted`
    int decodedWaiting = 0;  // decoded pictures appended and not yet taken by the encoding thread
    int64_t queuedAudioFrames = 0;
    int64_t audioCapacityFrames = 0;
    MediaTime sessionStart = MediaTime::invalid();
    MediaTime lastQueuedVideoTime = MediaTime::invalid();
    bool copyRunning = false;  // copied pictures are taken: the last one queued left nothing out
    bool finishing = false;
    bool cancelled = false;
    std::vector<std::string> notes;
    bool created = false;  // create() has returned: new notes go to settings.onNote too

    std::atomic<WriterStatus> status{WriterStatus::Writing};
    std::atomic<MediaError> error{MediaError::None};
    std::atomic<int> systemErrno{0};  // the operating system's error behind `error`, 0 when none
    // The disk's space for the file (see FileSpaceReserve), and what has gone to the muxer so far.
    detail::FileSpaceReserve reserve;
    int64_t headerBytes = 0;
    int64_t sampleBytes = 0;
    int64_t samplesWritten = 0;
    std::atomic<bool> keptWrittenPart{false};  // completed up to a full disk
    std::atomic<int64_t> videoWritten{0};
    std::atomic<int64_t> videoDropped{0};
    std::atomic<int64_t> audioDropped{0};
    std::thread converter;
    std::thread encoder;
    bool joined = false;

    ~Impl() {
        if (output) {
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }

    // `averror` is the library's code behind the failure, when there is one: an operating system
    // error among them (no space left, file too large) is kept for systemError().
    void fail(MediaError e, int averror = 0) {
        int noSystemError = 0;
        if (const int number = detail::systemErrorNumber(averror); number != 0)
            systemErrno.compare_exchange_strong(noSystemError, number);
        MediaError expected = MediaError::None;
        error.compare_exchange_strong(expected, e);
        status = WriterStatus::Failed;
        roomWake.notify_all();
    }

    // Queues a frame or picture at its time; false when it is dropped.
    bool queueVideo(QueuedVideo video);

    // Whether an append of this kind would be taken now. Under the mutex.
    bool hasRoom(TrackKind kind) const {
        if (finishing || cancelled || status != WriterStatus::Writing)
            return false;
        if (kind == TrackKind::Video) {
            return (settings.video || settings.copiedVideo) && queuedVideo < rawCapacity &&
                   decodedWaiting < kDecodedPicturesWaiting;
        }
        return audioEncoder && queuedAudioFrames < audioCapacityFrames;
    }

    void note(std::string text) {
        bool announce = false;
        {
            std::lock_guard lock(mutex);
            notes.push_back(text);
            announce = created;
        }
        if (announce && settings.onNote)
            settings.onNote(text);
    }

    // --- setup -------------------------------------------------------------------------------

    static MediaError checkVideoSettings(const VideoEncoderSettings& v) {
        static const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                               "medium",    "slow",      "slower",   "veryslow"};
        const bool sizeFromFirstFrame = v.size.width == 0 && v.size.height == 0;
        if ((!sizeFromFirstFrame && (v.size.width < 2 || v.size.height < 2)) || !(v.frameRate > 0) ||
            v.frameRate > 1000 || v.bitRate < 0 || v.crf < 0 || v.crf > 51 || v.threads < 0 ||
            std::find(std::begin(kPresets), std::end(kPresets), v.preset) == std::end(kPresets)) {
            return MediaError::InvalidArgument;
        }
        return MediaError::None;
    }

    // At create(), or on the converting thread at the first frame when the size comes from it.
    MediaError setUpVideo(const VideoEncoderSettings& v, PixelSize size) {
        if (size.width < 2 || size.height < 2)
            return MediaError::InvalidArgument;
        {
            std::lock_guard lock(mutex);
            encodedSize = {size.width & ~1, size.height & ~1};
        }
        if (!(encodedSize == size)) {
            note("video size " + std::to_string(size.width) + "x" + std::to_string(size.height) + " rounded down to " +
                 std::to_string(encodedSize.width) + "x" + std::to_string(encodedSize.height) +
                 ": 4:2:0 video needs even sizes");
        }
        // Stitchable parameter sets leave a live writer's file open to a faster preset later on.
        if (const MediaError e = openVideoEncoder(v, v.preset, settings.live ? "stitchable=1" : "", videoEncoder);
            e != MediaError::None) {
            return e;
        }
        AVCodecContext* c = videoEncoder.get();
        videoStream = avformat_new_stream(output, nullptr);
        if (!videoStream)
            return MediaError::EncodeFailed;
        if (avcodec_parameters_from_context(videoStream->codecpar, c) < 0)
            return MediaError::EncodeFailed;
        videoStream->time_base = kVideoTimeBase;
        videoStream->avg_frame_rate = c->framerate;
        if (!v.transform.isIdentity()) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!matrix)
                return MediaError::EncodeFailed;
            displayMatrixFromTransform(v.transform, matrix);
        }

        const int64_t pictureBytes =
            av_image_get_buffer_size(AV_PIX_FMT_YUV420P, encodedSize.width, encodedSize.height, 1);
        const int64_t frameBytes = int64_t{4} * encodedSize.width * encodedSize.height;
        {
            std::lock_guard lock(mutex);
            int64_t pictureCount =
                std::max<int64_t>(kConvertedPictures, pictureBytes > 0 ? settings.videoQueueBytes / pictureBytes : 0);
            if (settings.live && pictureBytes > 0) {
                // One second of pictures and one of captured frames, each within half the bound.
                const int64_t half = liveQueueMemory() / 2;
                const int second = framesInOneSecond(v.frameRate);
                pictureCount =
                    std::max<int64_t>(kConvertedPictures,
                                      std::min<int64_t>(std::max<int64_t>(pictureCount, second), half / pictureBytes));
                rawCapacity = static_cast<int>(
                    std::max<int64_t>(settings.videoQueueFrames,
                                      std::min<int64_t>(rawCapacity, half / std::max<int64_t>(frameBytes, 1))));
            }
            maxPictures = static_cast<size_t>(pictureCount);
        }
        // The pictures frames are converted into are made as they are first needed: a writer given
        // only decoded pictures of its size needs none.
        return MediaError::None;
    }

    // Opens an H.264 encoder for the encoded size with `preset` and the extra x264 options given.
    MediaError openVideoEncoder(const VideoEncoderSettings& v, const std::string& preset, const std::string& x264Params,
                                detail::CodecContextPtr& into) const {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return MediaError::EncoderMissing;
        into.reset(avcodec_alloc_context3(codec));
        if (!into)
            return MediaError::EncodeFailed;
        AVCodecContext* c = into.get();
        c->width = encodedSize.width;
        c->height = encodedSize.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = kVideoTimeBase;
        c->framerate = av_d2q(v.frameRate, 1001000);
        c->gop_size =
            v.keyFrameInterval > 0 ? v.keyFrameInterval : std::max(1, static_cast<int>(std::lround(v.frameRate * 2)));
        c->thread_count = v.threads;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->sample_aspect_ratio = {1, 1};
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (av_opt_set(c->priv_data, "preset", preset.c_str(), 0) < 0)
            return MediaError::InvalidArgument;
        if (!x264Params.empty() && av_opt_set(c->priv_data, "x264-params", x264Params.c_str(), 0) < 0)
            return MediaError::InvalidArgument;
        if (v.bitRate > 0) {
            c->bit_rate = v.bitRate;
        } else {
            av_opt_set_double(c->priv_data, "crf", v.crf, 0);
        }
        if (avcodec_open2(c, codec, nullptr) < 0)
            return MediaError::EncodeFailed;
        return MediaError::None;
    }

    // A new picture at the encoded size, owned by `pictures`; null when it cannot be made. Converting
    // thread only after create().
    AVFrame* newPicture() {
        detail::AvFramePtr picture(av_frame_alloc());
        if (!picture)
            return nullptr;
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = encodedSize.width;
        picture->height = encodedSize.height;
        picture->color_range = AVCOL_RANGE_MPEG;
        picture->colorspace = AVCOL_SPC_BT709;
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return nullptr;
        pictures.push_back(std::move(picture));
        return pictures.back().get();
    }

    // The track of copied pictures, at create().
    MediaError setUpCopiedVideo(const CopiedVideoSettings& v) {
        if (!v.format || !v.format->canBeCopied() || !(v.frameRate > 0) || v.frameRate > 1000) {
            return MediaError::InvalidArgument;
        }
        videoStream = avformat_new_stream(output, nullptr);
        if (!videoStream)
            return MediaError::EncodeFailed;
        if (avcodec_parameters_copy(videoStream->codecpar, &v.format->parameters()) < 0)
            return MediaError::EncodeFailed;
        videoStream->codecpar->codec_tag = 0;  // the container picks its own tag for the codec
        videoStream->time_base = kVideoTimeBase;
        videoStream->avg_frame_rate = av_d2q(v.frameRate, 1001000);
        std::lock_guard lock(mutex);
        encodedSize = v.format->size();
        return MediaError::None;
    }

    // Encoding thread: writes a copied picture at its time in the session.
    void writeCopiedPacket(const EncodedVideoPacket& copied) {
        const MediaTime relative = copied.presentationTime - sessionStart;
        const int64_t pts = detail::fromMediaTime(relative, kVideoTimeBase);
        if (relative.isNegative() || (lastVideoPts != AV_NOPTS_VALUE && pts <= lastVideoPts)) {
            ++videoDropped;
            return;
        }
        const std::vector<uint8_t>& bytes = *copied.data;
        if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
            fail(MediaError::EncodeFailed);
            return;
        }
        std::copy(bytes.begin(), bytes.end(), packet->data);
        packet->pts = packet->dts = pts;
        // The muxer takes each picture's duration from the next one's time; the last lasts a nominal frame.
        packet->duration = av_rescale_q(1, av_inv_q(videoStream->avg_frame_rate), kVideoTimeBase);
        if (copied.startsFile)
            packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = videoStream->index;
        av_packet_rescale_ts(packet.get(), kVideoTimeBase, videoStream->time_base);
        lastVideoPts = pts;
        toFile(packet.get());
        av_packet_unref(packet.get());
    }

    MediaError setUpAudio(const AudioEncoderSettings& a) {
        if (a.sampleRate < 8000 || a.sampleRate > 96000 || a.channels < 1 || a.channels > 8 || a.bitRate <= 0) {
            return MediaError::InvalidArgument;
        }
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec)
            return MediaError::EncoderMissing;
        audioEncoder.reset(avcodec_alloc_context3(codec));
        if (!audioEncoder)
            return MediaError::EncodeFailed;
        AVCodecContext* c = audioEncoder.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = a.sampleRate;
        av_channel_layout_default(&c->ch_layout, a.channels);
        c->bit_rate = a.bitRate;
        c->time_base = {1, a.sampleRate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0)
            return MediaError::EncodeFailed;

        audioFifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, a.channels, c->frame_size * 4));
        audioFrame.reset(av_frame_alloc());
        if (!audioFifo || !audioFrame)
            return MediaError::EncodeFailed;
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = a.sampleRate;
        av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout);
        audioFrame->nb_samples = c->frame_size;
        if (av_frame_get_buffer(audioFrame.get(), 0) < 0)
            return MediaError::EncodeFailed;
        return MediaError::None;
    }

    MediaError open() {
        const std::string& path = settings.path;
        if (path.empty())
            return MediaError::InvalidArgument;
        if (detail::looksLikeUrl(path))
            return MediaError::NotLocalFile;
        if (!settings.video && !settings.audio && !settings.copiedVideo)
            return MediaError::InvalidArgument;
        if (settings.video && settings.copiedVideo)
            return MediaError::InvalidArgument;
        rawCapacity = settings.videoQueueFrames;
        if (settings.live && (settings.video || settings.copiedVideo)) {
            const double rate = settings.video ? settings.video->frameRate : settings.copiedVideo->frameRate;
            if (rate > 0 && rate <= 1000)
                rawCapacity = std::max(rawCapacity, framesInOneSecond(rate));
        }

        ContainerKind kind = settings.container;
        if (kind == ContainerKind::FromExtension) {
            if (endsWith(path, ".mov") || endsWith(path, ".qt")) {
                kind = ContainerKind::Mov;
            } else if (endsWith(path, ".mp4") || endsWith(path, ".m4v") || endsWith(path, ".m4a")) {
                kind = ContainerKind::Mp4;
            } else {
                return MediaError::InvalidArgument;
            }
        }
        const std::string url = detail::fileUrl(path);
        container = kind == ContainerKind::Mov ? "mov" : "mp4";
        if (avformat_alloc_output_context2(&output, nullptr, container, url.c_str()) < 0 || !output) {
            return MediaError::EncodeFailed;
        }
        // Moving the index to the front reopens the file: keep that to the file protocol too.
        av_opt_set(output, "protocol_whitelist", "file", 0);

        if (settings.video) {
            if (const MediaError e = checkVideoSettings(*settings.video); e != MediaError::None)
                return e;
            videoReady = !sizeFromFirstFrame();
            if (videoReady) {
                if (const MediaError e = setUpVideo(*settings.video, settings.video->size); e != MediaError::None)
                    return e;
            }
        }
        if (settings.copiedVideo) {
            if (const MediaError e = setUpCopiedVideo(*settings.copiedVideo); e != MediaError::None)
                return e;
        }
        if (settings.audio) {
            if (const MediaError e = setUpAudio(*settings.audio); e != MediaError::None)
                return e;
            audioCapacityFrames =
                std::max<int64_t>(audioEncoder->frame_size,
                                  static_cast<int64_t>(settings.audioQueueSeconds * settings.audio->sampleRate));
        }
        sessionStart = settings.sessionStart;

        // A take whose file is still being made is written once it is ready; the samples do not wait.
        fileMadeLater = madeAhead() && !settings.takeFile->ready();
        if (fileMadeLater)
            return videoReady ? addAudioStream() : MediaError::None;
        // The file is created now, also when its header waits for the first frame.
        if (const MediaError e = createFile(); e != MediaError::None)
            return e;
        return videoReady ? startFile() : MediaError::None;
    }

    bool madeAhead() const {
        return settings.playableWhenCutOff && settings.takeFile && settings.takeFile->path() == settings.path;
    }

    // Creates (or, made ahead, opens) the file at the path; on the encoding thread where it was
    // made later.
    MediaError createFile() {
        // A take is in the record of takes being written before its file exists.
        if (madeAhead()) {
            settings.takeFile->waitUntilReady();
            fragments = std::make_unique<FragmentedMovieFile>(*settings.takeFile);
        } else if (settings.playableWhenCutOff)
            fragments = std::make_unique<FragmentedMovieFile>(settings.path, TakeRecord::shared());
        if (const int rc = detail::openOutputFile(output, detail::fileUrl(settings.path)); rc < 0) {
            systemErrno = detail::systemErrorNumber(rc);
            return MediaError::WriteFailed;
        }
        reserve.open(settings.path);
        if (fragments) {
            fragments->fileCreated();
            if (!fragments->recordProblem().empty())
                note(
                    "the take is not in the record of takes being written, so a cut is not tidied at the next "
                    "start: " +
                    fragments->recordProblem());
        }
        return MediaError::None;
    }

    // Encoding thread: the take's file made later is ready, or the writer finishes: the file is
    // opened, its header written and the packets held meanwhile written in order. False when it
    // fails.
    bool openFileMadeLater() {
        fileOpened = true;
        std::deque<HeldPacket> held = std::exchange(heldPackets, {});
        heldPacketBytes = 0;
        MediaError e = createFile();
        if (e == MediaError::None && !headerWritten)
            e = startFile();
        if (e != MediaError::None) {
            fail(e);
            return false;
        }
        leftOutNotePending = picturesLeftOut > 0 || soundLeftOut > 0;
        if (!heldPicturesBroken)
            noteLeftOut();
        for (HeldPacket& waiting : held) {
            AVPacket* p = waiting.packet.get();
            av_packet_rescale_ts(p, waiting.timeBase, output->streams[p->stream_index]->time_base);
            if (!writeToMuxer(p))
                return false;
        }
        return true;
    }

    // Encoding thread: says once what the bound left out of the take's start, when all of it is known:
    // the pictures after one left out go too, up to a key picture, also once the file is open.
    void noteLeftOut() {
        if (!std::exchange(leftOutNotePending, false))
            return;
        char sound[32];
        std::snprintf(sound, sizeof sound, "%.2f",
                      settings.audio ? double(soundLeftOut) / settings.audio->sampleRate : 0.0);
        note("the take's file was not ready with " + std::to_string(settings.bytesWhileFileIsMade) +
             " bytes of its start held: " + std::to_string(picturesLeftOut) + " pictures and " + sound +
             " s of sound were left out");
    }

    // Encoding thread: whether `p` is a picture that refers to one left out while the file was made
    // (counted here); a key picture ends that.
    bool leftOutUntilKey(const AVPacket* p) {
        if (!heldPicturesBroken || !videoStream || p->stream_index != videoStream->index)
            return false;
        if ((p->flags & AV_PKT_FLAG_KEY) == 0) {
            ++picturesLeftOut;
            ++videoDropped;
            return true;
        }
        heldPicturesBroken = false;
        if (fileOpened)
            noteLeftOut();
        return false;
    }

    // Encoding thread: keeps a packet while the take's file is being made, within the bound; beyond
    // it the packet is left out and counted (a picture, and those after it up to a key picture).
    void holdPacket(AVPacket* p) {
        const bool picture = videoStream && p->stream_index == videoStream->index;
        const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        const bool fits = heldPacketBytes + p->size <= settings.bytesWhileFileIsMade;
        if (!fits || (picture && heldPicturesBroken && !key)) {
            if (picture) {
                heldPicturesBroken = true;
                ++picturesLeftOut;
                ++videoDropped;
            } else {
                const int64_t frames = av_rescale_q(p->duration, output->streams[p->stream_index]->time_base,
                                                    AVRational{1, settings.audio->sampleRate});
                soundLeftOut += frames;
                audioDropped += frames;
            }
            return;
        }
        if (picture)
            heldPicturesBroken = false;
        detail::PacketPtr kept(av_packet_clone(p));
        if (!kept) {
            fail(MediaError::EncodeFailed);
            return;
        }
        heldPacketBytes += p->size;
        heldPackets.push_back({std::move(kept), output->streams[p->stream_index]->time_base});
    }

    // Encoding thread: a packet for the file: held while the take's file is being made, else
    // written. False when the writer failed.
    bool toFile(AVPacket* p) {
        if (status != WriterStatus::Writing)
            return false;
        if (fileMadeLater && !fileOpened) {
            if (!settings.takeFile->ready()) {
                holdPacket(p);
                return status == WriterStatus::Writing;
            }
            if (!openFileMadeLater())
                return false;
        }
        if (leftOutUntilKey(p))
            return true;
        return writeToMuxer(p);
    }

    // Encoding thread: a packet to the muxer, once the disk has room for it. False when it fails.
    bool writeToMuxer(AVPacket* p) {
        if (!roomForSample(p->size)) {
            av_packet_unref(p);
            return false;
        }
        const int stream = p->stream_index;
        const int64_t duration = p->duration;
        if (const int wrote = av_interleaved_write_frame(output, p); wrote < 0) {
            fail(MediaError::WriteFailed, wrote);
            return false;
        }
        sampleWritten(stream, duration);
        if (settings.copiedVideo && videoStream && stream == videoStream->index)
            ++videoWritten;
        return true;
    }

    bool sizeFromFirstFrame() const { return settings.video && settings.video->size == PixelSize{}; }

    // Adds the audio stream after the video one, once.
    MediaError addAudioStream() {
        if (!audioEncoder || audioStream)
            return MediaError::None;
        audioStream = avformat_new_stream(output, nullptr);
        if (!audioStream)
            return MediaError::EncodeFailed;
        if (avcodec_parameters_from_context(audioStream->codecpar, audioEncoder.get()) < 0)
            return MediaError::EncodeFailed;
        audioStream->time_base = audioEncoder->time_base;
        return MediaError::None;
    }

    // Adds the audio stream after the video one and writes the file's header.
    MediaError startFile() {
        if (const MediaError e = addAudioStream(); e != MediaError::None)
            return e;
        // A disk without room for an empty file's header and index starts nothing.
        if (const std::error_code full = reserve.holdUpTo(2 * kIndexBytes)) {
            systemErrno = full.value();
            return MediaError::WriteFailed;
        }
        AVDictionary* muxOptions = nullptr;
        if (fragments) {
            // Every write goes straight to the system.
            FragmentedMovieFile::addMuxerOptions(&muxOptions);
            output->flush_packets = 1;
        } else {
            av_dict_set(&muxOptions, "movflags", "+faststart", 0);
        }
        const int hr = avformat_write_header(output, &muxOptions);
        av_dict_free(&muxOptions);
        if (hr < 0) {
            systemErrno = detail::systemErrorNumber(hr);
            return MediaError::WriteFailed;
        }
        headerWritten = true;
        headerBytes = avio_tell(output->pb);
        if (fragments)
            fragments->headerWritten(headerBytes);
        return MediaError::None;
    }

    // Encoding thread, once a sample went to the muxer.
    void sampleWritten(int stream, int64_t duration) {
        if (fragments)
            fragments->sampleWritten(output, stream, duration);
    }

    // Encoding thread, once the fragments are complete: a regular copy takes the file's place, or
    // the file stays in fragments and a note says why.
    void indexFragments() {
        const auto failure = fragments->makeIndexedCopy(output, container);
        if (!failure)
            return;
        indexingFailure = failure->system;
        note("the file stays in fragments: its copy with the index at the front failed (" + failure->detail + ")");
    }

    // --- the disk's space -------------------------------------------------------------------------

    // Encoding thread, before a sample of `bytes` goes to the muxer: whether the disk holds it and
    // what completing the file then takes. When it does not, the file is completed with what it
    // has (its index going into the space held for it), and the writer fails with the reason.
    bool roomForSample(int64_t bytes) {
        const int64_t samples = sampleBytes + bytes;
        const int64_t needed = headerBytes + samples + samples / kSampleMarginDivisor + kIndexBytes +
                               kIndexBytesPerSample * (samplesWritten + 1);
        if (const std::error_code full = reserve.holdUpTo(needed)) {
            completeWrittenPart(full);
            return false;
        }
        sampleBytes = samples;
        ++samplesWritten;
        return true;
    }

    // Encoding thread: ends the file where the disk gave out. Samples still in the encoders and
    // queues are left out; those the muxer holds and the index are written.
    void completeWrittenPart(std::error_code reason) {
        fail(MediaError::WriteFailed, AVERROR(reason.value()));
        const int wrote = av_write_trailer(output);
        const int closed = output->pb ? avio_closep(&output->pb) : 0;
        keptWrittenPart = wrote >= 0 && closed >= 0;
        reserve.release();
    }

    // --- encoder thread --------------------------------------------------------------------------

    bool writePackets(AVCodecContext* encoder, AVStream* stream) {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                fail(MediaError::EncodeFailed);
                return false;
            }
            // The last picture lasts a nominal frame too; without that the file is one frame short.
            if (encoder == videoEncoder.get() && packet->duration == 0) {
                packet->duration = av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base);
            }
            if (encoder == videoEncoder.get() && packet->dts != AV_NOPTS_VALUE) {
                // Decode times go on rising where a faster encoder took over from a slower one.
                if (lastWrittenVideoDts != AV_NOPTS_VALUE && packet->dts <= lastWrittenVideoDts &&
                    lastWrittenVideoDts < packet->pts) {
                    packet->dts = lastWrittenVideoDts + 1;
                }
                lastWrittenVideoDts = packet->dts;
            }
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const bool written = toFile(packet.get());
            av_packet_unref(packet.get());
            if (!written)
                return false;
        }
    }

    // A scaler from pictures of this size and format (of full range or not) to the encoder's pictures,
    // of video range; null when none can be made.
    detail::SwsPtr scalerFrom(int width, int height, AVPixelFormat format, bool fullRange = false) const {
        detail::SwsPtr scaler(sws_alloc_context());
        if (!scaler)
            return nullptr;
        SwsContext* s = scaler.get();
        av_opt_set_int(s, "srcw", width, 0);
        av_opt_set_int(s, "srch", height, 0);
        av_opt_set_int(s, "src_format", format, 0);
        av_opt_set_int(s, "src_range", fullRange ? 1 : 0, 0);
        av_opt_set_int(s, "dst_range", 0, 0);
        av_opt_set_int(s, "dstw", encodedSize.width, 0);
        av_opt_set_int(s, "dsth", encodedSize.height, 0);
        av_opt_set_int(s, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(s, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(s, "threads", settings.video->threads, 0);
        if (sws_init_context(s, nullptr, nullptr) < 0)
            return nullptr;
        return scaler;
    }

    bool prepareScaler(const graphics::Frame& frame) {
        // A frame one pixel wider or taller than the even size is cut; anything else is scaled.
        const int dw = frame.width() - encodedSize.width;
        const int dh = frame.height() - encodedSize.height;
        const int srcW = dw == 0 || dw == 1 ? encodedSize.width : frame.width();
        const int srcH = dh == 0 || dh == 1 ? encodedSize.height : frame.height();
        if (sws && srcW == swsSrcWidth && srcH == swsSrcHeight)
            return true;
        sws = scalerFrom(srcW, srcH, AV_PIX_FMT_BGRA);
        if (!sws)
            return false;
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
        swsSrcWidth = srcW;
        swsSrcHeight = srcH;
        return true;
    }

    // Whether a queued video item is a decoded picture the encoder takes as it is: one of the encoded
    // size and colours.
    bool sentAsDecoded(const QueueItem& item) const {
        return item.isVideo && !item.isPacket && item.video.picture && item.video.picture.size() == encodedSize &&
               item.video.picture.hasEncodedColours();
    }

    // Converting thread: a decoded picture that the encoder takes as it is, as `out`; false when it
    // is dropped or fails.
    bool passDecoded(QueuedVideo& item, ConvertedItem& out) {
        const std::optional<int64_t> pts = nextVideoPts(item.time);
        if (!pts)
            return false;
        out.decoded.reset(av_frame_clone(item.picture.frame()));
        item.picture = {};
        if (!out.decoded) {
            fail(MediaError::EncodeFailed);
            return false;
        }
        // Nothing of the source's coding goes on to the encoder: it would take a source's picture
        // types as forced ones, and its side data (captions, regions of interest) as its own.
        out.decoded->pts = *pts;
        out.decoded->pict_type = AV_PICTURE_TYPE_NONE;
        out.decoded->key_frame = 0;
        while (out.decoded->nb_side_data > 0)
            av_frame_remove_side_data(out.decoded.get(), out.decoded->side_data[0]->type);
        lastVideoPts = *pts;
        return true;
    }

    // The encoder's timestamp of a frame shown at `time`; none when the frame comes before the
    // session or not after the one before, and is dropped.
    std::optional<int64_t> nextVideoPts(const MediaTime& time) {
        const MediaTime relative = time - sessionStart;
        const int64_t pts = detail::fromMediaTime(relative, kVideoTimeBase);
        if (relative.isNegative() || (lastVideoPts != AV_NOPTS_VALUE && pts <= lastVideoPts)) {
            ++videoDropped;
            return std::nullopt;
        }
        return pts;
    }

    // Converting thread: fills `picture` from the frame; false when the frame is dropped or fails.
    bool convertVideo(QueuedVideo& item, AVFrame* picture) {
        const std::optional<int64_t> next = nextVideoPts(item.time);
        if (!next)
            return false;
        const int64_t pts = *next;
        // The encoder copies what it is sent, so this is normally free; it guards against any encoder
        // that would hold on to the picture's buffer.
        if (av_frame_make_writable(picture) < 0) {
            fail(MediaError::EncodeFailed);
            return false;
        }
        if (item.picture) {
            if (!copyPicture(item.picture, picture)) {
                fail(MediaError::EncodeFailed);
                return false;
            }
        } else if (fitsWithoutScaling(item.frame.width(), item.frame.height())) {
            // The common case, a frame drawn at the encoded size: converted straight into the picture.
            convertBgraToYuv420(item.frame, encodedSize.width, encodedSize.height,
                                {picture->data[0], picture->data[1], picture->data[2], picture->linesize[0],
                                 picture->linesize[1], picture->linesize[2]});
        } else if (!scaleVideo(item.frame, picture)) {
            fail(MediaError::EncodeFailed);
            return false;
        }
        // Back to its pool, or its decoder, before the next one is converted.
        item.frame = {};
        item.picture = {};
        picture->pts = pts;
        lastVideoPts = pts;
        return true;
    }

    // A picture at the encoded size, or one pixel wider or taller (the odd edge is cut).
    bool fitsWithoutScaling(int width, int height) const {
        const int dw = width - encodedSize.width;
        const int dh = height - encodedSize.height;
        return (dw == 0 || dw == 1) && (dh == 0 || dh == 1);
    }

    // Converting thread: makes `picture` from a decoded picture: its planes copied as they are where it
    // has the encoded size and colours, else scaled to them (its range, chroma and size; a one-pixel
    // odd edge is cut).
    bool copyPicture(const DecodedPicture& decoded, AVFrame* picture) {
        const AVFrame* source = decoded.frame();
        const bool fits = fitsWithoutScaling(source->width, source->height);
        if (fits && decoded.hasEncodedColours()) {
            av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(source->data), source->linesize,
                          AV_PIX_FMT_YUV420P, encodedSize.width, encodedSize.height);
            return true;
        }
        const PixelSize size = fits ? encodedSize : decoded.size();
        // The full-range formats of old name the range the scaler is told of instead.
        const bool fullRange = detail::isFullRange(source);
        AVPixelFormat format = static_cast<AVPixelFormat>(source->format);
        format = format == AV_PIX_FMT_YUVJ420P   ? AV_PIX_FMT_YUV420P
                 : format == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P
                 : format == AV_PIX_FMT_YUVJ444P ? AV_PIX_FMT_YUV444P
                                                 : format;
        if (!pictureSws || pictureSwsSize != size || pictureSwsFormat != format || pictureSwsFullRange != fullRange) {
            pictureSws = scalerFrom(size.width, size.height, format, fullRange);
            if (!pictureSws)
                return false;
            pictureSwsSize = size;
            pictureSwsFormat = format;
            pictureSwsFullRange = fullRange;
        }
        return sws_scale(pictureSws.get(), source->data, source->linesize, 0, size.height, picture->data,
                         picture->linesize) == encodedSize.height;
    }

    // Converting thread: scales a frame of another size into the picture.
    bool scaleVideo(const graphics::Frame& frame, AVFrame* picture) {
        if (!prepareScaler(frame))
            return false;
        // Borrow the frame's pixels as the scaler's source without copying them.
        detail::AvFramePtr source(av_frame_alloc());
        if (!source)
            return false;
        source->format = AV_PIX_FMT_BGRA;
        source->width = swsSrcWidth;
        source->height = swsSrcHeight;
        // The scaler only reads the source.
        uint8_t* pixels = const_cast<uint8_t*>(frame.pixels());
        source->data[0] = pixels;
        source->linesize[0] = frame.stride();
        source->buf[0] = av_buffer_create(
            pixels, static_cast<size_t>(frame.stride()) * frame.height(), [](void*, uint8_t*) {}, nullptr,
            AV_BUFFER_FLAG_READONLY);
        return source->buf[0] && sws_scale_frame(sws.get(), picture, source.get()) >= 0;
    }

    // A decoded picture appended has been taken by the encoding thread, or dropped.
    void decodedTaken() {
        {
            std::lock_guard lock(mutex);
            --decodedWaiting;
        }
        roomWake.notify_all();
    }

    void releasePicture(AVFrame* picture) {
        {
            std::lock_guard lock(mutex);
            freePictures.push_back(picture);
        }
        wake.notify_one();
    }

    // Converting thread, first frame of a writer whose size comes from it: sets up the encoder at the
    // frame's size, starts the file and passes on the sound kept until now. Returns a free picture.
    AVFrame* startVideoAt(const graphics::Frame& frame) {
        MediaError e = setUpVideo(*settings.video, {frame.width(), frame.height()});
        // A file made later gets its header on the encoding thread once it is ready.
        if (e == MediaError::None)
            e = fileMadeLater ? addAudioStream() : startFile();
        if (e != MediaError::None) {
            fail(e);
            return nullptr;
        }
        AVFrame* picture = nullptr;
        {
            std::lock_guard lock(mutex);
            videoReady = true;
            for (QueuedAudio& audio : audioBeforeFirstFrame) {
                ConvertedItem out;
                out.isVideo = false;
                out.audio = std::move(audio);
                converted.push_back(std::move(out));
            }
            if (!freePictures.empty()) {
                picture = freePictures.back();
                freePictures.pop_back();
            }
        }
        audioBeforeFirstFrame.clear();
        if (!picture && !(picture = newPicture()))
            fail(MediaError::EncodeFailed);
        audioBeforeFirstFrameFrames = 0;
        encodeWake.notify_one();
        return picture;
    }

    // Encoding thread: a live writer whose encoder has stayed behind for a while goes on with the
    // fastest preset.
    void keepPace(int64_t pts) {
        if (!settings.live || presetSwitchTried)
            return;
        int waiting = 0;
        {
            std::lock_guard lock(mutex);
            waiting = convertedVideo + queuedVideo;
        }
        const int behind = std::max(2, static_cast<int>(std::ceil(settings.video->frameRate * kBehindSeconds)));
        if (waiting < behind) {
            behindSincePts = AV_NOPTS_VALUE;
        } else if (behindSincePts == AV_NOPTS_VALUE) {
            behindSincePts = pts;
        } else if (pts - behindSincePts >= int64_t{kBehindForSeconds} * kVideoTimeBase.den) {
            switchToFastestPreset();
        }
    }

    // Encoding thread: finishes the pictures the encoder holds and hands the rest of the file to an
    // encoder with the fastest preset and the same parameter sets (the file has one header for
    // both). Notes how it went once.
    void switchToFastestPreset() {
        presetSwitchTried = true;
        const VideoEncoderSettings& v = *settings.video;
        const std::string structure = structureOfPreset(v.preset);
        if (structure.empty())
            return;  // already the fastest
        const std::string behind = "the encoder fell behind for " + std::to_string(kBehindForSeconds) + " s";
        detail::CodecContextPtr faster;
        if (openVideoEncoder(v, kFastestPreset, structure + ":stitchable=1", faster) != MediaError::None ||
            !sameParameterSets(*faster, *videoEncoder)) {
            note(behind + ", and no faster preset fits the file's header: it goes on with " + v.preset);
            return;
        }
        avcodec_send_frame(videoEncoder.get(), nullptr);
        if (!writePackets(videoEncoder.get(), videoStream))
            return;
        videoEncoder = std::move(faster);
        note(behind + ": the " + std::string(kFastestPreset) + " preset instead of " + v.preset +
             " for the rest of the file");
    }

    static bool sameParameterSets(const AVCodecContext& a, const AVCodecContext& b) {
        return a.extradata_size == b.extradata_size &&
               (a.extradata_size == 0 || std::equal(a.extradata, a.extradata + a.extradata_size, b.extradata));
    }

    // Encoding thread.
    void encodePicture(AVFrame* picture) {
        if (status != WriterStatus::Writing) {
            releasePicture(picture);
            return;
        }
        keepPace(picture->pts);
        const bool sent = avcodec_send_frame(videoEncoder.get(), picture) >= 0;
        releasePicture(picture);
        if (!sent) {
            fail(MediaError::EncodeFailed);
            return;
        }
        ++videoWritten;
        writePackets(videoEncoder.get(), videoStream);
    }

    // Encoding thread: sends a decoded picture, which goes back to its decoder once the encoder has
    // copied it.
    void encodeDecoded(detail::AvFramePtr picture) {
        if (status != WriterStatus::Writing)
            return;
        keepPace(picture->pts);
        const bool sent = avcodec_send_frame(videoEncoder.get(), picture.get()) >= 0;
        picture.reset();
        if (!sent) {
            fail(MediaError::EncodeFailed);
            return;
        }
        ++videoWritten;
        writePackets(videoEncoder.get(), videoStream);
    }

    bool encodeAudioFrames(bool final) {
        const int frameSize = audioEncoder->frame_size;
        while (av_audio_fifo_size(audioFifo.get()) >= frameSize || (final && av_audio_fifo_size(audioFifo.get()) > 0)) {
            if (av_frame_make_writable(audioFrame.get()) < 0) {
                fail(MediaError::EncodeFailed);
                return false;
            }
            const int n = std::min(frameSize, av_audio_fifo_size(audioFifo.get()));
            audioFrame->nb_samples = n;
            if (av_audio_fifo_read(audioFifo.get(), reinterpret_cast<void**>(audioFrame->data), n) < n) {
                fail(MediaError::EncodeFailed);
                return false;
            }
            audioFrame->pts = audioEncodedPts;
            audioEncodedPts += n;
            if (avcodec_send_frame(audioEncoder.get(), audioFrame.get()) < 0) {
                fail(MediaError::EncodeFailed);
                return false;
            }
            if (!writePackets(audioEncoder.get(), audioStream))
                return false;
        }
        return true;
    }

    bool pushAudio(const float* interleaved, int frames) {
        const int channels = settings.audio->channels;
        planarScratch.resize(static_cast<size_t>(frames) * channels);
        void* planes[8] = {};
        for (int c = 0; c < channels; ++c) {
            float* plane = planarScratch.data() + static_cast<size_t>(c) * frames;
            planes[c] = plane;
            if (interleaved) {
                for (int i = 0; i < frames; ++i)
                    plane[i] = interleaved[static_cast<size_t>(i) * channels + c];
            } else {
                std::fill(plane, plane + frames, 0.0f);
            }
        }
        if (av_audio_fifo_write(audioFifo.get(), planes, frames) < frames) {
            fail(MediaError::EncodeFailed);
            return false;
        }
        audioNextSample += frames;
        return true;
    }

    void encodeAudio(QueuedAudio& item) {
        const int rate = settings.audio->sampleRate;
        const int channels = settings.audio->channels;
        const MediaTime relative = item.time - sessionStart;
        int64_t start =
            av_rescale_q_rnd(relative.value, AVRational{1, relative.timescale}, AVRational{1, rate}, AV_ROUND_NEAR_INF);
        const float* samples = item.samples.data();
        int frames = item.frames;
        audioSilent = false;
        if (!audioStarted) {
            if (start < 0) {
                const int cut = static_cast<int>(std::min<int64_t>(-start, frames));
                audioDropped += cut;
                samples += static_cast<size_t>(cut) * channels;
                frames -= cut;
                start += cut;
                if (frames == 0)
                    return;
            }
            audioStarted = true;
            // A live take's sound covers it from its start: silence up to its first sound, which
            // keeps its own time.
            audioNextSample = settings.live ? 0 : start;
            audioEncodedPts = audioNextSample;
            if (!pushSilenceTo(start))
                return;
        }
        // Capture clocks jitter: up to 20 ms off is taken as continuous.
        const int64_t tolerance = rate / 50;
        const int64_t offset = start - audioNextSample;
        if (offset > tolerance) {
            if (!pushSilenceTo(start))
                return;
        } else if (offset < -tolerance) {
            const int cut = static_cast<int>(std::min<int64_t>(-offset, frames));
            audioDropped += cut;
            samples += static_cast<size_t>(cut) * channels;
            frames -= cut;
        }
        if (frames > 0 && !pushAudio(samples, frames))
            return;
        encodeAudioFrames(false);
    }

    // A file that must play when cut off holds nothing while one of its tracks is empty: the muxer
    // waits for each track's first sample before the header and interleaves the others with it.
    // So a take whose sound does not come within its first seconds gets silence from its start,
    // kept a second behind its pictures (sound that comes later than that is cut where it overlaps),
    // and the sound that comes continues it at its own time. Encoding thread, after each picture.
    void fillSilentSound(int64_t picturePts) {
        if (!settings.playableWhenCutOff || !audioEncoder || status != WriterStatus::Writing ||
            (audioStarted && !audioSilent))
            return;
        const int rate = settings.audio->sampleRate;
        const int64_t at = av_rescale_q(picturePts, kVideoTimeBase, AVRational{1, rate});
        if (!audioStarted) {
            if (at < kSilentSoundAfterSeconds * rate)
                return;
            audioStarted = true;
            audioSilent = true;
            audioNextSample = 0;
            audioEncodedPts = 0;
        }
        if (pushSilenceTo(at - kSilentSoundLagSeconds * rate))
            encodeAudioFrames(false);
    }

    // Silence into the fifo up to the session sample given, encoded a second at a time so that the
    // fifo never holds more; false when the writer failed.
    bool pushSilenceTo(int64_t sample) {
        const int rate = settings.audio->sampleRate;
        while (audioNextSample < sample) {
            if (!pushAudio(nullptr, static_cast<int>(std::min<int64_t>(sample - audioNextSample, rate))) ||
                !encodeAudioFrames(false))
                return false;
        }
        return true;
    }

    void finishEncoding() {
        // A take stopped while its file was being made: its file is written once it is ready.
        if (fileMadeLater && !fileOpened && videoReady && status == WriterStatus::Writing)
            openFileMadeLater();
        if (!headerWritten) {
            // Sized from a first frame that never came: there is no file to complete.
            if (output->pb)
                avio_closep(&output->pb);
            if (status == WriterStatus::Writing)
                fail(MediaError::InvalidArgument);
            return;
        }
        if (audioEncoder && status == WriterStatus::Writing) {
            // Silence that stood in for sound that never came lasts as long as the pictures.
            const bool filled = !audioSilent || pushSilenceTo(av_rescale_q(lastPicturePts, kVideoTimeBase,
                                                                           AVRational{1, settings.audio->sampleRate}));
            if (filled && encodeAudioFrames(true)) {
                avcodec_send_frame(audioEncoder.get(), nullptr);
                writePackets(audioEncoder.get(), audioStream);
            }
        }
        if (videoEncoder && status == WriterStatus::Writing) {
            avcodec_send_frame(videoEncoder.get(), nullptr);
            writePackets(videoEncoder.get(), videoStream);
        }
        noteLeftOut();
        if (status == WriterStatus::Writing) {
            if (const int wrote = av_write_trailer(output); wrote < 0)
                fail(MediaError::WriteFailed, wrote);
        }
        if (output->pb) {
            if (const int closed = avio_closep(&output->pb); closed < 0)
                fail(MediaError::WriteFailed, closed);
        }
        reserve.release();
        if (fragments && status == WriterStatus::Writing)
            indexFragments();
        if (status == WriterStatus::Writing)
            status = WriterStatus::Completed;
    }

    void convertLoop() {
        for (;;) {
            QueueItem item;
            AVFrame* picture = nullptr;
            bool decoded = false;  // a picture the encoder takes as it is
            {
                std::unique_lock lock(mutex);
                // A video frame stays queued, and counted against the queue's capacity, until a picture is
                // free for it or another may be made. After a failure the queue only drains.
                wake.wait(lock, [&] {
                    if (cancelled || queue.empty())
                        return cancelled || finishing;
                    // A picture the encoder takes as it is waits until the one sent before is taken.
                    if (videoReady && sentAsDecoded(queue.front()))
                        return convertedVideo < kDecodedPicturesWaiting || status != WriterStatus::Writing;
                    return !queue.front().isVideo || queue.front().isPacket || !freePictures.empty() ||
                           pictures.size() < maxPictures || !videoReady || status != WriterStatus::Writing;
                });
                if (cancelled)
                    return;
                if (queue.empty()) {
                    conversionDone = true;
                    break;
                }
                item = std::move(queue.front());
                queue.pop_front();
                roomWake.notify_all();
                decoded = videoReady && sentAsDecoded(item);
                if (item.isVideo) {
                    --queuedVideo;
                    if (!item.isPacket && !decoded && status == WriterStatus::Writing && videoReady &&
                        !freePictures.empty()) {
                        picture = freePictures.back();
                        freePictures.pop_back();
                    }
                } else {
                    queuedAudioFrames -= item.audio.frames;
                }
            }
            if (status != WriterStatus::Writing) {
                if (picture)
                    releasePicture(picture);
                if (item.video.picture)
                    decodedTaken();
                continue;
            }
            if (item.isPacket) {
                // Kept as it is: straight on to the encoding thread, which writes it.
                ConvertedItem out;
                out.isPacket = true;
                out.packet = std::move(item.packet);
                {
                    std::lock_guard lock(mutex);
                    converted.push_back(std::move(out));
                }
                encodeWake.notify_one();
                continue;
            }
            if (item.isVideo && videoReady && !picture && !decoded) {
                // The encoder is behind and every picture waits for it: one more, within the byte bound.
                picture = newPicture();
                if (!picture) {
                    fail(MediaError::EncodeFailed);
                    continue;
                }
            }
            if (!videoReady) {
                // Sound waits for the first frame, which sets the size and starts the file.
                if (!item.isVideo) {
                    // Kept within the audio queue's bound: the oldest goes first.
                    audioBeforeFirstFrameFrames += item.audio.frames;
                    audioBeforeFirstFrame.push_back(std::move(item.audio));
                    while (audioBeforeFirstFrameFrames > audioCapacityFrames) {
                        audioBeforeFirstFrameFrames -= audioBeforeFirstFrame.front().frames;
                        audioDropped += audioBeforeFirstFrame.front().frames;
                        audioBeforeFirstFrame.pop_front();
                    }
                    continue;
                }
                picture = startVideoAt(item.video.frame);
                if (!picture)
                    continue;
            }
            ConvertedItem out;
            if (decoded) {
                if (!passDecoded(item.video, out)) {
                    decodedTaken();
                    continue;
                }
            } else if (item.isVideo) {
                const bool copiesDecoded = static_cast<bool>(item.video.picture);
                const bool convertedIt = convertVideo(item.video, picture);
                if (copiesDecoded) {
                    item.video.picture = {};
                    decodedTaken();
                }
                if (!convertedIt) {
                    releasePicture(picture);
                    continue;
                }
                out.picture = picture;
            } else {
                out.isVideo = false;
                out.audio = std::move(item.audio);
            }
            {
                std::lock_guard lock(mutex);
                if (out.isVideo)
                    ++convertedVideo;
                converted.push_back(std::move(out));
            }
            encodeWake.notify_one();
        }
        encodeWake.notify_one();
    }

    void encodeLoop() {
        for (;;) {
            ConvertedItem item;
            {
                std::unique_lock lock(mutex);
                encodeWake.wait(lock, [&] { return cancelled || conversionDone || !converted.empty(); });
                if (cancelled)
                    break;
                if (converted.empty()) {
                    lock.unlock();
                    finishEncoding();
                    return;
                }
                item = std::move(converted.front());
                converted.pop_front();
                if (item.isVideo && !item.isPacket)
                    --convertedVideo;
            }
            int64_t picturePts = AV_NOPTS_VALUE;
            if (item.isPacket) {
                picturePts = detail::fromMediaTime(item.packet.presentationTime - sessionStart, kVideoTimeBase);
                if (status == WriterStatus::Writing)
                    writeCopiedPacket(item.packet);
            } else if (item.isVideo && item.decoded) {
                picturePts = item.decoded->pts;
                // The next is appended once the encoder has copied this one.
                encodeDecoded(std::move(item.decoded));
                decodedTaken();
                wake.notify_one();
            } else if (item.isVideo) {
                picturePts = item.picture->pts;
                encodePicture(item.picture);
            } else if (status == WriterStatus::Writing) {
                encodeAudio(item.audio);
            }
            if (picturePts != AV_NOPTS_VALUE) {
                lastPicturePts = std::max(lastPicturePts, picturePts);
                fillSilentSound(picturePts);
            }
        }
        // Cancelled: close the file as it is.
        if (output->pb)
            avio_closep(&output->pb);
        reserve.release();
    }

    void stop(bool cancel) {
        {
            std::lock_guard lock(mutex);
            if (cancel) {
                cancelled = true;
                queue.clear();
                queuedVideo = 0;
                decodedWaiting = 0;
                queuedAudioFrames = 0;
            } else {
                finishing = true;
            }
        }
        wake.notify_all();
        encodeWake.notify_all();
        roomWake.notify_all();
        if (converter.joinable())
            converter.join();
        if (encoder.joinable())
            encoder.join();
        // The file is complete under its name, or given up: it leaves the record.
        fragments.reset();
        joined = true;
    }
};

AssetWriter::AssetWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AssetWriter::~AssetWriter() {
    if (impl_ && !impl_->joined)
        cancel();
}

MediaResult<std::unique_ptr<AssetWriter>> AssetWriter::create(const AssetWriterSettings& settings,
                                                              std::error_code* systemError) {
    detail::initialiseFfmpeg();
    if (systemError)
        systemError->clear();
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    if (settings.videoQueueFrames < 1 || !(settings.audioQueueSeconds > 0) || settings.bytesWhileFileIsMade < 0)
        return MediaError::InvalidArgument;
    if (!impl->packet)
        return MediaError::EncodeFailed;
    if (const MediaError e = impl->open(); e != MediaError::None) {
        if (systemError && impl->systemErrno != 0)
            *systemError = std::error_code(impl->systemErrno, std::generic_category());
        return e;
    }
    Impl* raw = impl.get();
    {
        std::lock_guard lock(impl->mutex);
        impl->created = true;
    }
    impl->encoder = std::thread([raw] { raw->encodeLoop(); });
    impl->converter = std::thread([raw] { raw->convertLoop(); });
    return std::unique_ptr<AssetWriter>(new AssetWriter(std::move(impl)));
}

bool AssetWriter::isReadyForMoreData(TrackKind kind) const {
    const Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    return d.hasRoom(kind);
}

bool AssetWriter::waitForReadiness(TrackKind kind, std::chrono::milliseconds timeout) const {
    const Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    d.roomWake.wait_for(lock, timeout, [&] {
        return d.hasRoom(kind) || d.finishing || d.cancelled || d.status != WriterStatus::Writing;
    });
    return d.hasRoom(kind);
}

bool AssetWriter::appendVideo(const graphics::Frame& frame, const MediaTime& time) {
    if (!impl_->settings.video || !frame)
        return false;
    QueuedVideo video;
    video.frame = frame;
    video.time = time.isValid() ? time : frame.presentationTime();
    return impl_->queueVideo(std::move(video));
}

bool AssetWriter::appendPicture(const DecodedPicture& picture, const MediaTime& time) {
    if (!impl_->settings.video || impl_->settings.video->size.isEmpty() || !picture ||
        !picture.convertsToEncodedColours())
        return false;
    QueuedVideo video;
    video.picture = picture;
    video.time = time.isValid() ? time : picture.presentationTime();
    return impl_->queueVideo(std::move(video));
}

bool AssetWriter::Impl::queueVideo(QueuedVideo video) {
    Impl& d = *this;
    const MediaTime at = video.time;
    {
        std::lock_guard lock(d.mutex);
        if (!at.isValid() || !d.hasRoom(TrackKind::Video)) {
            ++d.videoDropped;
            return false;
        }
        if (!d.sessionStart.isValid())
            d.sessionStart = at;
        if (d.lastQueuedVideoTime.isValid() && at <= d.lastQueuedVideoTime) {
            ++d.videoDropped;
            return false;
        }
        d.lastQueuedVideoTime = at;
        if (video.picture)
            ++d.decodedWaiting;
        QueueItem item;
        item.isVideo = true;
        item.video = std::move(video);
        d.queue.push_back(std::move(item));
        ++d.queuedVideo;
    }
    d.wake.notify_one();
    return true;
}

bool AssetWriter::appendVideoPacket(const EncodedVideoPacket& packet) {
    Impl& d = *impl_;
    if (!d.settings.copiedVideo || !packet.format || !packet.data || packet.data->empty() ||
        packet.data->size() > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return false;
    }
    const AVCodecParameters& wanted = d.settings.copiedVideo->format->parameters();
    const AVCodecParameters& given = packet.format->parameters();
    const MediaTime at = packet.presentationTime;
    {
        std::lock_guard lock(d.mutex);
        const bool sameFormat =
            given.codec_id == wanted.codec_id && given.width == wanted.width && given.height == wanted.height;
        const bool inOrder = !d.lastQueuedVideoTime.isValid() || at > d.lastQueuedVideoTime;
        if (!sameFormat || !at.isValid() || !inOrder || d.finishing || d.cancelled ||
            d.status != WriterStatus::Writing || d.queuedVideo >= d.rawCapacity ||
            (!d.copyRunning && !packet.startsFile)) {
            // The pictures after a refused one may refer to it: the track goes on at the next start.
            d.copyRunning = false;
            ++d.videoDropped;
            return false;
        }
        if (!d.sessionStart.isValid())
            d.sessionStart = at;
        d.lastQueuedVideoTime = at;
        d.copyRunning = true;
        QueueItem item;
        item.isVideo = true;
        item.isPacket = true;
        item.packet = packet;
        d.queue.push_back(std::move(item));
        ++d.queuedVideo;
    }
    d.wake.notify_one();
    return true;
}

bool AssetWriter::appendAudio(const float* interleaved, int frames, const MediaTime& time) {
    Impl& d = *impl_;
    if (!d.audioEncoder || !interleaved || frames <= 0 || !time.isValid())
        return false;
    // Copy outside the lock: the caller's buffer is reused as soon as this returns.
    QueueItem item;
    item.isVideo = false;
    item.audio.samples.assign(interleaved, interleaved + static_cast<size_t>(frames) * d.settings.audio->channels);
    item.audio.frames = frames;
    item.audio.time = time;
    {
        std::lock_guard lock(d.mutex);
        if (d.finishing || d.cancelled || d.status != WriterStatus::Writing ||
            d.queuedAudioFrames + frames > d.audioCapacityFrames) {
            d.audioDropped += frames;
            return false;
        }
        if (!d.sessionStart.isValid())
            d.sessionStart = time;
        d.queue.push_back(std::move(item));
        d.queuedAudioFrames += frames;
    }
    d.wake.notify_one();
    return true;
}

MediaError AssetWriter::finish() {
    if (!impl_->joined)
        impl_->stop(false);
    if (impl_->status == WriterStatus::Cancelled)
        return MediaError::Cancelled;
    return impl_->error.load();
}

void AssetWriter::cancel() {
    if (impl_->joined)
        return;
    impl_->stop(true);
    if (impl_->status == WriterStatus::Writing)
        impl_->status = WriterStatus::Cancelled;
}

WriterStatus AssetWriter::status() const {
    return impl_->status;
}
MediaError AssetWriter::error() const {
    return impl_->error.load();
}
bool AssetWriter::keptWrittenPart() const {
    return impl_->keptWrittenPart;
}
std::optional<std::error_code> AssetWriter::indexingFailure() const {
    return impl_->joined ? impl_->indexingFailure : std::nullopt;
}
std::error_code AssetWriter::systemError() const {
    const int number = impl_->systemErrno.load();
    return number != 0 ? std::error_code(number, std::generic_category()) : std::error_code();
}
PixelSize AssetWriter::videoSize() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->encodedSize;
}
std::vector<std::string> AssetWriter::notes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->notes;
}
int64_t AssetWriter::videoFramesWritten() const {
    return impl_->videoWritten;
}
int64_t AssetWriter::videoFramesDropped() const {
    return impl_->videoDropped;
}
int64_t AssetWriter::audioFramesDropped() const {
    return impl_->audioDropped;
}
LeftOutSamples AssetWriter::leftOutWhileFileWasMade() const {
    if (!impl_->joined)
        return {};
    const int rate = impl_->settings.audio ? impl_->settings.audio->sampleRate : 0;
    return {impl_->picturesLeftOut, rate > 0 ? double(impl_->soundLeftOut) / rate : 0.0};
}

}  // namespace glimra::media
