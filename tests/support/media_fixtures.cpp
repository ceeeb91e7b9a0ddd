/*
 * Draws numbered test pictures and turns them into clips with a tone, raw H.264 units, movies
 * muxed from such units, and still images. testPixel defines the picture once: fillPicture hands
 * it to the video encoder as YUV and makeTestFrame hands it out as ARGB, so decoded pictures can
 * be compared with drawn ones, and frameIndexOf reads the number back from the strip. The two
 * movie writers keep one order: streams described, file opened, header, packets rescaled to the
 * stream's time base, trailer. They report failure as text, which standardClip turns into an
 * exception; it keeps the clips it made in a map behind a mutex.
 */
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tests/support/test_environment.h"

namespace glimra::testing {

namespace {

constexpr uint32_t kBars[kBarCount] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                       0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
constexpr int kStripStep = 4;  // grey levels per frame number in the strip

// The single definition of the picture. In a 160x120 picture, rows 0 to 89 hold bars 20 pixels
// wide, and rows 90 to 119 are one grey that depends on index. The grey wraps at 256, so the strip
// tells only 64 numbers apart: index 70 gives 280 % 256 = 24, the same as index 6.
uint32_t testPixel(int x, int y, int width, int height, int index) {
    if (y < barAreaHeight(height))
        return kBars[std::min(kBarCount - 1, x * kBarCount / width)];
    const uint32_t grey = static_cast<uint32_t>((index * kStripStep) % 256);
    return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

// BT.709, limited range: what the clips are tagged with.
void toYuv(uint32_t argb, uint8_t& y, uint8_t& u, uint8_t& v) {
    const double r = (argb >> 16 & 0xFF) / 255.0, g = (argb >> 8 & 0xFF) / 255.0, b = (argb & 0xFF) / 255.0;
    // Luma is scaled to 16..235 and chroma to 16..240 around 128. White has luma 1 and gives y =
    // 16 + 219 = 235 with u = v = 128; pure blue has luma 0.0722, so (1 - 0.0722) / 1.8556 = 0.5
    // and u = 128 + 112 = 240.
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    y = static_cast<uint8_t>(std::lround(16 + 219 * luma));
    u = static_cast<uint8_t>(std::lround(128 + 224 * (b - luma) / 1.8556));
    v = static_cast<uint8_t>(std::lround(128 + 224 * (r - luma) / 1.5748));
}

// Writes into the planes of a YUV420P frame, whose buffers must be allocated and writable. Rows
// are addressed through linesize because the libraries may pad them beyond the width.
void fillPicture(AVFrame* f, int index) {
    for (int y = 0; y < f->height; ++y) {
        for (int x = 0; x < f->width; ++x) {
            uint8_t yy, u, v;
            toYuv(testPixel(x, y, f->width, f->height, index), yy, u, v);
            f->data[0][y * f->linesize[0] + x] = yy;
            // Chroma has half the resolution in both directions. The top left pixel of each 2x2
            // block supplies it, without averaging, so a block that straddles two bars takes the
            // left bar's colour.
            if (x % 2 == 0 && y % 2 == 0) {
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = u;
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = v;
            }
        }
    }
}

// The FFmpeg free functions take the address of a pointer so that they can null it. Here that only
// clears the deleter's own copy, which is all a unique_ptr needs.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Gives an opened H.264 encoder, or null when libx264 is not built in or refuses the settings. All
// options must be set before avcodec_open2, which reads them.
CodecPtr openVideoEncoder(int width, int height, int frameRate, int keyInterval, bool globalHeader, bool live) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return nullptr;
    CodecPtr c(avcodec_alloc_context3(codec));
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so callers can use plain picture numbers as pts.
    c->time_base = {1, frameRate};
    c->framerate = {frameRate, 1};
    c->gop_size = keyInterval;
    c->thread_count = 1;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // With this flag the parameter sets go into the encoder's extradata, for containers that keep
    // them in their header. Without it they are sent in the stream itself, which
    // encodeAnnexBStream relies on.
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Live streams have no B-frames; files do, so that readers meet reordered pictures.
    av_opt_set(c->priv_data, "preset", live ? "ultrafast" : "veryfast", 0);
    if (live)
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    // Without this x264 would add key frames where the picture changes abruptly. Switched off, key
    // frames fall only at every keyInterval pictures, so tests can predict them.
    av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
    av_opt_set_double(c->priv_data, "crf", 12, 0);
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return nullptr;
    return c;
}

// Format and size must be set before av_frame_get_buffer, which works out the planes from them.
// Null when the buffers cannot be allocated.
FramePtr newPicture(int width, int height) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    return f;
}

}  // namespace

