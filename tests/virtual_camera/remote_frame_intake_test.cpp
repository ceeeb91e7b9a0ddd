/*
 * Follows a decoded picture of any size on its way to becoming the camera's latest 1920x1080
 * picture. The first tests take the steps alone: copying rows between different strides, finding
 * the centred rectangle that keeps the aspect, and drawing between black bars. The fixture tests
 * then send pictures through the device and watch its latest picture, its accepted and dropped
 * counters and its log. Those counters run on through a whole test, so the order of the deliveries
 * decides the expected numbers.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/remote_frame_intake.h"
#include "tests/virtual_camera/camera_fixture.h"

namespace glimra::virtual_camera {
namespace {

using Rect = camera_extension::FrameScaler::Rect;

// Scaled colours may differ from the source by a level or two per channel.
void expectColourNear(uint32_t actual, uint32_t expected) {
    // Compares the four 8-bit channels one by one, alpha included, since a small difference in a
    // high channel would be huge in the packed value. Signed integers keep the distance right in
    // both directions.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_NEAR(a, e, 3) << std::hex << actual << " vs " << expected;
    }
}

TEST(RowCopyTest, CopiesTheShorterOfTheTwoRowLengths) {
    struct Case {
        int sourceBytesPerRow;
        int targetBytesPerRow;
    };
    for (const Case c : {Case{12, 8}, Case{8, 12}, Case{8, 8}}) {
        SCOPED_TRACE(std::to_string(c.sourceBytesPerRow) + " -> " + std::to_string(c.targetBytesPerRow));
        const int rows = 3;
        std::vector<uint8_t> source(static_cast<size_t>(c.sourceBytesPerRow) * rows);
        // The values run from 1 to at most 36, so each source byte is unique and none equals the
        // 0xEE filler. A wrong row offset or a write past the copied part therefore shows.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i + 1);
        std::vector<uint8_t> target(static_cast<size_t>(c.targetBytesPerRow) * rows, 0xEE);
        copyRows(source.data(), c.sourceBytesPerRow, target.data(), c.targetBytesPerRow, rows);
        const int copied = std::min(c.sourceBytesPerRow, c.targetBytesPerRow);
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < c.targetBytesPerRow; ++i) {
                // With 8 -> 12, row 1 starts at source byte 8 and target byte 12, and its last
                // four target bytes must still be 0xEE. With 12 -> 8, the last four bytes of each
                // source row are left out.
                const uint8_t expected =
                    i < copied ? source[static_cast<size_t>(r * c.sourceBytesPerRow + i)] : uint8_t{0xEE};
                ASSERT_EQ(target[static_cast<size_t>(r * c.targetBytesPerRow + i)], expected) << r << "," << i;
            }
        }
    }
}

TEST(FitRectTest, FitsInsideWithTheAspectKeptAndCentred) {
    struct Case {
        int width, height;
        std::optional<Rect> rect;
    };
    // The smaller of the two scales wins. For 640x480 that is min(3, 2.25) = 2.25, giving
    // 1440x1080 with (1920 - 1440) / 2 = 240 on each side. For 1080x1920 the width of 607.5
    // becomes 608 and the left edge 656. A 1x4000 picture would be 0.27 pixels wide, so it has no
    // rectangle, and neither has an empty one.
    const Case cases[] = {
        {1280, 720, Rect{0, 0, 1920, 1080}},
        {3840, 2160, Rect{0, 0, 1920, 1080}},
        {1440, 1080, Rect{240, 0, 1440, 1080}},
        {640, 480, Rect{240, 0, 1440, 1080}},
        {1080, 1920, Rect{656, 0, 608, 1080}},
        {1920, 800, Rect{0, 140, 1920, 800}},
        {1, 4000, std::nullopt},
        {0, 1080, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(fitRect(c.width, c.height, 1920, 1080), c.rect);
    }
}

// A solid picture fitted into the camera frame: the picture's colour inside the rectangle, opaque
// black around it.
TEST(FitRectTest, RendersThePictureBetweenOpaqueBlackBars) {
    graphics::Frame portrait = graphics::Frame::allocate(1080, 1920);
    portrait.fill(0xFF2050A0);
    graphics::Frame target = graphics::Frame::allocate(1920, 1080);
    // This filler is neither black nor the picture's colour, so a bar pixel left undrawn would
    // fail the checks.
    target.fill(0x12345678);
    camera_extension::FrameScaler scaler;
    ASSERT_TRUE(renderFitted(portrait, target, scaler));
    // The rectangle covers columns 656 to 656 + 608 - 1 = 1263 at full height. Checking both sides
    // of each edge catches a shift of one column, in the top, middle and bottom rows.
    for (int y : {0, 540, 1079}) {
        EXPECT_EQ(target.pixel(0, y), 0xFF000000u);
        EXPECT_EQ(target.pixel(655, y), 0xFF000000u);
        expectColourNear(target.pixel(656, y), 0xFF2050A0u);
        expectColourNear(target.pixel(1263, y), 0xFF2050A0u);
        EXPECT_EQ(target.pixel(1264, y), 0xFF000000u);
        EXPECT_EQ(target.pixel(1919, y), 0xFF000000u);
    }
}

class IntakeTest : public testing::CameraFixture {};

TEST_F(IntakeTest, FullSizePicturesAreCopiedAndOthersFittedIntoPoolFrames) {
    graphics::Frame full = graphics::Frame::allocate(1920, 1080);
    full.fill(0xFF102030);
    // A different last pixel reveals a copy that stops short or misplaces the final row.
    full.row(1079)[1919] = 0xFFABCDEF;
    device().handleDecodedFrame(full);
    graphics::Frame latest = device().latestRemotePicture();
    ASSERT_TRUE(latest);
    EXPECT_NE(latest.pixels(), full.pixels());  // a frame of the device's own pool
    EXPECT_EQ(latest.pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(latest.pixel(1919, 1079), 0xFFABCDEFu);

    graphics::Frame small = graphics::Frame::allocate(640, 480);
    small.fill(0xFF00FF00);
    device().handleDecodedFrame(small);
    latest = device().latestRemotePicture();
    ASSERT_EQ(latest.width(), 1920);
    // 640x480 fills columns 240 to 1679, so column 100 lies in the left bar and 960 in the
    // picture.
    EXPECT_EQ(latest.pixel(100, 540), 0xFF000000u);
    expectColourNear(latest.pixel(960, 540), 0xFF00FF00u);
    EXPECT_EQ(device().acceptedRemoteFrameCount(), 2);

    device().handleDecodedFrame(graphics::Frame());  // no picture: not counted
    EXPECT_EQ(device().acceptedRemoteFrameCount(), 2);
    EXPECT_EQ(device().droppedRemoteFrameCount(), 0);
}

// Lines that repeat per picture: the first 3 accepted and the first 5 dropped, then every 120th.
// The logged size is the decoded picture's.
TEST_F(IntakeTest, AcceptedAndDroppedLinesAreRateLimited) {
    const graphics::Frame portrait = graphics::Frame::allocate(1080, 1920);
    std::vector<int> acceptedLogged;
    for (int n = 1; n <= 240; ++n) {
        // Clearing before each picture ties a line found afterwards to picture n alone.
        log_.clear();
        device().handleDecodedFrame(portrait);
        if (log_.count("Glimra virtual camera accepted decoded frame 1080x1920 format 1111970369") == 1) {
            acceptedLogged.push_back(n);
        }
    }
    EXPECT_EQ(acceptedLogged, (std::vector<int>{1, 2, 3, 120, 240}));

    // A picture too thin to draw is dropped; the latest picture stays.
    const graphics::Frame kept = device().latestRemotePicture();
    const graphics::Frame thin = graphics::Frame::allocate(1, 4000);
    std::vector<int> droppedLogged;
    for (int n = 1; n <= 120; ++n) {
        log_.clear();
        device().handleDecodedFrame(thin);
        if (log_.count("Glimra virtual camera dropped decoded frame 1x4000 format 1111970369") == 1) {
            droppedLogged.push_back(n);
        }
    }
    // The numbering starts at 1 again although 240 pictures were accepted before, so drops are
    // counted apart from acceptances.
    EXPECT_EQ(droppedLogged, (std::vector<int>{1, 2, 3, 4, 5, 120}));
    EXPECT_EQ(device().droppedRemoteFrameCount(), 120);
    EXPECT_EQ(device().acceptedRemoteFrameCount(), 240);
    EXPECT_EQ(device().latestRemotePicture().pixels(), kept.pixels());
}

TEST_F(IntakeTest, AnExhaustedPoolDropsThePictureAndLogsEachTime) {
    device().handleDecodedFrame(graphics::Frame::allocate(1920, 1080));
    const graphics::Frame kept = device().latestRemotePicture();
    std::vector<graphics::Frame> held;
    // Holding every acquired frame keeps it from going back to the pool. The loop ends when
    // acquire returns an empty frame.
    while (graphics::Frame frame = device().bufferPool().acquire())
        held.push_back(frame);
    log_.clear();
    for (int i = 0; i < 7; ++i)
        device().handleDecodedFrame(graphics::Frame::allocate(1920, 1080));
    // All seven failures name the pool, while the general drop line keeps its own limit and
    // appears only for the first five.
    EXPECT_EQ(log_.count("Glimra virtual camera ran out of remote pixel buffers: -1"), 7);
    EXPECT_EQ(log_.count("dropped decoded frame"), 5);
    EXPECT_EQ(device().droppedRemoteFrameCount(), 7);
    EXPECT_EQ(device().latestRemotePicture().pixels(), kept.pixels());
}

}  // namespace
}  // namespace glimra::virtual_camera
