/*
 * Checks that a recording in passthrough mode stores a compressed camera's pictures unchanged, and
 * that a camera with raw pictures is encoded instead. A test writes an H.264 or MJPEG stream to
 * disk, presents it as a camera, records a stretch of it through the real session and reads the
 * movie back with libavformat. Both sides are then cut into the same units, since the stream and
 * the movie frame the same bytes differently. The delegate's queue belongs to a manual dispatcher,
 * so the waits for its callbacks drain it as they poll.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/log.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One picture every 1/30 s: the streams are made at this rate and the times expected in the file
// are derived from it.
constexpr int kFrameRate = 30;
constexpr media::PixelSize kSize{320, 240};
// The test camera's stream ends after these (10 s): long enough for a start on a busy machine.
constexpr int kCameraFrames = 300;

// Polls `done` every 10 ms for up to ten seconds; false means the time ran out. The predicate is
// asked before the deadline is looked at, so it runs at least once, and it may do work of its own,
// such as draining the dispatcher.
template <typename Predicate>
bool waitFor(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The NAL units of a picture, without start codes or length fields and trailing zero bytes, so
// that a camera's byte stream and the file's length-prefixed samples compare. MJPEG stays whole.
std::vector<Bytes> units(const Bytes& picture, bool h264, bool lengthPrefixed) {
    if (!h264)
        return {picture};
    std::vector<Bytes> found;
    // Keeps the range without its trailing zeros; one that is empty or all zeros adds no unit. The
    // zeros matter because a start code 00 00 00 01 is found by its last three bytes, which leaves
    // its first zero at the end of the unit before.
    const auto add = [&](size_t begin, size_t end) {
        while (end > begin && picture[end - 1] == 0)
            --end;
        if (end > begin)
            found.emplace_back(picture.begin() + long(begin), picture.begin() + long(end));
    };
    if (lengthPrefixed) {
        // Each unit follows a four-byte big-endian length: with 00 00 00 05 at 0, the unit is
        // bytes 4 to 8 and the next length is read at 9. A length that runs past the end is cut to
        // the picture's size.
        for (size_t at = 0; at + 4 <= picture.size();) {
            const size_t length = size_t(picture[at]) << 24 | size_t(picture[at + 1]) << 16 |
                                  size_t(picture[at + 2]) << 8 | picture[at + 3];
            add(at + 4, std::min(picture.size(), at + 4 + length));
            at += 4 + length;
        }
        return found;
    }
    // This value means that no start code was met yet; bytes before the first one belong to no
    // unit.
    size_t start = std::string::npos;
    for (size_t i = 0; i + 3 <= picture.size(); ++i) {
        // In 00 00 00 01 65 the match is at i = 1, so the unit starts at 4.
        if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1) {
            if (start != std::string::npos)
                add(start, i);
            start = i + 3;
            i += 2;
        }
    }
    // The last unit has no start code behind it to close it, so it runs to the end of the picture.
    if (start != std::string::npos)
        add(start, picture.size());
    return found;
}

// A camera's stream of `frames` pictures in a file, and its pictures one by one.
std::vector<glimra::testing::AccessUnit> writeCameraStream(const fs::path& path, const std::string& codec, int frames) {
    std::vector<glimra::testing::AccessUnit> pictures;
    if (codec == "h264") {
        pictures = glimra::testing::encodeAnnexBStream(kSize.width, kSize.height, frames, kFrameRate, 15);
    } else {
        for (int i = 0; i < frames; ++i) {
            const std::string jpeg = glimra::testing::encodeStillPicture(
                glimra::testing::makeTestFrame(kSize.width, kSize.height, i), "mjpeg");
            // A JPEG decodes without any other picture, so each one counts as a key picture;
            // picture i is stamped i/30 s.
            pictures.push_back({Bytes(jpeg.begin(), jpeg.end()), MediaTime{i, kFrameRate}, true});
        }
    }
    std::ofstream out(path, std::ios::binary);
    for (const auto& picture : pictures)
        out.write(reinterpret_cast<const char*>(picture.bytes.data()), std::streamsize(picture.bytes.size()));
    return pictures;
}

struct RecordedTrack {
    std::string codec;
    std::vector<Bytes> pictures;
    std::vector<double> times;  // seconds
    double duration = 0;        // the track's, in seconds
};

// Reads the packets without decoding them, so the bytes are those stored in the file. A file that
// cannot be opened or has no video stream gives an empty track, which the codec check in the tests
// then reports.
RecordedTrack readVideoTrack(const fs::path& path) {
    RecordedTrack track;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return track;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVStream* stream = format->streams[index];
        track.codec = avcodec_get_name(stream->codecpar->codec_id);
        // Stream times count in units of the time base: at 1/600, a duration of 900 is 1.5 s.
        track.duration = stream->duration * av_q2d(stream->time_base);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) {
                track.pictures.emplace_back(packet->data, packet->data + packet->size);
                track.times.push_back(packet->pts * av_q2d(stream->time_base));
            }
            // Each read hands over a reference to the packet's data, so it is dropped for packets
            // of other streams too.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return track;
}

class PassthroughRecordingTest : public ::testing::Test {
protected:
    // Records about 1.5 s from the session's camera, once its pictures flow.
    fs::path record(const CaptureDevice& camera, const std::string& name) {
        CaptureSession session;
        session.beginConfiguration();
        auto input = CaptureDeviceInput::make(camera);
        EXPECT_TRUE(input.ok()) << (input ? "" : input.error().message);
        if (!input)
            return {};
        session.addInput(*input);
        auto movie = std::make_shared<MovieFileOutput>(dispatcher_.makeSerialQueue("test.passthrough"));
        movie->setPassthrough(true);
        session.addOutput(movie);
        session.commitConfiguration();
        session.startRunning();
        // With ten pictures already read, the recording joins in the middle of the stream. Its
        // first picture need not be the first one sent, so the caller has to look for it.
        EXPECT_TRUE(waitFor([&] { return session.videoFramesRead() >= 10; })) << "the camera gave no pictures";

        const fs::path path = folder_ / name;
        bool started = false;
        bool finished = false;
        MovieFileOutput::Delegate delegate;
        delegate.didStartRecording = [&](const std::string&, Instant) { started = true; };
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) {
            // The message is only evaluated when the expectation fails, which is when there is an
            // error to read.
            EXPECT_FALSE(result.error.has_value()) << result.error->message;
            finished = true;
        };
        EXPECT_TRUE(movie->startRecording(path.string(), delegate).ok());
        // Waits for `finished` as well, so that a recording that ends before it starts does not
        // use up the ten seconds.
        EXPECT_TRUE(waitFor([&] {
            dispatcher_.drain();
            return started || finished;
        })) << "the recording did not start";
        // About 1.5 s of pictures from the first one in the file, however slowly the machine runs.
        const int64_t atStart = session.videoFramesRead();
        EXPECT_TRUE(waitFor([&] { return session.videoFramesRead() >= atStart + 45; }));
        movie->stopRecording();
        EXPECT_TRUE(waitFor([&] {
            dispatcher_.drain();
            return finished;
        }));
        EXPECT_GT(session.videoFramesRead(), 40) << "the decoded pictures stopped flowing";
        session.stopRunning();
        return path;
    }

    fs::path folder_ = glimra::testing::makeTempFolder("passthrough");
    dispatch::ManualDispatcher dispatcher_;
};

// The camera's own pictures are in the file, byte for byte and in order from a picture that
// decodes by itself, at the times they were captured.
TEST_F(PassthroughRecordingTest, ACompressedCamerasPicturesAreKeptAsTheyCame) {
    for (const std::string codec : {"h264", "mjpeg"}) {
        SCOPED_TRACE(codec);
        const fs::path stream = folder_ / ("camera." + codec);
        const auto sent = writeCameraStream(stream, codec, kCameraFrames);
        ASSERT_EQ(sent.size(), size_t(kCameraFrames));
        const fs::path file = record(
            makeTestCompressedCamera("Desk View Camera", stream.string(), codec, kSize, kFrameRate), codec + ".mov");

        const RecordedTrack track = readVideoTrack(file);
        ASSERT_EQ(track.codec, codec) << "the pictures were encoded again";
        ASSERT_GE(track.pictures.size(), 30u);
        const bool h264 = codec == "h264";
        // Finds where the recording joined the stream: the first sent picture with the same units
        // as the file's first one. From that offset on, the two are compared side by side.
        const auto first = std::find_if(sent.begin(), sent.end(), [&](const auto& picture) {
            return units(picture.bytes, h264, false) == units(track.pictures.front(), h264, true);
        });
        ASSERT_NE(first, sent.end()) << "the file's first picture is none the camera sent";
        EXPECT_TRUE(first->keyFrame) << "the file does not start at a key picture";
        const size_t offset = size_t(first - sent.begin());
        // Keeps the index offset + i below within the sent pictures, as 15 + 45 is within 300.
        ASSERT_LE(offset + track.pictures.size(), sent.size());
        for (size_t i = 0; i < track.pictures.size(); ++i) {
            ASSERT_EQ(units(sent[offset + i].bytes, h264, false), units(track.pictures[i], h264, true))
                << "picture " << i;
        }
        // Times in the file count from its own first picture, not from the start of the camera's
        // stream.
        EXPECT_NEAR(track.times.front(), 0, 1e-6);
        for (size_t i = 1; i < track.times.size(); ++i)
            ASSERT_NEAR(track.times[i] - track.times[i - 1], 1.0 / kFrameRate, 0.002) << "picture " << i;
        // The last picture counts with its full length: 45 pictures must give 1.5 s, while the
        // first and last times lie only 44/30 = 1.467 s apart, which is outside the tolerance.
        EXPECT_NEAR(track.duration, double(track.pictures.size()) / kFrameRate, 0.002);
    }
}

// A camera with only raw pictures is recorded as always, and the log says why once.
TEST_F(PassthroughRecordingTest, ARawCameraIsEncodedAndTheLogSaysSoOnce) {
    std::mutex mutex;
    std::vector<std::string> lines;
    const LogWriter previous = setLogWriter([&](LogStream, std::string_view line) {
        const std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    const fs::path file = record(makeTestCamera("iPad Camera", {kSize}), "raw.mov");
    // Put back before `lines` and `mutex` go out of scope, since the writer holds references to
    // both.
    setLogWriter(previous);

    const RecordedTrack track = readVideoTrack(file);
    // Passthrough was asked for here too, but raw pictures have no compressed bytes to keep, so
    // they go through the encoder.
    EXPECT_EQ(track.codec, "h264");
    EXPECT_GE(track.pictures.size(), 30u);
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("gives no H.264 or MJPEG pictures") != std::string::npos;
    });
    EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace glimra::capture
