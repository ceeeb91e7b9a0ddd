#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_link_frame.h"

namespace glimra::remote_camera {
namespace {

using Bytes = std::vector<std::byte>;

Bytes bytesOf(std::string_view text) {
    const auto span = std::as_bytes(std::span(text));
    return Bytes(span.begin(), span.end());
}

Bytes header(std::uint32_t type, std::uint32_t length) {
    Bytes frame = encodeFrame(type, {});
    frame[4] = static_cast<std::byte>(length >> 24);
    frame[5] = static_cast<std::byte>(length >> 16);
    frame[6] = static_cast<std::byte>(length >> 8);
    frame[7] = static_cast<std::byte>(length);
    return frame;
}

Bytes frame(std::uint32_t type, std::string_view payload) {
    return encodeFrame(type, bytesOf(payload));
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Cuts bytes at the given offsets into consecutive reads.
std::vector<Bytes> cut(const Bytes& bytes, std::vector<std::size_t> offsets) {
    std::vector<Bytes> reads;
    std::size_t from = 0;
    offsets.push_back(bytes.size());
    for (const std::size_t to : offsets) {
        reads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(to));
        from = to;
    }
    return reads;
}

struct Handed {
    std::uint32_t type;
    std::string payload;
    bool operator==(const Handed&) const = default;
    friend void PrintTo(const Handed& h, std::ostream* out) { *out << h.type << ":" << h.payload; }
};

struct FramingCase {
    const char* name;
    std::vector<Bytes> reads;
    // Frames handed out in total after each read.
    std::vector<std::size_t> countAfterRead;
    std::vector<Handed> frames;
};

std::vector<FramingCase> framingCases() {
    const Bytes two = join({frame(3, "{\"a\":1}"), frame(1, "abcd")});
    const Bytes one = frame(5, "0123456789");
    // A type-2 frame whose payload looks like a whole frame of its own: skipped whole, never parsed.
    const Bytes inner = frame(3, "{}");
    const std::string innerText(reinterpret_cast<const char*>(inner.data()), inner.size());
    return {
        {"TwoFramesInOneRead", {two}, {2}, {{3, "{\"a\":1}"}, {1, "abcd"}}},
        {"OneFrameOverThreeReads", cut(one, {3, 12}), {0, 0, 1}, {{5, "0123456789"}}},
        {"EmptyPayload", {frame(3, "")}, {1}, {{3, ""}}},
        {"SevenBytesWaitForMore", cut(frame(4, "x"), {7}), {0, 1}, {{4, "x"}}},
        {"TypesTwoAndFourAreFramesSkippedWhole",
         {join({frame(2, innerText), frame(4, "zz")})},
         {2},
         {{2, innerText}, {4, "zz"}}},
        {"TypeZeroIsGarbage", {join({header(0, 0), frame(3, "ok")})}, {1}, {{3, "ok"}}},
        {"TypeSixIsGarbage", {join({header(6, 0), frame(3, "ok")})}, {1}, {{3, "ok"}}},
        {"TenMillionIsGarbage", {join({header(1, 10'000'000), frame(3, "ok")})}, {1}, {{3, "ok"}}},
        {"TopBitLengthIsGarbage", {join({header(1, 0x80000000u), frame(3, "ok")})}, {1}, {{3, "ok"}}},
        {"GarbageInFrontIsSkippedByteByByte", {join({bytesOf("hello there"), frame(3, "ok")})}, {1}, {{3, "ok"}}},
    };
}

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, HandsOutWholeFramesInOrder) {
    // Appended then processed, or fed (whole frames straight from the read): the same frames.
    for (const bool fed : {false, true}) {
        SCOPED_TRACE(fed ? "fed" : "appended");
        FrameReassembler reassembler;
        std::vector<Handed> handed;
        const FramingCase& c = GetParam();
        ASSERT_EQ(c.reads.size(), c.countAfterRead.size());
        const auto onFrame = [&](std::uint32_t type, std::span<const std::byte> payload) {
            handed.push_back({type, std::string(reinterpret_cast<const char*>(payload.data()), payload.size())});
            // The frame as sent lies around the payload.
            const auto whole = wholeFrameOf(payload);
            EXPECT_EQ(Bytes(whole.begin(), whole.end()), encodeFrame(type, payload));
        };
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            if (fed) {
                reassembler.feed(c.reads[i], onFrame);
            } else {
                reassembler.append(c.reads[i]);
                reassembler.process(onFrame);
            }
            EXPECT_EQ(handed.size(), c.countAfterRead[i]) << "after read " << i;
        }
        EXPECT_EQ(handed, c.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(CameraLinkFrame, FramingTest, ::testing::ValuesIn(framingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraLinkFrame, TheLargestPayloadWaitsForItsLastByte) {
    FrameReassembler reassembler;
    int handed = 0;
    std::size_t size = 0;
    const auto onFrame = [&](std::uint32_t, std::span<const std::byte> payload) {
        ++handed;
        size = payload.size();
    };
    reassembler.append(header(1, kMaxFramePayload));
    reassembler.append(Bytes(kMaxFramePayload - 1, std::byte{7}));
    reassembler.process(onFrame);
    EXPECT_EQ(handed, 0);
    reassembler.append(Bytes(1, std::byte{7}));
    reassembler.process(onFrame);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(size, kMaxFramePayload);
    EXPECT_EQ(reassembler.bufferedBytes(), 0u);
}

TEST(CameraLinkFrame, ALargeFrameIsHeldInOneBufferThatIsLetGoOnceHandedOut) {
    FrameReassembler reassembler;
    std::vector<std::size_t> sizes;
    const auto onFrame = [&](std::uint32_t, std::span<const std::byte> payload) { sizes.push_back(payload.size()); };
    // Whole frames fed in one piece are never copied in.
    const Bytes small = frame(3, "{}");
    reassembler.feed(join({small, small}), onFrame);
    EXPECT_EQ(reassembler.capacity(), 0u);

    // The largest frame arrives in receive chunks, the next frame's start behind it.
    const Bytes large = join({header(1, kMaxFramePayload), Bytes(kMaxFramePayload, std::byte{7}), small, header(3, 5)});
    std::size_t mostCapacity = 0;
    for (std::size_t at = 0; at < large.size(); at += kReceiveChunkSize) {
        const std::size_t end = std::min(large.size(), at + kReceiveChunkSize);
        reassembler.feed(std::span(large).subspan(at, end - at), onFrame);
        mostCapacity = std::max(mostCapacity, reassembler.capacity());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, kMaxFramePayload, 2}));
    // Room for the frame, made once: never twice the frame as a growing buffer would.
    EXPECT_EQ(mostCapacity, kFrameHeaderSize + kMaxFramePayload);
    EXPECT_EQ(reassembler.bufferedBytes(), 8u);
    EXPECT_LE(reassembler.capacity(), 4 * kReceiveChunkSize);
}

TEST(CameraLinkFrame, ATakenFrameLeavesTheBufferWithoutACopyWhenItIsAtItsFront) {
    const Bytes small = frame(3, "{}");
    // Over three receive chunks.
    constexpr std::uint32_t kLarge = 3 * kReceiveChunkSize + 123;
    Bytes largePayload(kLarge, std::byte{7});
    largePayload[kLarge - 1] = std::byte{9};
    const Bytes large = join({header(1, kLarge), largePayload});
    struct Taken {
        Bytes bytes;
        bool moved;  // the frame's own memory, not a copy
    };
    const auto takeAll = [](FrameReassembler& reassembler, std::vector<Taken>& taken) {
        return [&](std::uint32_t, std::span<const std::byte> payload) {
            const std::byte* at = wholeFrameOf(payload).data();
            Bytes bytes = reassembler.takeFrame(payload);
            const bool moved = bytes.data() == at;
            taken.push_back({std::move(bytes), moved});
        };
    };

    // The large frame arrives in receive chunks with a small frame and the next header behind it.
    FrameReassembler chunked;
    std::vector<Taken> fromChunks;
    const Bytes stream = join({large, small, header(3, 5)});
    for (std::size_t at = 0; at < stream.size(); at += kReceiveChunkSize) {
        const std::size_t end = std::min(stream.size(), at + kReceiveChunkSize);
        chunked.feed(std::span(stream).subspan(at, end - at), takeAll(chunked, fromChunks));
    }
    ASSERT_EQ(fromChunks.size(), 2u);
    EXPECT_TRUE(fromChunks[0].moved);
    EXPECT_EQ(fromChunks[0].bytes.capacity(), large.size());
    EXPECT_EQ(fromChunks[0].bytes, large);
    EXPECT_EQ(fromChunks[1].bytes, small);
    EXPECT_EQ(chunked.bufferedBytes(), 8u);
    chunked.feed(Bytes{std::byte{'{'}, std::byte{'"'}, std::byte{'a'}, std::byte{'"'}, std::byte{'}'}},
                 takeAll(chunked, fromChunks));
    ASSERT_EQ(fromChunks.size(), 3u);
    EXPECT_EQ(fromChunks[2].bytes, frame(3, "{\"a\"}"));

    // Frames handed out from the caller's bytes, or from behind another one, are copied.
    FrameReassembler whole;
    std::vector<Taken> fromWhole;
    whole.feed(join({small, large}), takeAll(whole, fromWhole));
    FrameReassembler behind;
    behind.append(join({small, large}));
    std::vector<Taken> fromBehind;
    behind.process([&](std::uint32_t type, std::span<const std::byte> payload) {
        if (type == 1)
            takeAll(behind, fromBehind)(type, payload);
    });
    for (const auto* taken : {&fromWhole, &fromBehind}) {
        ASSERT_FALSE(taken->empty());
        EXPECT_FALSE(taken->back().moved);
        EXPECT_EQ(taken->back().bytes, large);
    }
    EXPECT_EQ(behind.bufferedBytes(), 0u);
}

TEST(CameraLinkFrame, ATakenFrameHoldsNoMoreThanTheFrameNeeds) {
    // Frames of 3 MiB, then 200 KiB, then 3 MiB again, each with the next one's start in the read that
    // ends it, as a phone's stream arrives in reads of 64 KiB; the first is only looked at, so its
    // buffer stays for the next frames.
    const Bytes first = join({header(1, 3 << 20), Bytes(3 << 20, std::byte{1})});
    const Bytes middle = join({header(1, 200 << 10), Bytes(200 << 10, std::byte{2})});
    const Bytes last = join({header(1, 3 << 20), Bytes(3 << 20, std::byte{3})});
    const Bytes stream = join({first, middle, last, frame(3, "{}")});
    FrameReassembler reassembler;
    std::vector<Bytes> taken;
    const auto onFrame = [&](std::uint32_t type, std::span<const std::byte> payload) {
        if (type == 1 && payload.front() != std::byte{1})
            taken.push_back(reassembler.takeFrame(payload));
    };
    for (std::size_t at = 0; at < stream.size(); at += 64 << 10)
        reassembler.feed(std::span(stream).subspan(at, std::min<std::size_t>(64 << 10, stream.size() - at)), onFrame);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], middle);
    EXPECT_EQ(taken[1], last);
    for (const Bytes& bytes : taken)
        EXPECT_LE(bytes.capacity(), bytes.size() + bytes.size() / 16);
    EXPECT_EQ(reassembler.bufferedBytes(), 0u);
}

