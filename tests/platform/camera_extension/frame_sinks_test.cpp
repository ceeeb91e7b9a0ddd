/*
 * Checks the places a camera frame can end up: memory, a raw file or pipe, and a loopback video
 * device. Frames of one colour go in, and the tests look at the bytes, counts and log lines that
 * come out. Failing outputs matter as much as working ones: a sink must survive them and log once
 * rather than for each frame. The loopback sink is mostly driven through a fake device whose
 * record stays with the test.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/camera_extension/loopback_device_lookup.h"
#include "platform/camera_extension/loopback_frame_sink.h"
#include "platform/camera_extension/memory_frame_sink.h"
#include "platform/camera_extension/raw_file_frame_sink.h"
#include "platform/foundation/log.h"
#include "tests/support/test_environment.h"

namespace glimra::camera_extension {
namespace {

using namespace std::chrono_literals;

// Gives frame number index a time of index/30 s and a matching host time in whole nanoseconds:
// index 4 gives 4 * 33,333,333 = 133,333,332.
SentFrame solidFrame(int width, int height, uint32_t argb, int64_t index = 0) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    frame.fill(argb);
    return {frame, MediaTime{index, 30}, static_cast<uint64_t>(index) * 33'333'333};
}

TEST(MemoryFrameSinkTest, RecordsEveryFrameKeepsTheLastFewAndWakesWaiters) {
    // The limit of two applies to the kept pictures, not to the records: five sends leave five
    // records but only the pictures of frames 3 and 4.
    MemoryFrameSink sink(2);
    std::thread sender([&] {
        for (int i = 0; i < 5; ++i)
            sink.send(solidFrame(4, 2, 0xFF000000u + i, i));
    });
    // The sends come from another thread, so this wait has to be woken by them; ten seconds is
    // only the upper bound.
    EXPECT_TRUE(sink.waitForCount(5, 10s));
    sender.join();
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4].presentationTime, (MediaTime{4, 30}));
    EXPECT_EQ(records[4].hostTimeNs, 133'333'332u);
    const auto kept = sink.keptFrames();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].frame.pixel(0, 0), 0xFF000003u);
    EXPECT_EQ(kept[1].frame.pixel(0, 0), 0xFF000004u);
    // No sixth frame comes, so the wait must end with false at its timeout.
    EXPECT_FALSE(sink.waitForCount(6, 1ms));
}

// Rows go out without the frame's row padding; frames past the limit are dropped.
TEST(RawFileFrameSinkTest, WritesPackedRowsUpToTheFrameLimit) {
    const auto path = testing::makeTempFolder("raw") / "frames.bgra";
    auto sink = RawFileFrameSink::open(path, 2);
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    for (uint32_t colour : {0xFF010203u, 0xFF040506u, 0xFF070809u})
        (*sink)->send(solidFrame(10, 3, colour));
    EXPECT_EQ((*sink)->framesWritten(), 2u);
    // The sink is destroyed before the file is read back, so the size check sees the finished
    // file.
    sink.value().reset();

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two frames of 10 x 3 pixels with 4 bytes each make 240 bytes; row padding or the third frame
    // would make it more.
    ASSERT_EQ(bytes.size(), 2u * 10 * 3 * 4);
    // Pixels are stored as blue, green, red, alpha: 0xFF010203 starts with 0x03 and has 0xFF at
    // byte 3. The second frame starts at byte 120 with its own blue, 0x06.
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[10 * 3 * 4], 0x06);

    // Opening does not create missing folders, and the error message includes the path.
    const auto refused = RawFileFrameSink::open(path.parent_path() / "missing" / "frames.bgra");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("missing"), std::string::npos);
}

// A named pipe whose reader leaves: the sink says so once and stops, without taking the process down.
TEST(RawFileFrameSinkTest, APipeWhoseReaderLeavesStopsTheSink) {
    // By default, writing to a pipe without a reader raises SIGPIPE and ends the process. When it
    // is ignored, the write fails with an error the sink can handle.
    std::signal(SIGPIPE, SIG_IGN);  // as the program does
    const auto pipe = testing::makeTempFolder("pipe") / "frames";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The reader needs its own thread because opening a named pipe blocks until the other end is
    // opened too.
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        std::vector<char> frame(8 * 2 * 4);
        // One frame, which may arrive in pieces (a pipe hands over what has been written so far).
        size_t got = 0;
        // n starts at 1 only to let the first read happen. If 40 of the 64 bytes arrive first, the
        // next read asks for the other 24. End of file or an error stops the loop, and the max
        // keeps a -1 from being added to got.
        for (ssize_t n = 1; got < frame.size() && n > 0; got += static_cast<size_t>(std::max<ssize_t>(n, 0)))
            n = ::read(fd, frame.data() + got, frame.size() - got);
        EXPECT_EQ(got, frame.size());
        ::close(fd);
    });
    auto sink = RawFileFrameSink::open(pipe);  // waits for the reader
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    std::vector<std::string> lines;
    const LogWriter previous = setLogWriter([&](LogStream, std::string_view line) { lines.emplace_back(line); });
    (*sink)->send(solidFrame(8, 2, 0xFF112233));
    // Joining makes sure the read end is closed before the next sends. The first of the three then
    // fails and is logged, and the other two must stay silent.
    reader.join();
    for (int i = 0; i < 3; ++i)
        (*sink)->send(solidFrame(8, 2, 0xFF112233));
    // Put back before the ASSERT below, which may return early, because the test's writer refers
    // to the local lines.
    setLogWriter(previous);
    EXPECT_EQ((*sink)->framesWritten(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Camera frame file stopped"), std::string::npos);
}

// The stand-in for a loopback node: remembers how it was set up and what was written.
class FakeOutputDevice final : public VideoOutputDevice {
public:
    // Kept outside the device because the sink takes ownership of the device; the test reads the
    // results and switches failures on and off through it. It must outlive the sink, so the tests
    // declare it first.
    struct Record {
        int width = 0, height = 0, bytesPerLine = 0, numerator = 0, denominator = 0;
        std::vector<std::vector<uint8_t>> pictures;
        bool refuseFormat = false;
        bool failWrites = false;
    };
    explicit FakeOutputDevice(Record& record) : record_(record) {}

    Status setFormat(int width, int height, int bytesPerLine) override {
        if (record_.refuseFormat)
            return Error{"format refused", {}};
        record_.width = width;
        record_.height = height;
        record_.bytesPerLine = bytesPerLine;
        return {};
    }
    Status setFrameInterval(int numerator, int denominator) override {
        record_.numerator = numerator;
        record_.denominator = denominator;
        return {};
    }
    Status writeFrame(std::span<const uint8_t> picture) override {
        if (record_.failWrites)
            return Error{"device gone", {}};
        // The span is only a view of the caller's memory, so the bytes are copied to be checked
        // later.
        record_.pictures.emplace_back(picture.begin(), picture.end());
        return {};
    }

private:
    Record& record_;
};

TEST(LoopbackFrameSinkTest, SetsUpTheDeviceAndWritesYuyvPictures) {
    FakeOutputDevice::Record device;
    auto sink = LoopbackFrameSink::create(std::make_unique<FakeOutputDevice>(device), 1920, 1080);
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    EXPECT_EQ(device.width, 1920);
    EXPECT_EQ(device.height, 1080);
    // YUYV stores two pixels in four bytes, so a row takes 1920 * 2 = 3840 bytes.
    EXPECT_EQ(device.bytesPerLine, 3840);
    EXPECT_EQ(device.numerator, 1);
    EXPECT_EQ(device.denominator, 30);

    (*sink)->send(solidFrame(1920, 1080, 0xFFFFFFFF));
    (*sink)->send(solidFrame(1920, 1080, 0xFF000000));
    (*sink)->send(solidFrame(1280, 720, 0xFF000000));  // not the device's size: dropped
    ASSERT_EQ(device.pictures.size(), 2u);
    EXPECT_EQ((*sink)->framesWritten(), 2u);
    struct Expected {
        int picture;
        uint8_t luma;
    };
    // White and black in video range have luma 235 and 16, not 255 and 0, and grey tones have both
    // chroma values at 128. A tolerance of 1 allows for rounding.
    for (const Expected e : {Expected{0, 235}, Expected{1, 16}}) {
        const auto& yuyv = device.pictures[static_cast<size_t>(e.picture)];
        ASSERT_EQ(yuyv.size(), 1920u * 1080 * 2);
        // The first group, the start of row 540 (2,073,600 / 3840) and the last group. All are
        // multiples of four, so each begins with a luma byte, and a picture filled only in part
        // would show.
        for (size_t offset : {size_t{0}, yuyv.size() / 2, yuyv.size() - 4}) {
            EXPECT_NEAR(yuyv[offset], e.luma, 1) << e.picture;
            EXPECT_NEAR(yuyv[offset + 1], 128, 1);
            EXPECT_NEAR(yuyv[offset + 2], e.luma, 1);
            EXPECT_NEAR(yuyv[offset + 3], 128, 1);
        }
    }
}

// Three failures in a row give one log line, the write that succeeds ends the run, and the next
// failure gives the second line. Only the successful write counts in framesWritten().
TEST(LoopbackFrameSinkTest, RefusedSetUpFailsAndFailedWritesAreLoggedOncePerRun) {
    FakeOutputDevice::Record refusing{.refuseFormat = true};
    const auto refused = LoopbackFrameSink::create(std::make_unique<FakeOutputDevice>(refusing), 1920, 1080);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "format refused");

    std::vector<std::string> lines;
    const LogWriter previous = setLogWriter([&](LogStream, std::string_view line) { lines.emplace_back(line); });
    FakeOutputDevice::Record device;
    auto sink = LoopbackFrameSink::create(std::make_unique<FakeOutputDevice>(device), 64, 32);
    ASSERT_TRUE(sink.ok());
    device.failWrites = true;
    for (int i = 0; i < 3; ++i)
        (*sink)->send(solidFrame(64, 32, 0xFF808080));
    device.failWrites = false;
    (*sink)->send(solidFrame(64, 32, 0xFF808080));
    device.failWrites = true;
    (*sink)->send(solidFrame(64, 32, 0xFF808080));
    setLogWriter(previous);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("device gone"), std::string::npos);
    EXPECT_EQ((*sink)->framesWritten(), 1u);
}

// The real device path: only where a GlimraCam loopback node exists.
TEST(LoopbackFrameSinkTest, RealDevice) {
    const auto node = findGlimraCamDevice();
    if (!node) {
        GTEST_SKIP()
            << "no GlimraCam loopback device on this machine (no /dev/video* node with driver \"v4l2 loopback\" "
               "and card \"GlimraCam\"); the sink is tested against a stand-in device above";
    }
    auto device = openV4l2OutputDevice(*node);
    // Only a missing node skips the test; one that is found but cannot be opened is a failure.
    ASSERT_TRUE(device.ok()) << device.error().message;
    auto sink = LoopbackFrameSink::create(std::move(device.value()), 1920, 1080);
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    (*sink)->send(solidFrame(1920, 1080, 0xFF808080));
    EXPECT_EQ((*sink)->framesWritten(), 1u);
}

}  // namespace
}  // namespace glimra::camera_extension
