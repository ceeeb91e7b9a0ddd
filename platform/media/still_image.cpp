#include "platform/media/still_image.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/graphics/png.h"
#include "platform/media/ffmpeg_support.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace glimra::media {
namespace {

// Enough of the start of a file for every still picture probe (a JPEG's markers may come late).
constexpr size_t kProbeBytes = size_t{1} << 20;
// A container recognised at least this surely is taken as a movie or sound file.
constexpr int kSureScore = AVPROBE_SCORE_MAX / 2 + 1;

// The single-picture readers of the codec library and the decoder of each.
struct StillFormat {
    const char* demuxer;
    AVCodecID codec;
};
constexpr StillFormat kStillFormats[] = {
    {"png_pipe", AV_CODEC_ID_PNG},         {"apng", AV_CODEC_ID_PNG},
    {"jpeg_pipe", AV_CODEC_ID_MJPEG},      {"jpegls_pipe", AV_CODEC_ID_JPEGLS},
    {"webp_pipe", AV_CODEC_ID_WEBP},       {"gif", AV_CODEC_ID_GIF},
    {"gif_pipe", AV_CODEC_ID_GIF},         {"bmp_pipe", AV_CODEC_ID_BMP},
    {"tiff_pipe", AV_CODEC_ID_TIFF},       {"j2k_pipe", AV_CODEC_ID_JPEG2000},
    {"qoi_pipe", AV_CODEC_ID_QOI},         {"dds_pipe", AV_CODEC_ID_DDS},
    {"dpx_pipe", AV_CODEC_ID_DPX},         {"exr_pipe", AV_CODEC_ID_EXR},
    {"pam_pipe", AV_CODEC_ID_PAM},         {"pbm_pipe", AV_CODEC_ID_PBM},
    {"pgm_pipe", AV_CODEC_ID_PGM},         {"ppm_pipe", AV_CODEC_ID_PPM},
    {"pfm_pipe", AV_CODEC_ID_PFM},         {"pcx_pipe", AV_CODEC_ID_PCX},
    {"psd_pipe", AV_CODEC_ID_PSD},         {"sgi_pipe", AV_CODEC_ID_SGI},
    {"sunrast_pipe", AV_CODEC_ID_SUNRAST}, {"xbm_pipe", AV_CODEC_ID_XBM},
    {"xpm_pipe", AV_CODEC_ID_XPM},         {"xwd_pipe", AV_CODEC_ID_XWD},
};

Error imageError(std::errc code, std::string message) {
    return Error{std::move(message), std::make_error_code(code)};
}

bool isPng(std::string_view bytes) {
    return graphics::readPngSize(bytes).has_value();
}

struct Probed {
    const AVInputFormat* format = nullptr;
    int score = 0;
};

Probed probe(std::string_view bytes) {
    detail::initialiseFfmpeg();
    const size_t size = std::min(bytes.size(), kProbeBytes);
    std::vector<unsigned char> buffer(size + AVPROBE_PADDING_SIZE, 0);
    std::memcpy(buffer.data(), bytes.data(), size);
    AVProbeData data{};
    data.filename = "";
    data.buf = buffer.data();
    data.buf_size = static_cast<int>(size);
    Probed probed;
    probed.format = av_probe_input_format3(&data, 1, &probed.score);
    return probed;
}

const StillFormat* stillFormatOf(const Probed& probed) {
    if (!probed.format)
        return nullptr;
    const auto found = std::find_if(std::begin(kStillFormats), std::end(kStillFormats), [&](const StillFormat& f) {
        return std::strcmp(f.demuxer, probed.format->name) == 0;
    });
    return found == std::end(kStillFormats) ? nullptr : found;
}

// The first picture the decoder gives for the whole file handed over as one packet.
Result<detail::AvFramePtr> decodeFirstPicture(std::string_view bytes, AVCodecID id, const StillImageLimits& limits) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return imageError(std::errc::not_supported, "no decoder for this picture format");
    detail::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    detail::PacketPtr packet(av_packet_alloc());
    detail::AvFramePtr picture(av_frame_alloc());
    if (!decoder || !packet || !picture || bytes.size() > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return imageError(std::errc::not_enough_memory, "cannot start a picture decoder");
    // Refuses a declared size over the limit before the picture's memory is taken.
    decoder->max_pixels = limits.maxPixels;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0 || av_new_packet(packet.get(), int(bytes.size())) < 0)
        return imageError(std::errc::not_enough_memory, "cannot start a picture decoder");
    std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    avcodec_send_packet(decoder.get(), packet.get());
    avcodec_send_packet(decoder.get(), nullptr);
    if (avcodec_receive_frame(decoder.get(), picture.get()) < 0 || picture->width <= 0 || picture->height <= 0)
        return imageError(std::errc::illegal_byte_sequence,
                          "a damaged picture, or one of more than " + std::to_string(limits.maxPixels) + " pixels");
    return picture;
}