// The index is used as it is, so bar must be from 0 to kBarCount - 1.
uint32_t barColour(int bar) {
    return kBars[bar];
}
// Bar b spans b/8 to (b+1)/8 of the width, so its centre is (2b+1)/16 of it. At width 160, bar 0
// gives 160 / 16 = 10 and bar 7 gives 15 * 160 / 16 = 150.
int barCentreX(int bar, int width) {
    return (2 * bar + 1) * width / (2 * kBarCount);
}
// The strip takes the bottom quarter, rounded down: 120 gives 90 rows of bars and 30 of strip, 10
// gives 8 and 2. testPixel and frameIndexOf both depend on this split.
int barAreaHeight(int height) {
    return height - height / 4;
}

// These are the exact colours, before any YUV rounding or compression. A decoded clip picture
// comes close to them but need not match, so compare with a tolerance, as colourDistance allows.
graphics::Frame makeTestFrame(int width, int height, int index) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame.row(y)[x] = testPixel(x, y, width, height, index);
    }
    return frame;
}

// Averages the strip and divides by the grey step, so noise of less than two levels does not
// change the answer: a mean of 27.2 gives 6.8, which rounds to 7. The result is the index modulo
// 64, because the grey wraps.
int frameIndexOf(const graphics::Frame& frame) {
    if (!frame)
        return -1;
    // Two pixels are left out on every side, since compression can smear the bars into the strip's
    // edge. For height 120 rows 92 to 117 are read. A strip of four rows or fewer leaves nothing
    // to read, so heights under 20 give -1.
    const int top = barAreaHeight(frame.height()) + 2;
    const int bottom = frame.height() - 2;
    if (bottom <= top)
        return -1;
    double sum = 0;
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 2; x < frame.width() - 2; ++x) {
            // The strip is grey, so one channel is enough; this takes green.
            sum += frame.pixel(x, y) >> 8 & 0xFF;
            ++count;
        }
    }
    return count ? static_cast<int>(std::lround(sum / count / kStripStep)) : -1;
}

// Walks all four bytes, so a difference in alpha counts as well. The channels' differences are not
// added up: 0xFF102030 against 0xFF122530 gives 5.
int colourDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    }
    return worst;
}

namespace {

// Closes the file, if one was opened, before the context that holds its handle goes. Every early
// return in the writers relies on this.
struct OutputFree {
    void operator()(AVFormatContext* c) const {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

// A muxer for the path's extension, its file not yet opened; null when there is none.
OutputPtr allocateOutput(const std::filesystem::path& path) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0)
        return nullptr;
    return OutputPtr(out);
}

}  // namespace

// Acts only while the level is still FFmpeg's default, so a level that a test has chosen itself
// stays in force.
static void quietLibraries() {
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);
}

