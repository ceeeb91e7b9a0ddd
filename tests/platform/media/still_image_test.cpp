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

}  // namespace
}  // namespace glimra::media
