// HLG and PQ pictures in BT.2020 and 10-bit BT.709 pictures look the same in a thumbnail and in the
// movie exported as the command line's conversion to SDR BT.709 shows them.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/composition/export_session.h"
#include "platform/composition/image_generator.h"
#include "platform/media/video_frame_reader.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/colour_clips.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;
namespace fs = std::filesystem;
using glimra::testing::ColourClipSpec;

// One row of the parameterised suite: how the source bars are encoded, and how the reference they
// are compared with is made.
struct ColourCase {
    const char* name;
    ColourClipSpec spec;
    const std::string* chain;  // the command line's conversion; null: the same bars in 8 bits
    int barTolerance;          // in the exported movie, in levels
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

class PictureColoursTest : public ::testing::TestWithParam<ColourCase> {
protected:
    // Runs before each test body, and a fatal failure here skips that body. The writers report
    // success as an empty string, so a mismatch prints their message.
    void SetUp() override {
        const ColourCase& c = GetParam();
        ASSERT_EQ(glimra::testing::writeColourBars(clip, c.spec), "");
        // The conversion reads the clip, so the clip has to be written first. Without a chain the
        // reference is drawn directly as yuv420p bars and does not depend on the clip.
        ASSERT_EQ(c.chain ? glimra::testing::writeCommandLineConversion(clip, reference, *c.chain)
                          : glimra::testing::writeColourBars(reference, {.pixelFormat = "yuv420p"}),
                  "");
    }

    // Has to stay declared before the two paths below, whose initialisers use it.
    fs::path folder = glimra::testing::makeTempFolder("picture-colours");
    fs::path clip = folder / "clip.mkv", reference = folder / "reference.mkv";
};

// Thumbnail and reference are both requested at 160 x 90, so they can be compared place by place
// without scaling either.
TEST_P(PictureColoursTest, ThumbnailShowsTheConvertedColours) {
    auto generator = ImageGenerator::forFile(clip.string());
    ASSERT_TRUE(generator.ok()) << generator.error().message;
    auto thumbnail = (*generator)->imageAt(MediaTime::zero(), {160, 90});
    ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().message;
    ASSERT_EQ(thumbnail->width(), 160);
    const glimra::testing::ColourDifference difference =
        glimra::testing::flatAreaDifference(*thumbnail, glimra::testing::firstFrame(reference, {160, 90}));
    // Guards the next check: a small largest difference proves little if hardly any flat places
    // were compared.
    EXPECT_GT(difference.places, 300);
    EXPECT_LE(difference.largest, 3);
}

// Exports one second of the clip through the default video composition, then compares first frames
// twice: loosely over the flat areas, tightly at each bar's middle.
TEST_P(PictureColoursTest, ExportedMovieShowsTheConvertedColours) {
    auto composition = std::make_shared<Composition>();
    const TrackId track = *composition->addTrack(MediaType::Video);
    composition->track(track)->naturalSize = {glimra::testing::kColourClipWidth, glimra::testing::kColourClipHeight};
    ASSERT_TRUE(composition->insertTimeRange(track, clip.string(), -1, span(0, 1), sec(0)).ok());
    const fs::path movie = folder / "movie.mp4";
    ExportSession session(composition);
    session.setVideoComposition(std::make_shared<VideoComposition>(makeDefaultVideoComposition(*composition)));
    session.setOutputPath(movie.string());
    // Atomic because the callback may run on another thread while this one polls. It is captured
    // by reference, so the loop must see it set before the test reads the status or leaves.
    std::atomic<bool> completed{false};
    session.exportAsynchronously([&] { completed = true; });
    while (!completed)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The streamed part is evaluated only when the check fails, so the error is not dereferenced
    // after a successful export.
    ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error()->detail;
    // The encoder rings beside the bars' edges, most beside saturated ones (up to 9 levels in the
    // PQ bars); the bars' middles keep their colours.
    const graphics::Frame written = glimra::testing::firstFrame(movie),
                          expected = glimra::testing::firstFrame(reference);
    const glimra::testing::ColourDifference difference = glimra::testing::flatAreaDifference(written, expected);
    EXPECT_GT(difference.places, 2000);
    EXPECT_LE(difference.largest, 10);
    for (int bar = 0; bar < 7; ++bar) {
        // The middle of one of seven equal bars, at odd fourteenths of the width: a width of 140
        // would give 10, 30 and so on to 130. Multiplying before dividing keeps the rounding below
        // one pixel.
        const int x = glimra::testing::kColourClipWidth * (2 * bar + 1) / 14, y = 40;
        EXPECT_LE(glimra::testing::channelDistance(written.pixel(x, y), expected.pixel(x, y)), GetParam().barTolerance)
            << "bar " << bar << std::hex << ": 0x" << written.pixel(x, y) << " for 0x" << expected.pixel(x, y);
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The HLG bars are encoded losslessly, which keeps that encoder's losses out of
// the comparison.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureColoursTest,
    ::testing::Values(ColourCase{"TenBitBt709", {}, nullptr, 1},
                      ColourCase{"HlgBt2020",
                                 {.primaries = "bt2020",
                                  .transfer = "arib-std-b67",
                                  .matrix = "bt2020nc",
                                  .encoder = {"-c:v", "libx265", "-x265-params", "lossless=1:log-level=error"}},
                                 &glimra::testing::kToneMappingChain,
                                 2},
                      ColourCase{"PqBt2020",
                                 {.primaries = "bt2020", .transfer = "smpte2084", .matrix = "bt2020nc"},
                                 &glimra::testing::kToneMappingChain,
                                 2}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimra::composition
