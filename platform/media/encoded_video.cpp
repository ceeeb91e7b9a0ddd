/*
 * Keeps an owned copy of a compressed stream's codec description and decides, from it and a
 * picture's bytes, whether a movie file can keep the stream and begin at that picture.
 */
#include "platform/media/encoded_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace glimra::media {
namespace {

constexpr int kH264IdrSlice = 5;
constexpr int kH264SequenceParameters = 7;

// The types of the NAL units of an Annex B byte stream (start-code delimited).
std::vector<int> nalUnitTypes(std::span<const uint8_t> data) {
    std::vector<int> types;
    // The bound leaves room for the byte after a start code, so a start code that ends the data
    // yields no type. A four-byte one matches at its last three bytes.
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // The low five bits of the header byte are the type: 0x65 gives 5, an IDR slice.
            types.push_back(data[i + 3] & 0x1F);
            i += 2;
        }
    }
    return types;
}

}  // namespace

std::shared_ptr<const EncodedVideoFormat> EncodedVideoFormat::fromParameters(const AVCodecParameters& parameters) {
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (!copy)
        return nullptr;
    if (avcodec_parameters_copy(copy, &parameters) < 0) {
        avcodec_parameters_free(&copy);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_shared; the new object owns the copy.
    return std::shared_ptr<const EncodedVideoFormat>(new EncodedVideoFormat(copy));
}

EncodedVideoFormat::~EncodedVideoFormat() {
    avcodec_parameters_free(&parameters_);
}

PixelSize EncodedVideoFormat::size() const {
    return {parameters_->width, parameters_->height};
}

std::string EncodedVideoFormat::codecName() const {
    return avcodec_get_name(parameters_->codec_id);
}

bool EncodedVideoFormat::canBeCopied() const {
    return (parameters_->codec_id == AV_CODEC_ID_H264 || parameters_->codec_id == AV_CODEC_ID_MJPEG) &&
           parameters_->width > 0 && parameters_->height > 0;
}

bool canStartFile(const EncodedVideoFormat& format, std::span<const uint8_t> data, bool keyFlag) {
    const AVCodecParameters& parameters = format.parameters();
    if (parameters.codec_id != AV_CODEC_ID_H264) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
        // keyFlag counts only on this path; an intra-only codec such as MJPEG passes without it.
        return keyFlag || (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY));
    }
    // A camera's stream carries its parameter sets in band, before its IDR pictures.
    const std::vector<int> types = nalUnitTypes(data);
    // Set-up bytes in the format count as parameter sets, so an IDR slice alone is then enough.
    bool idr = false, parameterSets = parameters.extradata_size > 0;
    for (const int type : types) {
        idr = idr || type == kH264IdrSlice;
        parameterSets = parameterSets || type == kH264SequenceParameters;
    }
    return idr && parameterSets;
}

}  // namespace glimra::media
