/*
 * Drives the H.264 stream decoder with encoded test streams, and the reader of picture sizes with
 * parameter sets written bit by bit. Streams go in either as whole access units with their times
 * or as chunks of bytes, in which case a flush ends the last unit. Frames come out through a
 * handler or are fetched with takeFrames, and collect turns them into indices, times and sizes to
 * compare. The decoder's counters show what it skipped, refused or restarted. The size tests build
 * sets from SpsFields through writeSps, and the last test joins both halves by feeding a forged
 * size to the decoder.
 */
#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "platform/media/h264_stream_decoder.h"
#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"

namespace glimra::media {
namespace {

using testing::AccessUnit;

// Entry i of each vector belongs to the same frame, in the order the decoder gave them out.
struct Decoded {
    std::vector<int> indices;
    std::vector<MediaTime> times;
    std::vector<PixelSize> sizes;
};

Decoded collect(std::vector<graphics::Frame> frames) {
    Decoded d;
    for (const graphics::Frame& f : frames) {
        d.indices.push_back(testing::frameIndexOf(f));
        d.times.push_back(f.presentationTime());
        d.sizes.push_back({f.width(), f.height()});
    }
    return d;
}

// The end is left out: range(15, 40) holds the 25 values from 15 to 39.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// The times of the units are lost here, so this suits the tests that look at picture order and
// size only.
std::vector<uint8_t> concatenate(const std::vector<AccessUnit>& units) {
    std::vector<uint8_t> bytes;
    for (const AccessUnit& u : units)
        bytes.insert(bytes.end(), u.bytes.begin(), u.bytes.end());
    return bytes;
}

class H264StreamDecoderTest : public ::testing::Test {
protected:
    // Encoded once for the whole suite and shared by its tests, which must therefore leave it
    // unchanged. Later tests rely on its 40 pictures having key pictures at 0, 15 and 30.
    static void SetUpTestSuite() { stream_ = testing::encodeAnnexBStream(160, 120, 40); }
    static std::vector<AccessUnit> stream_;
};
std::vector<AccessUnit> H264StreamDecoderTest::stream_;

TEST_F(H264StreamDecoderTest, WholeAccessUnitsDecodeAtOnceWithTheirTimes) {
    ASSERT_EQ(stream_.size(), 40u);
    std::vector<graphics::Frame> frames;
    H264StreamDecoder decoder([&](graphics::Frame f) { frames.push_back(std::move(f)); });
    for (size_t i = 0; i < stream_.size(); ++i) {
        ASSERT_EQ(decoder.feedAccessUnit(stream_[i].bytes.data(), stream_[i].bytes.size(), stream_[i].time),
                  MediaError::None);
        // No picture waits for the next one.
        ASSERT_EQ(frames.size(), i + 1);
    }
    const Decoded d = collect(std::move(frames));
    EXPECT_EQ(d.indices, range(0, 40));
    // Picture i is due at i thirtieths of a second, compared as an exact fraction.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(d.times[i], (MediaTime{i, 30}));
    EXPECT_EQ(d.sizes.front(), (PixelSize{160, 120}));
    EXPECT_EQ(decoder.decoderStarts(), 1);
    EXPECT_EQ(decoder.nalUnitsSkipped(), 0);
}

TEST_F(H264StreamDecoderTest, ArbitraryChunksGiveTheSameFrames) {
    const std::vector<uint8_t> bytes = concatenate(stream_);
    // Chunk sizes: single bytes (start codes split everywhere), small odd sizes, and everything at once.
    for (const size_t maxChunk : {size_t(1), size_t(7), size_t(333), bytes.size()}) {
        H264StreamDecoder decoder;
        // The fixed seed gives the same cuts on each run, so a failure can be repeated.
        std::mt19937 random(42);
        size_t pos = 0;
        while (pos < bytes.size()) {
            // The size lies between 1 and maxChunk and is capped by what remains. It is never
            // zero, so the loop always moves on.
            const size_t n = std::min(bytes.size() - pos, 1 + random() % maxChunk);
            ASSERT_EQ(decoder.feed(bytes.data() + pos, n), MediaError::None) << "chunks up to " << maxChunk;
            pos += n;
        }
        // In a byte stream a unit's end shows only at the next start code. The last picture has
        // none after it, so the flush has to come before the frames are taken.
        EXPECT_EQ(decoder.flush(), MediaError::None);
        EXPECT_EQ(collect(decoder.takeFrames()).indices, range(0, 40)) << "chunks up to " << maxChunk;
    }
}

TEST_F(H264StreamDecoderTest, ChunkTimesFollowTheUnitsThatStartInThem) {
    H264StreamDecoder decoder;
    // Each unit arrives in two pieces: the time comes with the piece that holds its start code.
    for (const AccessUnit& unit : stream_) {
        // The second half is fed without a time. The picture must still get the time given with
        // the first half, where its unit began.
        const size_t half = unit.bytes.size() / 2;
        ASSERT_EQ(decoder.feed(unit.bytes.data(), half, unit.time), MediaError::None);
        ASSERT_EQ(decoder.feed(unit.bytes.data() + half, unit.bytes.size() - half), MediaError::None);
    }
    decoder.flush();
    const Decoded d = collect(decoder.takeFrames());
    // Stops here on a mismatch, because the loop below indexes 40 times.
    ASSERT_EQ(d.indices, range(0, 40));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(d.times[i], stream_[i].time);
}

TEST_F(H264StreamDecoderTest, SlicesBeforeParameterSetsAreSkippedQuietly) {
    H264StreamDecoder decoder;
    // Joining mid-stream: pictures that depend on what was missed come first.
    for (size_t i = 3; i < 15; ++i) {
        ASSERT_EQ(decoder.feedAccessUnit(stream_[i].bytes.data(), stream_[i].bytes.size(), stream_[i].time),
                  MediaError::None);
    }
    EXPECT_TRUE(decoder.takeFrames().empty());
    // Units 3 to 14 went in, which makes 12, and each counts as one skipped NAL unit without feed
    // reporting an error.
    EXPECT_EQ(decoder.nalUnitsSkipped(), 12);
    for (size_t i = 15; i < stream_.size(); ++i) {
        ASSERT_EQ(decoder.feedAccessUnit(stream_[i].bytes.data(), stream_[i].bytes.size(), stream_[i].time),
                  MediaError::None);
    }
    // Unit 15 is the next key picture and brings its parameter sets along, so output starts
    // exactly there.
    EXPECT_EQ(collect(decoder.takeFrames()).indices, range(15, 40));
}

TEST_F(H264StreamDecoderTest, NewParameterSetsRestartTheDecoder) {
    // The sender changes resolution: the second stream's parameter sets differ.
    const auto smaller = testing::encodeAnnexBStream(96, 64, 10, 30, 15, 40);
    H264StreamDecoder decoder;
    std::vector<uint8_t> bytes = concatenate(stream_);
    const std::vector<uint8_t> more = concatenate(smaller);
    bytes.insert(bytes.end(), more.begin(), more.end());
    // Steps of 1000 bytes ignore unit borders, so the change of stream can fall in the middle of a
    // chunk.
    for (size_t pos = 0; pos < bytes.size(); pos += 1000) {
        ASSERT_EQ(decoder.feed(bytes.data() + pos, std::min<size_t>(1000, bytes.size() - pos)), MediaError::None);
    }
    decoder.flush();
    const Decoded d = collect(decoder.takeFrames());
    // The ten pictures of the second stream carry on at index 40, so one unbroken range shows that
    // none was lost at the change, including the last ones of the old size.
    EXPECT_EQ(d.indices, range(0, 50));
    ASSERT_EQ(d.sizes.size(), 50u);
    EXPECT_EQ(d.sizes[39], (PixelSize{160, 120}));
    EXPECT_EQ(d.sizes[40], (PixelSize{96, 64}));
    // Repeats of the same sets before every IDR picture (three in the first stream) restart nothing.
    EXPECT_EQ(decoder.decoderStarts(), 2);
}

TEST_F(H264StreamDecoderTest, ScalesAndSurvivesGarbage) {
    H264DecoderOptions options;
    // Half of the stream's 160x120 on each side; the frames must report this size and not the
    // coded one.
    options.outputSize = {80, 60};
    H264StreamDecoder decoder({}, options);
    std::mt19937 random(7);
    std::vector<uint8_t> noise(5000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    // Noise with start codes in it, then a good stream.
    noise[100] = 0, noise[101] = 0, noise[102] = 1, noise[103] = 0x67;
    // The low five bits of the byte after a start code are the unit's type: 0x67 gives 7, a
    // sequence parameter set, and 0x65 gives 5, a slice of a key picture. The noise is thus taken
    // for units that matter to the decoder.
    noise[2000] = 0, noise[2001] = 0, noise[2002] = 1, noise[2003] = 0x65;
    decoder.feed(noise.data(), noise.size());
    decoder.flush();
    // The good stream starts from a reset decoder, and all 40 of its pictures are then expected,
    // from the first one on.
    decoder.reset();
    for (const AccessUnit& unit : stream_)
        decoder.feedAccessUnit(unit.bytes.data(), unit.bytes.size(), unit.time);
    const Decoded d = collect(decoder.takeFrames());
    ASSERT_EQ(d.indices.size(), 40u);
    EXPECT_EQ(d.sizes[0], (PixelSize{80, 60}));
    EXPECT_EQ(d.indices, range(0, 40));
}

// What a peer sends must not grow without bound: a NAL unit that never ends, or units that never
// make a picture, are dropped (reported as a decode failure) and the stream recovers at the next
// key frame.
TEST_F(H264StreamDecoderTest, EndlessUnitsAreDroppedAndTheStreamRecovers) {
    const std::vector<uint8_t> mebibyte(1 << 20, 0xFF);  // holds no start code
    std::vector<uint8_t> seiUnits;
    // Five bytes of start code and header plus 1019 of filler make 1024 bytes, so the 1024 units
    // fill one mebibyte. Type 6 is supplemental information, which carries no picture.
    for (int i = 0; i < 1024; ++i) {
        const uint8_t header[] = {0, 0, 0, 1, 0x06};
        seiUnits.insert(seiUnits.end(), std::begin(header), std::end(header));
        seiUnits.insert(seiUnits.end(), 1019, 0xFF);
    }
    struct Case {
        const char* name;
        std::function<void(H264StreamDecoder&, bool&)> flood;
    };
    const Case cases[] = {
        {"a NAL unit that never ends",
         [&](H264StreamDecoder& decoder, bool& reported) {
             // Opens a unit that the 40 mebibytes after it never close, as they hold no start
             // code.
             const uint8_t start[] = {0, 0, 0, 1, 0x06};
             decoder.feed(start, sizeof start);
             for (int i = 0; i < 40; ++i)
                 reported |= decoder.feed(mebibyte.data(), mebibyte.size()) == MediaError::DecodeFailed;
         }},
        {"units that never make a picture",
         [&](H264StreamDecoder& decoder, bool& reported) {
             // One refusal among the 40 feeds is enough; the |= keeps it when later feeds succeed.
             for (int i = 0; i < 40; ++i)
                 reported |= decoder.feed(seiUnits.data(), seiUnits.size()) == MediaError::DecodeFailed;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264StreamDecoder decoder(H264StreamDecoder::FrameHandler{});
        // Five real pictures first, so that the flood meets a decoder that already has its
        // parameter sets.
        const std::vector<uint8_t> first = concatenate({stream_.begin(), stream_.begin() + 5});
        decoder.feed(first.data(), first.size());
        bool reported = false;
        c.flood(decoder, reported);
        EXPECT_TRUE(reported);
        // Throws away the pictures from before the flood, so that what is collected below can only
        // come from the stream fed after it.
        decoder.takeFrames();
        for (const AccessUnit& unit : stream_)
            decoder.feedAccessUnit(unit.bytes.data(), unit.bytes.size(), unit.time);
        const Decoded d = collect(decoder.takeFrames());
        // The flood may cost pictures up to a key picture, so only the last one, 39, is required
        // and not all 40.
        ASSERT_FALSE(d.indices.empty());
        EXPECT_EQ(d.indices.back(), 39);
    }
}

}  // namespace
}  // namespace glimra::media

namespace glimra::media {
namespace {

// The fields of a sequence parameter set that lead up to its size and cropping, written by hand.
struct SpsFields {
    // With 66 the chroma format, separate planes and scaling lists are not written at all; they
    // need profile 100, 144 or 244.
    int profile = 66;
    int chromaFormat = 1;
    bool separatePlanes = false;
    // Each of the scaling lists present, with deltas that go to both ends of their range.
    bool scalingLists = false;
    int orderType = 0;
    // Picture order type 1: offsets at the ends of their range.
    int orderCycle = 0;
    // Counted in macroblocks of 16 pixels, less one: 119 stands for 120 * 16 = 1920. The 64-bit
    // type leaves room for codes up to 0xFFFFFFFE.
    std::uint64_t widthMinus1 = 0;
    std::uint64_t heightMinus1 = 0;
    // When false, the height counts field rows and doubles: 33 gives 34 * 16 * 2 = 1088.
    bool framesOnly = true;
    // In cropping units, not pixels. The unit depends on the chroma format and on framesOnly, as
    // the cases below work out.
    std::optional<std::array<std::uint64_t, 4>> crop;  // left, right, top, bottom
};

// Writes the fields in the order the standard sets. They carry no lengths or names, so one field
// too many or too few would shift the reading of all that follow, which is why the conditions here
// must match the reader's.
std::vector<uint8_t> writeSps(const SpsFields& f) {
    testing::NalBitWriter w;
    w.bits(8, static_cast<std::uint64_t>(f.profile));
    w.bits(16, 0x001F);  // constraint flags, level
    w.ue(0);
    if (f.profile == 100 || f.profile == 144 || f.profile == 244) {
        w.ue(static_cast<std::uint64_t>(f.chromaFormat));
        if (f.chromaFormat == 3)
            w.bit(f.separatePlanes);
        w.ue(0);
        w.ue(0);
        w.bit(0);
        w.bit(f.scalingLists);
        if (f.scalingLists) {
            // The first six lists have 16 entries and the rest 64; 4:4:4 has twelve lists in all,
            // the other formats eight.
            for (int i = 0; i < (f.chromaFormat == 3 ? 12 : 8); ++i) {
                w.bit(1);
                const int size = i < 6 ? 16 : 64;
                int last = 8;
                for (int j = 0; j < size; ++j) {
                    // Alternately the lowest and highest deltas; the last one of a list ends it early
                    // (next scale 0) for the odd lists.
                    int delta = j % 2 == 0 ? -128 : 127;
                    // From 8 the scale goes to 136, 7, 135, 6 and so on. Before j = 8 it is 4, so
                    // an odd list of 16 ends there with a delta of -4. The other lists reach 0 by
                    // themselves at j = 15, those of 64 entries too.
                    if (i % 2 == 1 && j == size / 2)
                        delta = -last;
                    w.se(delta);
                    const int next = (last + delta + 256) % 256;
                    // After a next scale of 0 the reader expects no more deltas for this list;
                    // writing on would put them where the next field belongs.
                    if (next == 0)
                        break;
                    last = next;
                }
            }
        }
    }
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(static_cast<std::uint64_t>(f.orderType));
    if (f.orderType == 0) {
        w.ue(0);
    } else if (f.orderType == 1) {
        w.bit(0);
        // The lowest value a signed code can hold: the largest unsigned code, 2^32 - 2, maps to
        // -(2^31 - 1).
        w.se(INT32_MIN + 1);
        w.se(INT32_MAX);
        w.ue(static_cast<std::uint64_t>(f.orderCycle));
        for (int i = 0; i < f.orderCycle; ++i)
            w.se(i % 2 == 0 ? INT32_MIN + 1 : INT32_MAX);
    }
    w.ue(1);
    w.bit(0);
    w.ue(f.widthMinus1);
    w.ue(f.heightMinus1);
    w.bit(f.framesOnly);
    if (!f.framesOnly)
        w.bit(0);
    w.bit(1);
    w.bit(f.crop.has_value());
    if (f.crop) {
        for (const std::uint64_t value : *f.crop)
            w.ue(value);
    }
    w.bit(0);  // no VUI
    return w.nal(0x67);
}

bool holdsEmulationPrevention(const std::vector<uint8_t>& nal) {
    // Adding 2 to i, rather than subtracting it from the unsigned size, keeps the loop from
    // running on arrays shorter than three bytes.
    for (std::size_t i = 0; i + 2 < nal.size(); ++i) {
        if (nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3)
            return true;
    }
    return false;
}

// Every field on the way to the size is read at its extremes; a set that ends early, holds a value
// out of its range or states an impossible size gives no size, and no length of what is read
// changes that: a set cut anywhere gives its size or none.
TEST(H264PictureSizeTest, EveryFieldOnTheWayToTheSizeIsReadWithinItsRange) {
    struct Case {
        const char* name;
        std::vector<uint8_t> nal;
        std::optional<H264PictureSize> size;
    };
    const auto size = [](int cw, int ch, int w, int h) {
        return std::optional<H264PictureSize>(H264PictureSize{{cw, ch}, {w, h}});
    };
    // Starts from the default 16x16 set and changes only the fields that a case names.
    const auto written = [](auto change) {
        SpsFields f;
        change(f);
        return writeSps(f);
    };
    const Case cases[] = {
        {"Baseline16", written([](SpsFields&) {}), size(16, 16, 16, 16)},
        {"Hd", written([](SpsFields& f) {
             f.widthMinus1 = 119;
             f.heightMinus1 = 67;
             // In 4:2:0 frames a cropping unit is two lines: 1088 - 4 * 2 = 1080.
             f.crop = {{0, 0, 0, 4}};
         }),
         size(1920, 1088, 1920, 1080)},
        {"HighWithEveryScalingList", written([](SpsFields& f) {
             f.profile = 100;
             f.scalingLists = true;
             f.widthMinus1 = 79;
             f.heightMinus1 = 44;
         }),
         size(1280, 720, 1280, 720)},
        {"FourFourFourScalingLists", written([](SpsFields& f) {
             f.profile = 244;
             f.chromaFormat = 3;
             f.scalingLists = true;
             f.widthMinus1 = 1;
             f.heightMinus1 = 1;
             // In 4:4:4 the unit is one pixel both ways: 32 - 1 - 2 = 29 wide and 32 - 3 - 4 = 25
             // high.
             f.crop = {{1, 2, 3, 4}};
         }),
         size(32, 32, 29, 25)},
        {"OldFourFourFour", written([](SpsFields& f) {
             f.profile = 144;
             f.chromaFormat = 3;
             f.widthMinus1 = 119;
             f.heightMinus1 = 67;
             f.crop = {{0, 0, 0, 8}};
         }),
         size(1920, 1088, 1920, 1080)},
        {"SeparatePlanesCropInPixels", written([](SpsFields& f) {
             f.profile = 244;
             f.chromaFormat = 3;
             f.separatePlanes = true;
             f.widthMinus1 = 1;
             f.heightMinus1 = 1;
             f.crop = {{1, 0, 0, 1}};
         }),
         size(32, 32, 31, 31)},
        {"MonochromeCropInPixels", written([](SpsFields& f) {
             f.profile = 100;
             f.chromaFormat = 0;
             f.widthMinus1 = 1;
             f.heightMinus1 = 1;
             f.crop = {{0, 3, 0, 3}};
         }),
         size(32, 32, 29, 29)},
        {"FieldsCountTwice", written([](SpsFields& f) {
             f.framesOnly = false;
             f.widthMinus1 = 119;
             f.heightMinus1 = 33;
             // For 4:2:0 fields the vertical unit is four lines, so 2 units take 8 off 1088.
             f.crop = {{0, 0, 0, 2}};
         }),
         size(1920, 1088, 1920, 1080)},
        {"LongestOrderCycle", written([](SpsFields& f) {
             f.orderType = 1;
             // The longest cycle the standard allows; OrderCycleTooLong goes one past it and must
             // give no size.
             f.orderCycle = 255;
             f.widthMinus1 = 239;
             f.heightMinus1 = 134;
         }),
         size(3840, 2160, 3840, 2160)},
        {"WidestThatIsASize", written([](SpsFields& f) { f.widthMinus1 = 8191; }), size(131072, 16, 131072, 16)},
        {"Forged16240", written([](SpsFields& f) {
             f.widthMinus1 = 1014;
             f.heightMinus1 = 1014;
         }),
         size(16240, 16240, 16240, 16240)},
        {"TooWide", written([](SpsFields& f) { f.widthMinus1 = 8192; }), std::nullopt},
        {"LargestCode", written([](SpsFields& f) { f.widthMinus1 = 0xFFFFFFFEu; }), std::nullopt},
        {"CodeOfThirtyTwoZeros",
         [] {
             testing::NalBitWriter w;
             w.bits(24, 0x42001F);
             w.ue(0);
             w.ue(0);
             w.ue(0);
             w.ue(0);
             w.ue(1);
             w.bit(0);
             // The longest valid code has 31 leading zeros. This one, in the place of the width,
             // has 32 and must be refused rather than wrapped round.
             w.ueWithZeros(32, 0);
             w.ue(0);
             w.bits(3, 0b110);
             return w.nal(0x67);
         }(),
         std::nullopt},
        {"CropsEverything", written([](SpsFields& f) {
             // Four units on both sides are 8 + 8 = 16 pixels, the full width, which leaves no
             // picture.
             f.crop = {{4, 4, 0, 0}};
         }),
         std::nullopt},
        {"CropOfTheLargestCode", written([](SpsFields& f) {
             // These values would wrap round if they were doubled or added in 32 bits and could
             // then pass for a small crop.
             f.crop = {{0, 0, 0xFFFFFFFEu, 0xFFFFFFFEu}};
         }),
         std::nullopt},
        {"ChromaFormatFour", written([](SpsFields& f) {
             f.profile = 100;
             f.chromaFormat = 4;
         }),
         std::nullopt},
        {"OrderTypeThree", written([](SpsFields& f) { f.orderType = 3; }), std::nullopt},
        {"OrderCycleTooLong", written([](SpsFields& f) {
             f.orderType = 1;
             f.orderCycle = 256;
         }),
         std::nullopt},
        {"NotASequenceSet",
         [] {
             auto nal = writeSps({});
             // Type 8, a picture parameter set, over an otherwise good body: the header alone must
             // rule it out.
             nal[0] = 0x68;
             return nal;
         }(),
         std::nullopt},
        {"Zeros", std::vector<uint8_t>(100'000, 0), std::nullopt},
        {"Empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readH264PictureSize(c.nal);
        ASSERT_EQ(read.has_value(), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(read->coded, c.size->coded);
            EXPECT_EQ(read->shown, c.size->shown);
        }
        // Tries the set cut at each length short of the whole. The cap of 5000 bounds the work for
        // the case of 100,000 zeros.
        for (std::size_t length = 0; length < c.nal.size() && length < 5000; ++length) {
            const auto cut = readH264PictureSize(std::span(c.nal).first(length));
            if (cut) {
                // A cut set may give a size once its size fields are complete, but only the one
                // the whole set gives; a refused set must not turn valid by being cut.
                ASSERT_TRUE(c.size) << length;
                ASSERT_EQ(cut->shown, c.size->shown) << length;
            }
        }
    }
    // The long codes of the extremes put emulation prevention bytes in; they were read around.
    EXPECT_TRUE(holdsEmulationPrevention(writeSps({.orderType = 1, .orderCycle = 255})));
}

// A key picture whose parameter set states a size beyond the limit is dropped before any decoder is
// made for it; the stream decodes again from the next key picture within the limit.
TEST(H264StreamDecoderSizeLimitTest, ASizeBeyondTheLimitIsDroppedBeforeADecoderSeesIt) {
    const std::vector<AccessUnit> small = testing::encodeAnnexBStream(16, 16, 1);
    const std::vector<AccessUnit> stream = testing::encodeAnnexBStream(160, 120, 2);
    ASSERT_EQ(small.size(), 1u);
    // The picture stays a real 16x16 one; only the size stated in its parameter set is changed.
    const std::vector<uint8_t> forged = testing::withStatedSize(small[0].bytes, 16240, 16240);
    std::vector<graphics::Frame> frames;
    H264StreamDecoder decoder([&](graphics::Frame f) { frames.push_back(std::move(f)); },
                              {.sizeLimit = {.maxSide = 3840, .maxArea = 3840 * 2160}});
    EXPECT_EQ(decoder.feedAccessUnit(forged.data(), forged.size(), MediaTime::invalid()), MediaError::DecodeFailed);
    EXPECT_EQ(decoder.sizesRefused(), 1);
    EXPECT_EQ(decoder.lastSizeRefused(), (PixelSize{16240, 16240}));
    // Zero starts show that the refusal came from reading the set, before a decoder was made.
    EXPECT_EQ(decoder.decoderStarts(), 0);
    for (const AccessUnit& unit : stream)
        EXPECT_EQ(decoder.feedAccessUnit(unit.bytes.data(), unit.bytes.size(), unit.time), MediaError::None);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ((PixelSize{frames[0].width(), frames[0].height()}), (PixelSize{160, 120}));

    // The rewritten set reads as stated, and the same picture at its own size passes.
    const std::vector<uint8_t> restated = testing::withStatedSize(small[0].bytes, 16, 16);
    // The control: the set is rewritten by the same helper, but with its true size. That it
    // decodes shows that the stated size, not the rewriting, caused the refusal above.
    H264StreamDecoder same({}, {.sizeLimit = {.maxSide = 3840, .maxArea = 3840 * 2160}});
    EXPECT_EQ(same.feedAccessUnit(restated.data(), restated.size(), MediaTime::invalid()), MediaError::None);
    EXPECT_EQ(same.framesDecoded(), 1);
    EXPECT_EQ(same.sizesRefused(), 0);
}

}  // namespace
}  // namespace glimra::media
