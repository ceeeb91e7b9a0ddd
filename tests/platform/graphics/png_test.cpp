/*
 * Runs frames through the PNG encoder and decoder, and feeds the decoder files made by hand for
 * what the encoder does not produce. PngBuilder appends chunks to one string in call order: the
 * constructor writes signature and header, then come palette and rows, and finish closes the file.
 * The tests compare decoded pixels as premultiplied values, or check the error code, which tells
 * an image that is too large from bytes that are damaged.
 */
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/graphics/png.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

// A PNG put together chunk by chunk, for the colour types and depths our encoder never writes.
class PngBuilder {
public:
    // The header chunk holds 13 bytes: two four-byte sizes, depth, colour type and three zeros.
    PngBuilder(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType) {
        bytes_ = std::string("\x89PNG\r\n\x1a\n", 8);
        std::string header;
        appendBigEndian(header, width);
        appendBigEndian(header, height);
        header += static_cast<char>(bitDepth);
        header += static_cast<char>(colorType);
        header += std::string(3, '\0');  // compression, filter, no interlacing
        chunk("IHDR", header);
    }

    // A chunk is length, type, data and checksum. The length counts the data alone, while the CRC
    // covers type and data, hence the joined string. Returning the builder lets calls be chained.
    PngBuilder& chunk(const char* type, const std::string& data) {
        appendBigEndian(bytes_, static_cast<uint32_t>(data.size()));
        const std::string typed = type + data;
        bytes_ += typed;
        appendBigEndian(bytes_,
                        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
        return *this;
    }
    // Each row: the filter byte 0 and the row's bytes.
    PngBuilder& rows(const std::vector<std::string>& rows) {
        std::string raw;
        for (const std::string& row : rows)
            raw += '\0' + row;
        // compressBound gives the worst-case size, and compress then overwrites size with the
        // bytes really used. Without the resize below, the unused zeros would end up in the image
        // data.
        uLongf size = compressBound(raw.size());
        std::string compressed(size, '\0');
        compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 raw.size());
        compressed.resize(size);
        return chunk("IDAT", compressed);
    }
    // This appends the end chunk to the builder's own bytes before copying them out, so it may be
    // called only once per builder.
    std::string finish() { return chunk("IEND", "").bytes_; }

private:
    // PNG stores its integers with the high byte first: 256 becomes 00 00 01 00.
    static void appendBigEndian(std::string& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((value >> shift) & 0xFF);
    }
    std::string bytes_;
};

TEST(PngTest, EncodedFramesDecodeToTheSamePixels) {
    // PNG holds straight alpha, so colours are divided by alpha and multiplied back. With rounding
    // to nearest nothing is lost: alpha 7 and red 3 give 3 * 255 / 7 = 109, and 109 * 7 / 255
    // rounds to 3 again.
    const Frame frame = ramp();
    const Result<std::string> png = encodePng(frame);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(readPngSize(*png), (PngSize{256, 4}));

    const Result<Frame> decoded = decodePng(*png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width(), 256);
    ASSERT_EQ(decoded->height(), 4);
    // Premultiplied values survive the trip through straight alpha exactly.
    EXPECT_EQ(maxDifference(frame, *decoded), 0);
    EXPECT_TRUE(isValidPremultiplied(*decoded));

    // Fully transparent pixels whatever their colour bits, and a one-pixel image.
    const Result<Frame> clear = decodePng(encodePng(solid(1, 1, 0)).value());
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->pixel(0, 0), 0u);
}

TEST(PngTest, EveryColourTypeDecodesToPremultipliedBgra) {
    // The byte strings are given explicit lengths because many contain zeros, at which a plain
    // literal would end. In the palette case index 1 is blue with alpha 0x80, which premultiplies
    // to 255 * 128 / 255 = 128. In the 16-bit case 0x8000 comes down to 128.
    const struct Case {
        const char* label;
        std::string png;
        std::vector<uint32_t> expected;  // the first row
    } cases[] = {
        {"grey, 8 bits",
         PngBuilder(3, 1, 8, 0).rows({std::string("\x00\x80\xff", 3)}).finish(),
         {argb(255, 0, 0, 0), argb(255, 128, 128, 128), argb(255, 255, 255, 255)}},
        {"grey and alpha, 8 bits",
         PngBuilder(2, 1, 8, 4).rows({std::string("\xff\x80\xc8\x00", 4)}).finish(),
         {argb(128, 128, 128, 128), argb(0, 0, 0, 0)}},
        {"palette with transparency",
         PngBuilder(2, 1, 8, 3)
             .chunk("PLTE", std::string("\xff\x00\x00\x00\x00\xff", 6))
             .chunk("tRNS", std::string("\xff\x80", 2))
             .rows({std::string("\x00\x01", 2)})
             .finish(),
         {argb(255, 255, 0, 0), argb(128, 0, 0, 128)}},
        {"RGB, 16 bits",
         PngBuilder(1, 1, 16, 2).rows({std::string("\xff\xff\x00\x00\x80\x00", 6)}).finish(),
         {argb(255, 255, 0, 128)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Result<Frame> decoded = decodePng(c.png);
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(decoded->width(), static_cast<int>(c.expected.size()));
        for (size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(decoded->pixel(static_cast<int>(x), 0), c.expected[x]) << x;
    }
}

TEST(PngTest, OversizedHeadersAreRefusedBeforeDecoding) {
    // Headers with an empty image: only the size check can answer file_too_large.
    const PngLimits limits{100, 5000};
    // 100 x 51 is 5100 pixels and fails on area although both sides fit. 100 x 50 is exactly 5000,
    // which is still allowed, so decoding goes on and fails on the empty data instead.
    const struct Case {
        uint32_t width, height;
        bool tooLarge;
    } cases[] = {{101, 1, true}, {1, 101, true}, {100, 51, true}, {100, 50, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string header = PngBuilder(c.width, c.height, 8, 6).chunk("IDAT", "").finish();
        // Reading the size applies no limits, so it answers even for images that decoding refuses.
        EXPECT_EQ(readPngSize(header), (PngSize{static_cast<int>(c.width), static_cast<int>(c.height)}));
        const Result<Frame> decoded = decodePng(header, limits);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, c.tooLarge ? std::errc::file_too_large : std::errc::illegal_byte_sequence);
    }
    // The default limits: 16384 a side and 100 million pixels.
    for (const auto& [width, height] : {std::pair{16385u, 1u}, std::pair{10001u, 10000u}}) {
        // 16385 x 1 breaks only the side limit, and 10001 x 10000 only the area limit, by 10000
        // pixels.
        const Result<Frame> decoded = decodePng(PngBuilder(width, height, 8, 6).finish());
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, std::errc::file_too_large);
    }
}

TEST(PngTest, BytesThatAreNoPngAreRefused) {
    const std::string good = encodePng(ramp()).value();
    // An empty string, a JPEG opening, a signature one byte short, and a file cut in half. The
    // last still begins with a valid signature, so the decoder has to notice the missing rest.
    for (const std::string& bytes :
         {std::string(), std::string("\xff\xd8\xff\xe0 JFIF"), good.substr(0, 7), good.substr(0, good.size() / 2)}) {
        const Result<Frame> decoded = decodePng(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, std::errc::illegal_byte_sequence);
    }
    EXPECT_FALSE(readPngSize("GIF89a"));
    EXPECT_FALSE(encodePng(Frame()));
}

}  // namespace
}  // namespace glimra::graphics
