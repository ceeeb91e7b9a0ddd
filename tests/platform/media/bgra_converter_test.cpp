#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/media/ffmpeg_support.h"

namespace glimra::media::detail {
namespace {

// Stores a number in a colour field as a decoder copying it from the bitstream does, even when it
// is outside the enumeration.
template <typename Enum>
void storeRaw(Enum& field, std::underlying_type_t<Enum> value) {
    std::memcpy(&field, &value, sizeof value);
}

// The BGRA pixel a uniform 16x16 YUV 4:2:0 picture converts to.
uint32_t convertUniform(unsigned colorspace, unsigned range) {
    AvFramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 16;
    frame->height = 16;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::memset(frame->data[0], 180, static_cast<size_t>(frame->linesize[0]) * 16);
    std::memset(frame->data[1], 90, static_cast<size_t>(frame->linesize[1]) * 8);
    std::memset(frame->data[2], 200, static_cast<size_t>(frame->linesize[2]) * 8);
    storeRaw(frame->colorspace, colorspace);
    storeRaw(frame->color_range, range);
    BgraConverter converter;
    graphics::Frame out = converter.convert(frame.get());
    EXPECT_TRUE(out);
    if (!out)
        return 0;
    uint32_t pixel = 0;
    std::memcpy(&pixel, out.pixels() + 8 * out.stride() + 8 * 4, 4);
    return pixel;
}

TEST(BgraConverterTest, ColourFieldsOutsideTheirEnumerationsConvertAsUnspecified) {
    const uint32_t unspecified = convertUniform(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    EXPECT_NE(unspecified, convertUniform(AVCOL_SPC_BT709, AVCOL_RANGE_UNSPECIFIED));  // the matrix matters
    EXPECT_NE(unspecified, convertUniform(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG));   // and so does the range
    for (const unsigned colorspace : {232u, unsigned(AVCOL_SPC_NB), 0xFFFFFFFFu}) {
        EXPECT_EQ(convertUniform(colorspace, AVCOL_RANGE_UNSPECIFIED), unspecified) << colorspace;
    }
    EXPECT_EQ(convertUniform(AVCOL_SPC_UNSPECIFIED, 77), unspecified);
}

}  // namespace
}  // namespace glimra::media::detail