// Both encoders are opened before the header is written, because the header needs their
// parameters. Pictures and sound are then generated in step with each other, encoded and
// interleaved, and at the end both encoders are flushed before the trailer.
std::string writeTestClip(const std::filesystem::path& path, const TestClipSpec& spec) {
    quietLibraries();
    const OutputPtr outGuard = allocateOutput(path);
    if (!outGuard)
        return "no muxer for path";
    AVFormatContext* out = outGuard.get();
    const bool globalHeader = out->oformat->flags & AVFMT_GLOBALHEADER;

    CodecPtr video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    if (spec.video) {
        // Half a second between key frames: 15 pictures at 30 fps. The lower bound keeps the
        // interval at 1 when frameRate is 1, where the division gives 0.
        const int gop = std::max(1, spec.frameRate / 2);
        video = openVideoEncoder(spec.width, spec.height, spec.frameRate, gop, globalHeader, false);
        if (!video)
            return "cannot open the video encoder";
        videoStream = avformat_new_stream(out, nullptr);
        // Copied after the encoder is opened, since only then does its extradata exist.
        avcodec_parameters_from_context(videoStream->codecpar, video.get());
        // Only a wish: avformat_write_header may replace it with a time base that suits the
        // container. That is why drain rescales with s->time_base at the time of writing.
        videoStream->time_base = video->time_base;
        if (spec.rotationDegrees != 0) {
            // The display matrix is 3x3 fixed-point integers. It belongs to the stream's
            // description, so it has to be there before the header is written. The pictures
            // themselves are not turned.
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            av_display_rotation_set(matrix, spec.rotationDegrees);
        }
    }
    if (spec.audio) {
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        audio.reset(avcodec_alloc_context3(codec));
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = spec.sampleRate;
        av_channel_layout_default(&audio->ch_layout, spec.channels);
        audio->bit_rate = 128000;
        audio->time_base = {1, spec.sampleRate};
        if (globalHeader)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio.get(), codec, nullptr) < 0)
            return "cannot open the audio encoder";
        audioStream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio.get());
        audioStream->time_base = audio->time_base;
    }
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot create the file";
    AVDictionary* options = nullptr;
    if (spec.fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(out, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before rc is looked at, on success and failure alike.
    av_dict_free(&options);
    if (rc < 0)
        return "cannot write the header";

    PacketPtr packet(av_packet_alloc());
    std::string failure;
    // Takes whatever packets the encoder has ready, which may be none, since B-frames make it hold
    // pictures back. A failed write is only noted in failure; the main loop checks it before each
    // new block or picture.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet.get()) == 0) {
            // Every picture lasts one frame, the last one included.
            if (c == video.get() && packet->duration == 0)
                packet->duration = 1;
            // Converts pts, dts and duration together, so the duration must be set before this, in
            // encoder ticks. If the muxer chose 1/15360 for a 30 fps stream, a duration of 1
            // becomes 512.
            av_packet_rescale_ts(packet.get(), c->time_base, s->time_base);
            packet->stream_index = s->index;
            // This call takes over the packet's data and leaves the packet blank, so no unref is
            // needed before the next receive.
            if (av_interleaved_write_frame(out, packet.get()) < 0)
                failure = "cannot write a packet";
        }
    };

    // A track that is switched off has a count of 0, which is also how the loop below knows to
    // leave it alone.
    const int frames = spec.video ? static_cast<int>(std::lround(spec.seconds * spec.frameRate)) : 0;
    const int64_t samples = spec.audio ? std::llround(spec.seconds * spec.sampleRate) : 0;
    FramePtr picture = spec.video ? newPicture(spec.width, spec.height) : nullptr;
    FramePtr sound;
    if (spec.audio) {
        sound.reset(av_frame_alloc());
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = spec.sampleRate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        // Allocated for a full encoder block; the last block may fill only part of it.
        sound->nb_samples = audio->frame_size;
        if (av_frame_get_buffer(sound.get(), 0) < 0)
            return "cannot allocate audio";
    }
    int frame = 0;
    int64_t sample = 0;
    while (failure.empty() && (frame < frames || sample < samples)) {
        // Picks the track that is behind in time, comparing frame / frameRate with sample /
        // sampleRate by cross-multiplication; a tie goes to video. At 30 fps, 48 kHz and blocks of
        // 1024, picture 0 goes first, then two sound blocks (48000 > 30720, then 48000 <= 61440),
        // then picture 1. Once the sound is finished, or if there is none, the remaining pictures
        // follow directly.
        const bool videoNext = frame < frames && (sample >= samples || frame * static_cast<double>(spec.sampleRate) <=
                                                                           sample * spec.frameRate);
        if (videoNext) {
            // The encoder may still hold a reference to the buffer from the previous round. This
            // gives the frame a buffer of its own in that case, so that drawing does not alter a
            // picture still waiting to be encoded.
            av_frame_make_writable(picture.get());
            fillPicture(picture.get(), frame);
            picture->pts = frame++;
            if (avcodec_send_frame(video.get(), picture.get()) < 0)
                return "video encoding failed";
            drain(video.get(), videoStream);
        } else {
            av_frame_make_writable(sound.get());
            // The last block is cut to what is left, so the tone has exactly the asked length:
            // 48000 samples are 46 blocks of 1024 and one of 896.
            const int n = static_cast<int>(std::min<int64_t>(audio->frame_size, samples - sample));
            sound->nb_samples = n;
            for (int i = 0; i < n; ++i) {
                // The phase comes from the position in the whole clip, not in the block, so the
                // sine runs on without a click at block borders.
                const float value = static_cast<float>(
                    spec.toneAmplitude * std::sin(2 * M_PI * spec.toneHz * (sample + i) / spec.sampleRate));
                for (int c = 0; c < spec.channels; ++c)
                    reinterpret_cast<float*>(sound->data[c])[i] = value;
            }
            sound->pts = sample;
            sample += n;
            if (avcodec_send_frame(audio.get(), sound.get()) < 0)
                return "audio encoding failed";
            drain(audio.get(), audioStream);
        }
    }
    if (video) {
        // A null frame tells the encoder that the input is over. The drain after it collects the
        // pictures held back for reordering; without it the clip would lose its end. The audio
        // encoder is flushed the same way.
        avcodec_send_frame(video.get(), nullptr);
        drain(video.get(), videoStream);
    }
    if (audio) {
        avcodec_send_frame(audio.get(), nullptr);
        drain(audio.get(), audioStream);
    }
    if (!failure.empty())
        return failure;
    if (av_write_trailer(out) < 0)
        return "cannot write the trailer";
    return {};
}

