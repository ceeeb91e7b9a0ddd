// Pictures of more than 8 bits, of BT.2020 primaries and of the HLG and PQ transfers come out of
// the frame reader in the colours the command line's own conversion to SDR BT.709 gives them.
#include <gtest/gtest.h>

#include "platform/media/video_frame_reader.h"
#include "tests/support/colour_clips.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;
using testing::ColourClipSpec;

// Checks the frame reader's colours by comparing two files read the same way. A case writes a clip
// of colour bars from its spec, makes a reference file, takes the first frame of both through
// testing::firstFrame and measures how far their flat areas differ. The 8-bit reference is written
// afresh, while the tone-mapped and primaries references are converted from the clip, so the clip
// has to exist first. The case table at the end pairs each spec with its kind of reference and its
// tolerance.
enum class Reference {
    eightBitSource,  // the same bars written in 8 bits
    toneMapped,      // testing::kToneMappingChain on the clip
    primaries,       // testing::kPrimariesChain on the clip
};

struct ColourCase {
    const char* name;
    ColourClipSpec spec;
    Reference reference;
    int tolerance;  // levels
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

// Lossless coding keeps the encoder's own error out of the measured difference, which has to stay
// within two or three levels.
const std::vector<std::string> kX265{"-c:v", "libx265", "-x265-params", "lossless=1:log-level=error"};

class ColourMappingTest : public ::testing::TestWithParam<ColourCase> {
protected:
    fs::path folder = glimra::testing::makeTempFolder("colours");
};

TEST_P(ColourMappingTest, ReaderShowsWhatTheCommandLineConversionShows) {
    const ColourCase& c = GetParam();
    const fs::path clip = folder / "clip.mkv", reference = folder / "reference.mkv";
    ASSERT_EQ(testing::writeColourBars(clip, c.spec), "");
    switch (c.reference) {
        case Reference::eightBitSource:
            // Only the range is carried over from the case; primaries, transfer and matrix stay at
            // the spec's defaults. TenBitFullRange thus compares full range with full range.
            ASSERT_EQ(testing::writeColourBars(reference, {.pixelFormat = "yuv420p", .range = c.spec.range}), "");
            break;
        case Reference::toneMapped:
            ASSERT_EQ(testing::writeCommandLineConversion(clip, reference, testing::kToneMappingChain), "");
            break;
        case Reference::primaries:
            ASSERT_EQ(testing::writeCommandLineConversion(clip, reference, testing::kPrimariesChain), "");
            break;
    }
    const graphics::Frame ours = testing::firstFrame(clip), theirs = testing::firstFrame(reference);
    ASSERT_TRUE(ours && theirs);
    const testing::ColourDifference difference = testing::flatAreaDifference(ours, theirs);
    // Without enough places compared, a small largest difference would prove nothing, so the count
    // is checked as well as the tolerance.
    EXPECT_GT(difference.places, 2000);  // every bar and patch
    EXPECT_LE(difference.largest, c.tolerance);
    // The top byte of a pixel is its alpha. The middle of the picture has to read 0xFF for the
    // ProRes 4444 clip with an alpha plane too.
    EXPECT_EQ(ours.pixel(ours.width() / 2, ours.height() / 2) >> 24, 0xFFu);  // opaque, with alpha or without
}

// A spec names only what departs from the defaults of ColourClipSpec. The lambda turns the case
// name into the end of the test name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ColourMappingTest,
    ::testing::Values(
        ColourCase{"TenBitBt709", {}, Reference::eightBitSource, 2},
        ColourCase{"TwelveBitBt709", {.pixelFormat = "yuv444p12le", .encoder = kX265}, Reference::eightBitSource, 2},
        ColourCase{"TenBitFullRange", {.range = "pc"}, Reference::eightBitSource, 2},
        ColourCase{"TenBitWithAlpha",
                   {.pixelFormat = "yuva444p10le", .encoder = {"-c:v", "prores_ks", "-profile:v", "4444"}},
                   Reference::eightBitSource,
                   2},
        ColourCase{"HlgBt2020",
                   {.primaries = "bt2020", .transfer = "arib-std-b67", .matrix = "bt2020nc", .encoder = kX265},
                   Reference::toneMapped,
                   3},
        ColourCase{
            "HlgBt2020FourTwoTwo",
            {.pixelFormat = "yuv422p10le", .primaries = "bt2020", .transfer = "arib-std-b67", .matrix = "bt2020nc"},
            Reference::toneMapped,
            3},
        ColourCase{"HlgEightBit",
                   {.pixelFormat = "yuv420p", .primaries = "bt2020", .transfer = "arib-std-b67", .matrix = "bt2020nc"},
                   Reference::toneMapped,
                   3},
        ColourCase{"PqBt2020",
                   {.primaries = "bt2020", .transfer = "smpte2084", .matrix = "bt2020nc"},
                   Reference::toneMapped,
                   3},
        ColourCase{"PqStatingItsPeakLight",
                   {.primaries = "bt2020",
                    .transfer = "smpte2084",
                    .matrix = "bt2020nc",
                    .encoder = {"-c:v", "libx265", "-x265-params",
                                "lossless=1:log-level=error:hdr10=1:max-cll=400,100:master-display="
                                "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)"}},
                   Reference::toneMapped,
                   3},
        ColourCase{"SdrBt2020",
                   {.primaries = "bt2020", .transfer = "bt2020-10", .matrix = "bt2020nc"},
                   Reference::primaries,
                   3}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimra::media
