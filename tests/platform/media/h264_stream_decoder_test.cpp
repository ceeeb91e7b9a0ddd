#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/media/h264_stream_decoder.h"
#include "tests/support/media_fixtures.h"

namespace glimra::media {
namespace {

using testing::AccessUnit;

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

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

std::vector<uint8_t> concatenate(const std::vector<AccessUnit>& units) {
    std::vector<uint8_t> bytes;
    for (const AccessUnit& u : units)
        bytes.insert(bytes.end(), u.bytes.begin(), u.bytes.end());
    return bytes;
}

class H264StreamDecoderTest : public ::testing::Test {
protected:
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
        std::mt19937 random(42);
        size_t pos = 0;
        while (pos < bytes.size()) {
            const size_t n = std::min(bytes.size() - pos, 1 + random() % maxChunk);
            ASSERT_EQ(decoder.feed(bytes.data() + pos, n), MediaError::None) << "chunks up to " << maxChunk;
            pos += n;
        }
        EXPECT_EQ(decoder.flush(), MediaError::None);
        EXPECT_EQ(collect(decoder.takeFrames()).indices, range(0, 40)) << "chunks up to " << maxChunk;
    }
}

TEST_F(H264StreamDecoderTest, ChunkTimesFollowTheUnitsThatStartInThem) {
    H264StreamDecoder decoder;
    // Each unit arrives in two pieces: the time comes with the piece that holds its start code.
    for (const AccessUnit& unit : stream_) {
        const size_t half = unit.bytes.size() / 2;
        ASSERT_EQ(decoder.feed(unit.bytes.data(), half, unit.time), MediaError::None);
        ASSERT_EQ(decoder.feed(unit.bytes.data() + half, unit.bytes.size() - half), MediaError::None);
    }
    decoder.flush();
    const Decoded d = collect(decoder.takeFrames());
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
    EXPECT_EQ(decoder.nalUnitsSkipped(), 12);
    for (size_t i = 15; i < stream_.size(); ++i) {
        ASSERT_EQ(decoder.feedAccessUnit(stream_[i].bytes.data(), stream_[i].bytes.size(), stream_[i].time),
                  MediaError::None);
    }
    EXPECT_EQ(collect(decoder.takeFrames()).indices, range(15, 40));
}

TEST_F(H264StreamDecoderTest, NewParameterSetsRestartTheDecoder) {
    // The sender changes resolution: the second stream's parameter sets differ.
    const auto smaller = testing::encodeAnnexBStream(96, 64, 10, 30, 15, 40);
    H264StreamDecoder decoder;
    std::vector<uint8_t> bytes = concatenate(stream_);
    const std::vector<uint8_t> more = concatenate(smaller);
    bytes.insert(bytes.end(), more.begin(), more.end());
    for (size_t pos = 0; pos < bytes.size(); pos += 1000) {
        ASSERT_EQ(decoder.feed(bytes.data() + pos, std::min<size_t>(1000, bytes.size() - pos)), MediaError::None);
    }
    decoder.flush();
    const Decoded d = collect(decoder.takeFrames());
    EXPECT_EQ(d.indices, range(0, 50));
    ASSERT_EQ(d.sizes.size(), 50u);
    EXPECT_EQ(d.sizes[39], (PixelSize{160, 120}));
    EXPECT_EQ(d.sizes[40], (PixelSize{96, 64}));
    // Repeats of the same sets before every IDR picture (three in the first stream) restart nothing.
    EXPECT_EQ(decoder.decoderStarts(), 2);
}

TEST_F(H264StreamDecoderTest, ScalesAndSurvivesGarbage) {
    H264DecoderOptions options;
    options.outputSize = {80, 60};
    H264StreamDecoder decoder({}, options);
    std::mt19937 random(7);
    std::vector<uint8_t> noise(5000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    // Noise with start codes in it, then a good stream.
    noise[100] = 0, noise[101] = 0, noise[102] = 1, noise[103] = 0x67;
    noise[2000] = 0, noise[2001] = 0, noise[2002] = 1, noise[2003] = 0x65;
    decoder.feed(noise.data(), noise.size());
    decoder.flush();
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
             const uint8_t start[] = {0, 0, 0, 1, 0x06};
             decoder.feed(start, sizeof start);
             for (int i = 0; i < 40; ++i)
                 reported |= decoder.feed(mebibyte.data(), mebibyte.size()) == MediaError::DecodeFailed;
         }},
        {"units that never make a picture",
         [&](H264StreamDecoder& decoder, bool& reported) {
             for (int i = 0; i < 40; ++i)
                 reported |= decoder.feed(seiUnits.data(), seiUnits.size()) == MediaError::DecodeFailed;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264StreamDecoder decoder(H264StreamDecoder::FrameHandler{});
        const std::vector<uint8_t> first = concatenate({stream_.begin(), stream_.begin() + 5});
        decoder.feed(first.data(), first.size());
        bool reported = false;
        c.flood(decoder, reported);
        EXPECT_TRUE(reported);
        decoder.takeFrames();
        for (const AccessUnit& unit : stream_)
            decoder.feedAccessUnit(unit.bytes.data(), unit.bytes.size(), unit.time);
        const Decoded d = collect(decoder.takeFrames());
        ASSERT_FALSE(d.indices.empty());
        EXPECT_EQ(d.indices.back(), 39);
    }
}

}  // namespace
}  // namespace glimra::media