// The live settings allow no B-frames, so units come out in the order the pictures went in.
// firstIndex shifts both the drawn number and the time, so a second call can carry on where an
// earlier one stopped, while key frames count from the start of each call: firstIndex 7 with
// interval 15 gives keys at 7 and 22. Empty when the encoder cannot be opened or a picture is
// refused.
std::vector<AccessUnit> encodeAnnexBStream(int width, int height, int frames, int frameRate, int keyFrameInterval,
                                           int firstIndex) {
    quietLibraries();
    std::vector<AccessUnit> units;
    CodecPtr c = openVideoEncoder(width, height, frameRate, keyFrameInterval, false, true);
    FramePtr picture = newPicture(width, height);
    PacketPtr packet(av_packet_alloc());
    if (!c || !picture || !packet)
        return units;
    auto drain = [&] {
        while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
            AccessUnit unit;
            // The bytes are copied out because the packet is reused; its own reference is dropped
            // below.
            unit.bytes.assign(packet->data, packet->data + packet->size);
            unit.time = MediaTime{packet->pts, frameRate};
            unit.keyFrame = packet->flags & AV_PKT_FLAG_KEY;
            units.push_back(std::move(unit));
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(picture.get());
        fillPicture(picture.get(), firstIndex + i);
        picture->pts = firstIndex + i;
        if (avcodec_send_frame(c.get(), picture.get()) < 0)
            return {};
        drain();
    }
    avcodec_send_frame(c.get(), nullptr);
    drain();
    return units;
}

namespace {

// The bytes of a unit up to its first slice: its parameter sets (and whatever else precedes them).
std::vector<uint8_t> bytesBeforeFirstSlice(const std::vector<uint8_t>& unit) {
    // Looks for the start code 00 00 01 and reads the NAL unit type from the low five bits of the
    // byte after it. Types 1 and 5 are slices of ordinary and IDR pictures: 0x67 gives 7, a
    // parameter set, and is passed over, while 0x65 gives 5 and ends the search. Writing the bound
    // as i + 3 < size keeps it from underflowing on short units.
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        const int type = unit[i + 3] & 0x1F;
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (type == 1 || type == 5)) {
            // A start code may have an extra zero in front (00 00 00 01). That zero belongs to the
            // slice's start code, so it is left out of the result.
            const size_t end = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
            return {unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(end)};
        }
    }
    return {};
}

}  // namespace

