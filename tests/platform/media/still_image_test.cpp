#include <gtest/gtest.h>

#include "platform/foundation/file_system.h"
#include "platform/graphics/png.h"
#include "platform/media/still_image.h"
#include "tests/support/media_fixtures.h"

namespace glimra::media {
namespace {

TEST(StillImageTest, TheBytesTellWhatAFileIs) {
    const graphics::Frame picture = graphics::Frame::allocate(8, 8);
    const struct Case {
        const char* what;
        std::string bytes;
        StillImageKind expected;
    } cases[] = {
        {"png", graphics::encodePng(picture).value(), StillImageKind::image},
        {"jpeg", glimra::testing::encodeStillPicture(picture, "mjpeg"), StillImageKind::image},
        {"webp", glimra::testing::encodeStillPicture(picture, "libwebp"), StillImageKind::image},
        {"movie", readFile(glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone)).value(),
         StillImageKind::otherMedia},
        {"sound", readFile(glimra::testing::standardClip(glimra::testing::StandardClip::AudioOnly)).value(),
         StillImageKind::otherMedia},
        {"text", "a few words that are no picture", StillImageKind::unknown},
        // A photo this build cannot decode is still a picture, not a movie.
        {"heif",
         std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0"
                     "mif1heic",
                     24),
         StillImageKind::unknown},
        {"nothing", "", StillImageKind::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classifyStillImage(c.bytes), c.expected);
        EXPECT_EQ(decodeStillImage(c.bytes).ok(), c.expected == StillImageKind::image);
    }
    EXPECT_EQ(decodeStillImage("a few words").error().code, std::errc::not_supported);
}

// Pictures with straight alpha come out premultiplied, like every frame.
TEST(StillImageTest, TranslucentPicturesArePremultiplied) {
    graphics::Frame picture = graphics::Frame::allocate(4, 4);
    picture.fill(0x80FF0000u);  // straight red at half coverage, as the encoders read the pixels
    for (const char* encoder : {"qoi", "tiff", "png"}) {
        SCOPED_TRACE(encoder);
        const Result<graphics::Frame> decoded = decodeStillImage(glimra::testing::encodeStillPicture(picture, encoder));
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(decoded->pixel(1, 1), 0x80800000u);
    }
}

TEST(StillImageTest, PicturesOverTheLimitsAreRefused) {
    const std::string jpeg = glimra::testing::encodeStillPicture(graphics::Frame::allocate(64, 32), "mjpeg");
    EXPECT_TRUE(decodeStillImage(jpeg, {64, 2048}).ok());
    EXPECT_EQ(decodeStillImage(jpeg, {63, 1'000'000}).error().code, std::errc::file_too_large);
    // Over the pixel count: the decoder refuses it before it takes the memory.
    EXPECT_FALSE(decodeStillImage(jpeg, {1000, 2047}).ok());
}

// The TIFF data of an Exif block whose one tag is the orientation: a big-endian header, then the
// first directory with one entry (0x0112, a SHORT, count 1).
std::string exifOrientation(int orientation) {
    return std::string("MM\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03", 14) +
           std::string("\x00\x00\x00\x01\x00", 5) + char(orientation) + std::string("\x00\x00\x00\x00\x00\x00", 6);
}

std::string littleEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// The JPEG with an Exif segment right after its start marker.
std::string jpegWithOrientation(const std::string& jpeg, int orientation) {
    const std::string payload = std::string("Exif\x00\x00", 6) + exifOrientation(orientation);
    const size_t length = payload.size() + 2;
    return jpeg.substr(0, 2) + std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload +
           jpeg.substr(2);
}

// A simple WebP file made extended: a VP8X chunk that announces Exif data, its picture, an EXIF chunk.
std::string webpWithOrientation(const std::string& webp, int width, int height, int orientation) {
    const auto chunk = [](const std::string& tag, const std::string& data) {
        return tag + littleEndian(uint32_t(data.size()), 4) + data + (data.size() % 2 ? std::string(1, '\0') : "");
    };
    const std::string header =
        std::string("\x08\x00\x00\x00", 4) + littleEndian(width - 1, 3) + littleEndian(height - 1, 3);
    const std::string body =
        "WEBP" + chunk("VP8X", header) + webp.substr(12) + chunk("EXIF", exifOrientation(orientation));
    return "RIFF" + littleEndian(uint32_t(body.size()), 4) + body;
}

// A portrait phone photo is stored on its side with the turn that shows it upright in its Exif data.
TEST(StillImageTest, PhotosAreTurnedAsTheirExifOrientationSays) {
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
    // Stored 64 x 32: red top left, green top right, blue bottom left, white bottom right.
    graphics::Frame stored = graphics::Frame::allocate(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            stored.row(y)[x] = y < 16 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
    const std::string jpeg = glimra::testing::encodeStillPicture(stored, "mjpeg");
    const std::string webp = glimra::testing::encodeStillPicture(stored, "libwebp");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(webp.substr(8, 4), "WEBP");
    struct Case {
        int orientation;
        uint32_t topLeft, topRight, bottomLeft, bottomRight;  // as shown
    };
    const Case cases[] = {
        {1, kRed, kGreen, kBlue, kWhite},  // as stored
        {2, kGreen, kRed, kWhite, kBlue},  // mirrored left to right
        {3, kWhite, kBlue, kGreen, kRed},  // half a turn
        {4, kBlue, kWhite, kRed, kGreen},  // mirrored top to bottom
        {5, kRed, kBlue, kGreen, kWhite},  // transposed
        {6, kBlue, kRed, kWhite, kGreen},  // a quarter turn clockwise
        {7, kWhite, kGreen, kBlue, kRed},  // transposed across the other diagonal
        {8, kGreen, kWhite, kRed, kBlue},  // a quarter turn anticlockwise
        {9, kRed, kGreen, kBlue, kWhite},  // no orientation there is: as stored
    };
    for (const Case& c : cases)
        for (const bool isJpeg : {true, false}) {
            SCOPED_TRACE(std::string(isJpeg ? "jpeg " : "webp ") + std::to_string(c.orientation));
            const Result<graphics::Frame> shown = decodeStillImage(
                isJpeg ? jpegWithOrientation(jpeg, c.orientation) : webpWithOrientation(webp, 64, 32, c.orientation));
            ASSERT_TRUE(shown.ok()) << shown.error().message;
            const bool turned = c.orientation >= 5 && c.orientation <= 8;
            ASSERT_EQ(shown->width(), turned ? 32 : 64);
            ASSERT_EQ(shown->height(), turned ? 64 : 32);
            const int w = shown->width(), h = shown->height();
            const int left = w / 4, right = w * 3 / 4, top = h / 4, bottom = h * 3 / 4;
            EXPECT_LE(glimra::testing::colourDistance(shown->pixel(left, top), c.topLeft), 40);
            EXPECT_LE(glimra::testing::colourDistance(shown->pixel(right, top), c.topRight), 40);
            EXPECT_LE(glimra::testing::colourDistance(shown->pixel(left, bottom), c.bottomLeft), 40);
            EXPECT_LE(glimra::testing::colourDistance(shown->pixel(right, bottom), c.bottomRight), 40);
        }
}

}  // namespace
}  // namespace glimra::media