// A still picture format without a decoder here: another picture reader of the codec library, or
// an ISO file whose brand names a still picture (HEIF, AVIF).
bool isPictureWithoutDecoder(const AVInputFormat& format, std::string_view bytes) {
    const std::string_view name = format.name;
    if (name.ends_with("_pipe"))
        return true;
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp")
        return false;
    const std::string_view brand = bytes.substr(8, 4);
    return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "avif" ||
           brand == "avis" || brand == "heim" || brand == "heis";
}

// The EXIF orientation a decoder found in the picture's file (JPEG, WebP): 1 to 8, 1 when none.
int exifOrientation(const AVFrame& picture) {
    const AVDictionaryEntry* entry = av_dict_get(picture.metadata, "Orientation", nullptr, 0);
    if (!entry || !entry->value)
        return 1;
    // The decoders write the number right-aligned ("    6").
    std::string_view value = entry->value;
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return value.size() == 1 && value[0] >= '1' && value[0] <= '8' ? value[0] - '0' : 1;
}

// The picture as it is meant to be seen: `stored` turned and mirrored as the EXIF orientation says
// (2 mirrored, 3 half a turn, 4 upside down, 5 transposed, 6 a quarter turn clockwise, 7 transposed
// the other way, 8 a quarter turn anticlockwise).
graphics::Frame upright(const graphics::Frame& stored, int orientation) {
    if (orientation <= 1 || orientation > 8)
        return stored;
    const int width = stored.width(), height = stored.height();
    const bool swapped = orientation >= 5;
    graphics::Frame shown = graphics::Frame::allocate(swapped ? height : width, swapped ? width : height);
    if (!shown)
        return {};
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    for (int y = 0; y < shown.height(); ++y) {
        uint32_t* row = shown.row(y);
        for (int x = 0; x < shown.width(); ++x) {
            // The stored pixel's column and row, before mirroring: swapped orientations read across.
            const int u = swapped ? y : x, v = swapped ? x : y;
            row[x] = stored.pixel(mirrorX ? width - 1 - u : u, mirrorY ? height - 1 - v : v);
        }
    }
    return shown;
}

bool hasAlpha(const AVFrame& picture) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

}  // namespace

StillImageKind classifyStillImage(std::string_view bytes) {
    if (isPng(bytes))
        return StillImageKind::image;
    const Probed probed = probe(bytes);
    if (stillFormatOf(probed))
        return StillImageKind::image;
    // Pictures all the same, though none this build decodes: a vector drawing, a HEIF or AVIF photo.
    if (!probed.format || probed.score < kSureScore || isPictureWithoutDecoder(*probed.format, bytes))
        return StillImageKind::unknown;
    return StillImageKind::otherMedia;
}

Result<graphics::Frame> decodeStillImage(std::string_view bytes, const StillImageLimits& limits) {
    if (isPng(bytes))
        return graphics::decodePng(bytes, {limits.maxSide, limits.maxPixels});
    const StillFormat* format = stillFormatOf(probe(bytes));
    if (!format)
        return imageError(std::errc::not_supported, "not a still picture format");
    Result<detail::AvFramePtr> picture = decodeFirstPicture(bytes, format->codec, limits);
    if (!picture)
        return picture.error();
    const AVFrame& decoded = **picture;
    if (decoded.width > limits.maxSide || decoded.height > limits.maxSide ||
        int64_t{decoded.width} * decoded.height > limits.maxPixels) {
        return imageError(std::errc::file_too_large, "a picture of " + std::to_string(decoded.width) + " x " +
                                                         std::to_string(decoded.height) + " pixels is too large");
    }
    detail::BgraConverter converter(1);
    graphics::Frame frame = converter.convert(&decoded);
    if (!frame)
        return imageError(std::errc::not_enough_memory, "the picture could not be converted");
    if (hasAlpha(decoded))
        graphics::premultiplyAlpha(frame);
    frame = upright(frame, exifOrientation(decoded));
    if (!frame)
        return imageError(std::errc::not_enough_memory, "the picture could not be turned upright");
    return frame;
}

}  // namespace glimra::media