// Muxes the units without encoding anything, so the codec parameters are filled in by hand. width
// and height go into the container as given and are not checked against the parameter sets.
std::string writeH264Movie(const std::filesystem::path& path, const std::vector<AccessUnit>& units, int width,
                           int height, int frameRate) {
    quietLibraries();
    if (units.empty())
        return "no pictures";
    const OutputPtr outGuard = allocateOutput(path);
    if (!outGuard)
        return "no muxer for path";
    AVFormatContext* out = outGuard.get();
    AVStream* stream = avformat_new_stream(out, nullptr);
    const std::vector<uint8_t> sets = bytesBeforeFirstSlice(units.front().bytes);
    if (!stream || sets.empty())
        return "no parameter sets before the first picture";
    AVCodecParameters* codec = stream->codecpar;
    codec->codec_type = AVMEDIA_TYPE_VIDEO;
    codec->codec_id = AV_CODEC_ID_H264;
    codec->width = width;
    codec->height = height;
    codec->format = AV_PIX_FMT_YUV420P;
    // The stream owns this buffer and releases it with FFmpeg's own allocator, so it must come
    // from av_mallocz. The extra zeroed bytes are padding that FFmpeg's bitstream readers may read
    // past the end; extradata_size leaves them out.
    codec->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata)
        return "out of memory";
    std::copy(sets.begin(), sets.end(), codec->extradata);
    codec->extradata_size = static_cast<int>(sets.size());
    stream->time_base = {1, frameRate};
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot create the file";
    if (avformat_write_header(out, nullptr) < 0)
        return "cannot write the header";
    PacketPtr packet(av_packet_alloc());
    for (size_t i = 0; i < units.size(); ++i) {
        const std::vector<uint8_t>& bytes = units[i].bytes;
        if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
            return "out of memory";
        std::copy(bytes.begin(), bytes.end(), packet->data);
        // Time is the unit's position in the list; AccessUnit::time is not used. Equal pts and dts
        // hold only for streams without reordered pictures, such as those from encodeAnnexBStream.
        packet->pts = packet->dts = static_cast<int64_t>(i);
        packet->duration = 1;
        packet->flags = units[i].keyFrame ? AV_PKT_FLAG_KEY : 0;
        av_packet_rescale_ts(packet.get(), {1, frameRate}, stream->time_base);
        if (av_interleaved_write_frame(out, packet.get()) < 0)
            return "cannot write a packet";
    }
    if (av_write_trailer(out) < 0)
        return "cannot write the trailer";
    return {};
}

