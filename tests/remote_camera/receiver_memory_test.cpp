// How many frame-sized buffers the phone link holds while a phone sends the largest frames the
// link allows. Every allocation of this program goes through the counting operator new below, so
// this test has a program of its own.

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/remote_camera_source.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

namespace {

// An allocation at least this large is a frame buffer: far more than a read chunk or a small frame.
constexpr std::size_t kFrameBufferBytes = 4u << 20;

std::atomic<int> liveFrameBuffers{0};
std::atomic<int> mostFrameBuffers{0};
// The phone's own thread builds its frames; those buffers are not the computer's.
thread_local bool notCounted = false;

struct alignas(16) Header {
    bool counted = false;
};

void* allocate(std::size_t size) {
    void* block = std::malloc(sizeof(Header) + size);
    if (!block)
        throw std::bad_alloc();
    auto* header = new (block) Header{size >= kFrameBufferBytes && !notCounted};
    if (header->counted) {
        const int now = ++liveFrameBuffers;
        int most = mostFrameBuffers.load();
        while (now > most && !mostFrameBuffers.compare_exchange_weak(most, now)) {
        }
    }
    return header + 1;
}

void release(void* pointer) noexcept {
    if (!pointer)
        return;
    Header* header = static_cast<Header*>(pointer) - 1;
    if (header->counted)
        --liveFrameBuffers;
    std::free(header);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}

namespace glimra::remote_camera {
namespace {

using testing::TestPhonePeer;

class ReceiverMemoryTest : public testing::DiscoveryHarness {};

TEST_F(ReceiverMemoryTest, TheLargestFramesAreHeldOnceBeingReadAndOnceWaitingAndLetGoWhenThePhoneLeaves) {
    ReceiverOptions options;
    const auto folder = testing::makeTempFolder("memory");
    options.temporaryFolder = folder;
    options.backupsFolder = folder / "Backups";
    auto source =
        RemoteCameraSource::make(dispatcher_, CameraStreamReceiver::make(dispatcher_, options), makeDiscovery());
    source->start();
    ASSERT_TRUE(pump([&] { return source->peerDiscovery().isAdvertising().value(); }));
    TestPhonePeer phone;
    ASSERT_FALSE(phone.connect(*source->peerDiscovery().port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return source->isActive().value(); }));
    ASSERT_EQ(liveFrameBuffers.load(), 0);
    mostFrameBuffers = 0;

    // Pictures at the largest size a frame may announce: a slice the decoder reads and skips.
    auto sending = std::async(std::launch::async, [&] {
        notCounted = true;
        std::vector<std::byte> slice(kMaxFramePayload, std::byte{0x5A});
        slice[3] = std::byte{1};
        slice[0] = slice[1] = slice[2] = std::byte{0};
        slice[4] = std::byte{0x41};
        for (int i = 0; i < 4; ++i) {
            if (phone.sendFrame(1, slice))
                return false;
        }
        return true;
    });
    ASSERT_TRUE(pump([&] { return sending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(sending.get());
    // A picture size said last: once it shows, every large frame has been through.
    ASSERT_FALSE(phone.sendJson(toJson(CameraInfoMessage{640, 360, 30, "landscape"})));
    ASSERT_TRUE(pump([&] { return source->receiver().frameSize().value() == FrameSize{640, 360}; }));

    // The frame being read and the one handed to the decode queue; the decoder reads it in place.
    RecordProperty("most_frame_buffers", mostFrameBuffers.load());
    EXPECT_LE(mostFrameBuffers.load(), 2);
    EXPECT_GE(mostFrameBuffers.load(), 1);

    // A picture at the limit that decodes (a key frame behind a large SEI unit): the decoder holds
    // that much while the phone streams, and lets go of it once the phone has gone.
    auto sendingPicture = std::async(std::launch::async, [&] {
        notCounted = true;
        const auto key = testing::encodeAnnexBStream(160, 120, 1, 30, 1).at(0).bytes;
        std::vector<std::byte> picture(kMaxFramePayload - key.size(), std::byte{0x5A});
        picture[0] = picture[1] = picture[2] = std::byte{0};
        picture[3] = std::byte{1};
        picture[4] = std::byte{6};
        const auto keyBytes = std::as_bytes(std::span(key));
        picture.insert(picture.end(), keyBytes.begin(), keyBytes.end());
        return !phone.sendFrame(1, picture);
    });
    ASSERT_TRUE(pump([&] { return sendingPicture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(sendingPicture.get());
    ASSERT_TRUE(pump([&] { return static_cast<bool>(source->latestDecodedFrame()); }));
    phone.close();
    ASSERT_TRUE(pump([&] { return !source->isActive().value(); }));
    EXPECT_TRUE(pump([&] { return liveFrameBuffers.load() == 0; })) << liveFrameBuffers.load();
    source->stopRemoteCamera();
    dispatcher_.drain();
}

}  // namespace
}  // namespace glimra::remote_camera
