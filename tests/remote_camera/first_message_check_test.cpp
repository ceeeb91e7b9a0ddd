/*
 * Tests how the first frame of a connection is judged, in two parts. The table test feeds real
 * encoded pictures, JSON text, noise and altered pictures straight to firstMessageProblem and
 * compares the text it returns, where an empty string means valid. The threading test replaces
 * that judgement with a function that blocks on demand, so the order of running, waiting and
 * displaced checks is fixed by the test and not by timing. The helpers before them build the
 * payloads as owned byte vectors.
 */
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "Glimra/remote_camera/first_message_check.h"
#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"

namespace glimra::remote_camera {
namespace {

// Copies the characters without a terminating null, so "abcd" gives exactly the 4 bytes that the
// backup chunk case expects in its message.
std::vector<std::byte> textBytes(const std::string& text) {
    const auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

// The fixed seed gives the same bytes on every run, so a noise case cannot pass once and fail the
// next time.
std::vector<std::byte> randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::byte> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::byte>(random() & 0xFF);
    return bytes;
}

std::vector<std::byte> unitBytes(const testing::AccessUnit& unit) {
    const auto bytes = std::as_bytes(std::span(unit.bytes));
    return {bytes.begin(), bytes.end()};
}

// A key picture cut right after the header byte of its slice: the parameter sets and the slice's
// type are there, the picture is not.
std::vector<std::byte> cutKeyPicture(const testing::AccessUnit& key) {
    std::vector<std::byte> bytes = unitBytes(key);
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        // An Annex B start code is 00 00 01, and the low five bits of the byte after it are the
        // H.264 unit type, 5 for an IDR slice. For example, 0x65 & 0x1F is 5.
        if (bytes[i] == std::byte{0} && bytes[i + 1] == std::byte{0} && bytes[i + 2] == std::byte{1} &&
            (std::to_integer<int>(bytes[i + 3]) & 0x1F) == 5) {
            // Keeps the three start code bytes and the header byte: a slice found at offset 40
            // leaves 44 bytes.
            bytes.resize(i + 4);
            return bytes;
        }
    }
    // Fails the test without stopping it, as a function that returns a value cannot use a fatal
    // assertion. The uncut picture is returned.
    ADD_FAILURE() << "no IDR slice";
    return bytes;
}

// A 16 x 16 key picture whose parameter set states this size.
std::vector<std::byte> forgedSize(int width, int height) {
    // Encoded once and shared by every forged case; only the stated size differs between them.
    static const std::vector<testing::AccessUnit> small = testing::encodeAnnexBStream(16, 16, 1);
    const std::vector<std::uint8_t> forged = testing::withStatedSize(small.at(0).bytes, width, height);
    const auto bytes = std::as_bytes(std::span(forged));
    return {bytes.begin(), bytes.end()};
}

TEST(FirstMessageCheck, OnlyAPhoneMessageThatReadsOrVideoThatDecodesIsAValidFirstMessage) {
    const std::vector<testing::AccessUnit> video = testing::encodeAnnexBStream(320, 240, 2);
    // Fatal, because the table below indexes both pictures. The second must depend on the first
    // for its case to mean anything.
    ASSERT_EQ(video.size(), 2u);
    ASSERT_TRUE(video[0].keyFrame);
    const auto message = static_cast<std::uint32_t>(CameraLinkFrameType::message);
    const auto picture = static_cast<std::uint32_t>(CameraLinkFrameType::video);
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::byte> payload;
        // Empty: valid; else what the problem says.
        std::string problem;
    };
    // Expected problems are fragments, since the full text may also carry sizes or peer text. The
    // two smaller forged sizes each exceed 3840x2160 in one dimension only, by one 16-pixel
    // macroblock: 3856 is 3840 + 16, and 2176 is 2160 + 16.
    const Case cases[] = {
        {"CameraInfo", message,
         textBytes(R"({"type":"camera_info","width":1280,"height":720,"fps":30,"orientation":"portrait"})"), ""},
        {"ControlState", message,
         textBytes(R"({"type":"camera_control_state","currentZoom":2,"minZoom":1,"maxZoom":5,"focusLocked":false})"),
         ""},
        {"ATransferStartThatReads", message, textBytes(R"({"type":"file_transfer_start","filename":"a","fileSize":0})"),
         ""},
        {"KeyPicture", picture, unitBytes(video[0]), ""},
        {"TransferStartThatDoesNotRead", message,
         textBytes(R"({"type":"file_transfer_start","filename":"a","fileSize":"x"})"),
         "Could not decode backup transfer start: "},
        {"NotJson", message, randomBytes(300, 1), "not a phone message: "},
        {"UnknownType", message, textBytes(R"({"type":"hello"})"), "not a phone message: {\"type\":\"hello\"}"},
        {"CameraInfoWithoutItsSize", message, textBytes(R"({"type":"camera_info"})"), "not a phone message: "},
        {"TooLarge", message, textBytes(std::string(kMaxMessagePayload + 1, ' ')), "Refused a phone message of "},
        {"Noise", picture, randomBytes(10'000, 2), "without a key picture"},
        {"NoiseWithStartCodes", picture,
         [] {
             auto bytes = randomBytes(10'000, 3);
             // Plants 20 start codes, at offsets 0 to 9500, and leaves the byte after each one
             // random. Noise that splits into units must still not pass for a key picture.
             for (std::size_t i = 0; i + 4 < bytes.size(); i += 500) {
                 bytes[i] = bytes[i + 1] = std::byte{0};
                 bytes[i + 2] = std::byte{1};
             }
             return bytes;
         }(),
         "without a key picture"},
        {"APictureThatNeedsAnEarlierOne", picture, unitBytes(video[1]), "without a key picture"},
        {"AKeyPictureCutShort", picture, cutKeyPicture(video[0]), "that does not decode"},
        // Sizes no phone sends, stated by a small picture's parameter set: turned away before a decoder.
        {"ForgedSize", picture, forgedSize(16240, 16240), "stating a 16240x16240 picture"},
        {"WiderThanAPhoneSends", picture, forgedSize(3856, 16), "stating a 3856x16 picture"},
        {"LargerThanFourK", picture, forgedSize(3840, 2176), "stating a 3840x2176 picture"},
        {"BackupChunk", static_cast<std::uint32_t>(CameraLinkFrameType::backupChunk), textBytes("abcd"),
         "a backup chunk of 4 bytes"},
        {"Reserved", static_cast<std::uint32_t>(CameraLinkFrameType::reserved2), textBytes("abcd"),
         "a frame of type 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = firstMessageProblem(c.type, c.payload);
        if (c.problem.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // Peer text in it is escaped and cut short.
        EXPECT_LT(problem.size(), 400u) << problem;
        // A raw line break from the peer would let its text begin a log line of its own.
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

// Checks run one at a time on their own thread; at most a few wait, the one waiting longest answered
// unchecked when one more comes, and one whose connection is gone answered without running.
TEST(FirstMessageChecks, RunOneAtATimeBesideTheCallerWithFewWaiting) {
    // Guards ran, answers and released, which this thread shares with the checks' thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::uint32_t> ran;
    std::map<std::uint32_t, std::string> answers;
    FirstMessageChecks checks(
        [&](std::uint32_t type, std::span<const std::byte>) {
            std::unique_lock lock(mutex);
            ran.push_back(type);
            changed.notify_all();
            // Waiting gives up the mutex, so the test can inspect the state while this check stays
            // unfinished.
            changed.wait(lock, [&] { return released; });
            // Only type 4 yields a problem, so its answer shows that a check's result reaches the
            // right callback.
            return type == 4 ? std::string("junk") : std::string();
        },
        2);
    const auto frame = std::make_shared<const std::vector<std::byte>>(encodeFrame(CameraLinkFrameType::message, {}));
    const auto answer = [&](std::uint32_t type) {
        // The type is captured by value because the parameter is gone once this lambda returns;
        // the rest are locals of the test.
        return [&, type](const std::string& problem) {
            std::lock_guard lock(mutex);
            answers[type] = problem;
            changed.notify_all();
        };
    };
    std::atomic<bool> fifthWanted{true};
    checks.check(1, frame, {}, answer(1));
    {
        // The first runs (and blocks) on the checks' thread, not on this one.
        std::unique_lock lock(mutex);
        // Until the first check has left the queue it could count as waiting, and a different one
        // would be displaced later. The predicate also covers a notification sent before this wait
        // began.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return ran.size() == 1; }));
    }
    checks.check(2, frame, {}, answer(2));
    checks.check(3, frame, {}, answer(3));
    checks.check(4, frame, {}, answer(4));  // the third waiting: the second is answered unchecked
    {
        // There is no wait here: the displaced check must be answered by the time check returns.
        // The callback takes this same mutex, so it must not be held across a call to check.
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.count(2), 1u);
        EXPECT_NE(answers[2].find("not checked"), std::string::npos) << answers[2];
    }
    // Checks 3 and 4 wait; the running one does not count. Adding 5 then displaces 3 and leaves 4
    // and 5.
    EXPECT_EQ(checks.waitingCount(), 2u);
    checks.check(
        5, frame, [&] { return fifthWanted.load(); }, answer(5));  // the third answered unchecked
    // Changed while the fifth still waits behind the blocked first, so the connection must be
    // asked about when its turn comes, not just when it is queued.
    fifthWanted = false;
    {
        std::unique_lock lock(mutex);
        // Stays true, so the fourth check passes straight through its wait.
        released = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 5; }));
    }
    // With all five answers in, nothing writes to this state any more, so it is read without the
    // lock. Types 2, 3 and 5 being absent shows they were answered without running.
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(answers[1], "");
    EXPECT_NE(answers[3].find("not checked"), std::string::npos) << answers[3];
    EXPECT_EQ(answers[4], "junk");
    EXPECT_EQ(answers[5], "closed before its first message was checked");
}

}  // namespace
}  // namespace glimra::remote_camera