// Opens the encoder for the frame's size, converts the pixels to the format it takes, and joins
// all the packets it gives into one string.
std::string encodeStillPicture(const graphics::Frame& frame, const std::string& encoder) {
    quietLibraries();
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec || !codec->pix_fmts || !frame)
        return {};
    CodecPtr c(avcodec_alloc_context3(codec));
    FramePtr picture(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!c || !picture || !packet)
        return {};
    c->width = frame.width();
    c->height = frame.height();
    // The fallback for encoders without 8-bit RGB with alpha, for which the loop below finds
    // nothing.
    c->pix_fmt = codec->pix_fmts[0];
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*format);
        if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
            descriptor->comp[0].depth == 8) {
            c->pix_fmt = *format;
            break;
        }
    }
    c->time_base = {1, 25};
    c->color_range = AVCOL_RANGE_JPEG;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return {};
    picture->format = c->pix_fmt;
    picture->width = c->width;
    picture->height = c->height;
    if (av_frame_get_buffer(picture.get(), 0) < 0)
        return {};
    // Source and target have the same size, so nothing is scaled and only the pixel format
    // changes.
    SwsContext* sws = sws_getContext(frame.width(), frame.height(), AV_PIX_FMT_BGRA, c->width, c->height, c->pix_fmt,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    const uint8_t* source[4] = {frame.pixels(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {frame.stride(), 0, 0, 0};
    // Both sides are declared full range, so levels are not squeezed to 16..235 when the target is
    // YUV. The last three values are neutral brightness, contrast and saturation, the latter two
    // in 16.16 fixed point, where 1 << 16 is 1.0.
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    sws_scale(sws, source, sourceStride, 0, frame.height(), picture->data, picture->linesize);
    sws_freeContext(sws);
    picture->pts = 0;
    if (avcodec_send_frame(c.get(), picture.get()) < 0)
        return {};
    // Ends the input at once, so that an encoder that holds its picture back still gives it out
    // below.
    avcodec_send_frame(c.get(), nullptr);
    std::string bytes;
    while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
        bytes.append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    return bytes;
}

const std::filesystem::path& standardClip(StandardClip clip) {
    static std::mutex mutex;
    static std::map<StandardClip, std::filesystem::path> made;
    // Held while the clip is written, so tests on several threads that ask for the same clip wait
    // for one copy instead of writing the same path twice.
    std::lock_guard lock(mutex);
    if (auto it = made.find(clip); it != made.end())
        return it->second;
    static const std::filesystem::path folder = makeTempFolder("clips");
    TestClipSpec spec;
    std::filesystem::path path;
    switch (clip) {
        case StandardClip::BarsAndTone:
            path = folder / "bars_tone.mov";
            break;
        case StandardClip::Rotated:
            path = folder / "rotated.mov";
            spec.rotationDegrees = 90;
            spec.audio = false;
            break;
        case StandardClip::AudioOnly:
            path = folder / "tone.m4a";
            spec.video = false;
            break;
        case StandardClip::VideoOnly:
            path = folder / "bars.mp4";
            spec.audio = false;
            break;
    }
    // On failure nothing has been added to the map, so the next call tries again.
    if (const std::string error = writeTestClip(path, spec); !error.empty()) {
        throw std::runtime_error("cannot write test clip " + path.string() + ": " + error);
    }
    // Map entries do not move when others are added, so the returned reference stays valid as
    // later clips are made.
    return made.emplace(clip, path).first->second;
}

// An ISO file starts with a box of four size bytes, the type "ftyp" and then the brand, hence
// offset 8. The result always has four characters: for a missing or too short file, the bytes that
// could not be read are zero.
std::string majorBrand(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char header[12] = {};
    file.read(header, sizeof(header));
    return std::string(header + 8, 4);
}

int decodableVideoFrames(const std::filesystem::path& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        opened, [](AVFormatContext* c) { avformat_close_input(&c); });
    const AVCodec* codec = nullptr;
    // A negative value covers unreadable stream information, no video stream and no decoder for
    // it, since asking for codec makes the search fail when none is found.
    const int stream = avformat_find_stream_info(opened, nullptr) < 0
                           ? -1
                           : av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0)
        return -1;
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), opened->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return -1;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    int frames = 0;
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0)
            ++frames;
    };
    while (av_read_frame(opened, packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream;
        // Packets of other streams count as sent. All finished pictures are taken out after each
        // packet, so the decoder has room for the next one and a negative result here means a real
        // failure.
        const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0)
            return -1;
        receive();
    }
    // A null packet flushes the decoder, which otherwise keeps the last reordered pictures to
    // itself and would make the count too low.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return frames;
}

// The new size is rounded down: half of 1001 bytes is 500. Use a fraction from 0 to 1, as a larger
// one would extend the file with zeros. Both file system calls throw on failure.
void truncateFile(const std::filesystem::path& path, double fraction) {
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(static_cast<double>(size) * fraction));
}

void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    // Replaces what the file held. Binary mode writes line ends as they are, and the temporary
    // stream closes the file at the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace glimra::testing