TEST(CameraLinkFrame, TheConsumedPrefixIsDroppedOnlyPastHalfTheBuffer) {
    FrameReassembler reassembler;
    // A 100-byte frame followed by 7 bytes of the next header: the 108 consumed bytes are more than
    // half of 115, so they go.
    reassembler.append(join({frame(3, std::string(100, 'a')), Bytes(7, std::byte{0})}));
    reassembler.process([](std::uint32_t, std::span<const std::byte>) {});
    EXPECT_EQ(reassembler.readOffset(), 0u);
    EXPECT_EQ(reassembler.bufferedBytes(), 7u);

    // A small frame in front of a large partial one stays in the buffer until the large one is done.
    FrameReassembler second;
    second.append(join({frame(3, "x"), header(5, 1000), Bytes(500, std::byte{1})}));
    second.process([](std::uint32_t, std::span<const std::byte>) {});
    EXPECT_EQ(second.readOffset(), 9u);
    EXPECT_EQ(second.bufferedBytes(), 9u + 8u + 500u);
}

TEST(CameraLinkFrame, EncodesTheHeaderBigEndian) {
    const Bytes encoded = encodeFrame(CameraLinkFrameType::message, bytesOf("{}"));
    const Bytes expected = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{3},   std::byte{0},
                            std::byte{0}, std::byte{0}, std::byte{2}, std::byte{'{'}, std::byte{'}'}};
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(encodeFrame(1, Bytes(0x010203, std::byte{0}))[5], std::byte{0x01});
}

}  // namespace
}  // namespace glimra::remote_camera
