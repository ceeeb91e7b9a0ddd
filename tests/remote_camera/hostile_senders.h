#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "platform/foundation/text.h"
#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_phone_peer.h"

// Senders that send what a phone would not, for tests of both receivers of the phone link (the
// app's and the virtual camera's): neighbours whose first frame is junk, messages that do not
// decode, transfers that are refused, line breaks, escapes and direction controls, messages far too
// large or too deep. Each case says which lines it makes each receiver write, so a test can count
// them.
namespace glimra::testing {

// The lines of one kind: a written line holds `line`; a count line holds countBefore, the number,
// then countAfter.
struct LineKind {
    std::string line;
    std::string countBefore;
    std::string countAfter;
};

struct HostileCase {
    const char* name;
    // Sent by neighbours, each connecting, sending one message and closing; else by the phone.
    bool fromNeighbours = false;
    int count = 0;
    std::function<std::string(int i)> message;
    LineKind appLines;
    LineKind cameraLines;
    // Whether every message makes a line or is counted in the app within the period the test ends
    // (neighbours may still wait to be accepted when their sending has ended, and on the app's
    // manual clock their lines then fall into the next period).
    bool appExact = true;
    // The frame type the message goes in.
    std::uint32_t frameType = static_cast<std::uint32_t>(remote_camera::CameraLinkFrameType::message);
    // Whether a neighbour's message is a valid first message, so that in the camera, where the newest
    // sender wins, it takes over from the phone; otherwise the phone keeps the camera.
    bool takesTheCamera = false;
};

// Every direction control and both line separators, in UTF-8: each one can make a name or a line
// read as another.
inline std::string layoutControls() {
    return "\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u2028\u2029";
}

// Bytes that are no frame's payload a phone would send, the same for the same seed.
inline std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A whole frame of `type` with a payload of noise.
inline std::vector<std::byte> junkFrame(std::uint32_t type, std::uint32_t seed = 7) {
    const std::string payload = noise(2000, seed);
    return remote_camera::encodeFrame(type, std::as_bytes(std::span(payload)));
}

inline std::vector<HostileCase> hostileCases() {
    const auto malformedStart = [](int i) {
        return R"({"type":"file_transfer_start","filename":"spam)" + std::to_string(i) + R"(.bin","fileSize":"x"})";
    };
    const auto refusedStart = [](int) {
        return std::string(R"({"type":"file_transfer_start","filename":"spam.bin","fileSize":0})");
    };
    // Line breaks between the tokens, escapes in the strings, and what would be a forged line after them.
    const auto lineBreaks = [](int i) {
        return "{\"type\":\"file_transfer_start\",\r\n\"n\":" + std::to_string(i) +
               ",\"fileSize\":\"\\r\\n\\u001b[2J\",\n\r\"FORGED\":\"\\u2028FORGED\"}";
    };
    const auto escapedName = [](int) {
        return std::string(R"({"type":"file_transfer_start","filename":"a\r\nFORGED\u0085FORGED","fileSize":0})");
    };
    const auto tenMegabytes = [](int i) {
        std::string text = R"({"type":"file_transfer_start","fileSize":)" + std::to_string(i) + R"(,"filename":")";
        text.resize(remote_camera::kMaxFramePayload - 2, 'x');
        return text + "\"}";
    };
    const auto nested = [](std::size_t size) { return [size](int) { return std::string(size, '['); }; };
    const auto junk = [](std::size_t size) {
        return [size](int i) { return noise(size, static_cast<std::uint32_t>(i)); };
    };
    // The text of a message that does not decode, and a name, with every direction control in them.
    const auto controlsInText = [](int i) {
        return R"({"type":"file_transfer_start","filename":"rtl-)" + layoutControls() + R"(gpj.exe","fileSize":")" +
               layoutControls() + std::to_string(i) + "\"}";
    };
    const auto controlsInName = [](int) {
        return R"({"type":"file_transfer_start","filename":"rtl-)" + layoutControls() + R"(gpj.exe","fileSize":0})";
    };

    const LineKind appUnread{"❌ Could not decode backup transfer start: ", "❌ ",
                             " more phone messages could not be read"};
    const LineKind appRefusedUnread{"❌ Refused a phone message of ", "❌ ", " more phone messages could not be read"};
    const LineKind appInvalid{"❌ Invalid backup transfer start: ", "❌ ", " more backup transfers refused"};
    const LineKind appTurnedAway{"📱 Rejecting new GlimraCam connection", "📱 Rejected ", " more GlimraCam connections"};
    const LineKind cameraUnread{"Glimra virtual camera could not read a message from ",
                                "Glimra virtual camera could not read a message ", " more times"};
    const LineKind cameraRefused{"Glimra virtual camera refused a file transfer of ",
                                 "Glimra virtual camera refused a file transfer ", " more times"};
    const LineKind appNotValid{", whose first message was not valid: ", "Glimra receiver closed ",
                               " more senders whose first message was not valid"};
    const LineKind cameraNotValid{", whose first message was not valid: ", "Glimra virtual camera closed ",
                                  " more senders whose first message was not valid"};
    const auto video = static_cast<std::uint32_t>(remote_camera::CameraLinkFrameType::video);
    const auto message = static_cast<std::uint32_t>(remote_camera::CameraLinkFrameType::message);
    return {
        // A first message that is not valid closes the neighbour at the door; a valid one makes it a
        // sender, turned away by the app while a phone is there and taking over in the camera.
        {"MalformedStartsFromNeighbours", true, 100, malformedStart, appNotValid, cameraNotValid, false},
        {"JunkVideoFromNeighbours", true, 100, junk(20'000), appNotValid, cameraNotValid, false, video},
        {"JunkMessagesFromNeighbours", true, 100, junk(2000), appNotValid, cameraNotValid, false, message},
        {"RefusedStartsFromNeighbours", true, 100, refusedStart, appTurnedAway, cameraRefused, false, message, true},
        {"PhoneSendsMalformedStarts", false, 1000, malformedStart, appUnread, cameraUnread},
        {"PhoneSendsRefusedStarts", false, 1000, refusedStart, appInvalid, cameraRefused},
        {"LineBreaksAndEscapesInTheMessage", false, 100, lineBreaks, appUnread, cameraUnread},
        {"LineBreaksInAName", false, 100, escapedName, appInvalid, cameraRefused},
        {"TenMegabyteMessages", false, 3, tenMegabytes, appRefusedUnread, cameraUnread},
        {"TenMegabytesOfNesting", false, 3, nested(remote_camera::kMaxFramePayload), appRefusedUnread, cameraUnread},
        {"NestingWithinTheSizeLimit", false, 3, nested(60'000), appRefusedUnread, cameraUnread},
        {"DirectionControlsInText", false, 100, controlsInText, appUnread, cameraUnread},
        {"DirectionControlsInAName", false, 100, controlsInName, appInvalid, cameraRefused},
    };
}

inline std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
    return info.param.name;
}

// Lines written and lines counted of a kind: a count line adds its number.
struct LineTally {
    std::uint64_t written = 0;
    std::uint64_t counted = 0;
    std::uint64_t total() const { return written + counted; }
};

inline LineTally tally(const std::vector<std::string>& lines, const LineKind& kind) {
    LineTally tally;
    for (const std::string& line : lines) {
        const auto at = line.find(kind.countBefore);
        const auto digits = at == std::string::npos ? at : at + kind.countBefore.size();
        if (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
            std::size_t length = 0;
            const std::uint64_t n = std::stoull(line.substr(digits), &length);
            if (line.compare(digits + length, kind.countAfter.size(), kind.countAfter) == 0) {
                tally.counted += n;
                continue;
            }
        }
        if (line.find(kind.line) != std::string::npos)
            ++tally.written;
    }
    return tally;
}

// A line that a peer's text could not have broken, begun or reordered: no control character
// anywhere (C0, DEL or the C1 line break; the writer ends each line with one), no line separator or
// direction control, and the peer's marker nowhere at its start.
inline bool isCleanLine(std::string_view line) {
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    bool layout = false;
    for (std::size_t at = 0; at < line.size() && !layout;) {
        if (static_cast<unsigned char>(line[at]) < 0x80) {
            ++at;
            continue;
        }
        layout = text::isLayoutControl(text::nextCodePoint(line, at));
    }
    return !control && !layout && line.rfind("FORGED", 0) != 0 && line.find("\xC2\x85") == std::string_view::npos;
}

// Sends the case's messages: from neighbours on 127.0.0.2, one connection each, one after the other;
// or from the phone given. A neighbour that is closed before it has sent is no error.
inline std::error_code sendHostile(const HostileCase& c, std::uint16_t port, TestPhonePeer* phone) {
    for (int i = 0; i < c.count; ++i) {
        const std::string text = c.message(i);
        const auto payload = std::as_bytes(std::span(text));
        if (!c.fromNeighbours) {
            if (const auto error = phone->sendFrame(c.frameType, payload))
                return error;
            continue;
        }
        TestPhonePeer neighbour;
        if (const auto error = neighbour.connect(port, "127.0.0.2"))
            return error;
        (void)neighbour.sendFrame(c.frameType, payload);
        neighbour.close();
    }
    return {};
}

// A key picture of a 16 x 16 picture whose parameter set states width x height, as a video frame:
// a few hundred bytes that a decoder would make a picture of the stated size from.
inline std::vector<std::byte> forgedSizeFrame(int width = 16240, int height = 16240) {
    static const std::vector<AccessUnit> small = encodeAnnexBStream(16, 16, 1);
    const std::vector<std::uint8_t> forged = withStatedSize(small.at(0).bytes, width, height);
    return remote_camera::encodeFrame(remote_camera::CameraLinkFrameType::video, std::as_bytes(std::span(forged)));
}

// Neighbours on 127.0.0.2 whose first frame is a picture of a forged size: `rounds` times, `atOnce`
// together, the rounds `pause` apart. Each one waits for the computer to close it; returns how many
// were closed.
inline int sendForgedSizes(std::uint16_t port, int rounds, int atOnce, std::chrono::milliseconds pause) {
    const std::vector<std::byte> frame = forgedSizeFrame();
    int closed = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(pause);  // the neighbours' pace, not a wait for the receiver
        std::vector<std::unique_ptr<TestPhonePeer>> neighbours;
        for (int i = 0; i < atOnce; ++i) {
            auto neighbour = std::make_unique<TestPhonePeer>();
            if (!neighbour->connect(port, "127.0.0.2"))
                (void)neighbour->sendBytes(frame);
            neighbours.push_back(std::move(neighbour));
        }
        for (const auto& neighbour : neighbours)
            closed += neighbour->waitForClosedByComputer(std::chrono::seconds(20)) ? 1 : 0;
    }
    return closed;
}

// The phone streaming on a thread of its own at its own pace, a picture every `interval`, until
// stopped: one continuous stream, pictures numbered 0 to 59 over and over (a key picture every 15),
// as a phone sends them. It notes when it began to send each: a receiver may show a picture before
// the send that handed it over returns.
class PacedPhone {
public:
    using Clock = std::chrono::steady_clock;
    struct Sent {
        int index;
        Clock::time_point at;
    };
    static constexpr int kPictures = 60;

    PacedPhone(TestPhonePeer& phone, std::chrono::milliseconds interval)
        : units_(encodeAnnexBStream(phone.width(), phone.height(), kPictures, 30, 15)),
          sending_(std::async(std::launch::async, [this, &phone, interval] {
              auto next = Clock::now();
              for (int k = 0; !stopped_; ++k) {
                  const AccessUnit& unit = units_.at(static_cast<std::size_t>(k % kPictures));
                  const auto at = Clock::now();
                  if (const auto error = phone.sendFrame(1, std::as_bytes(std::span(unit.bytes))))
                      return error;
                  {
                      std::lock_guard lock(mutex_);
                      sent_.push_back({k % kPictures, at});
                  }
                  next += interval;
                  std::this_thread::sleep_until(next);  // the phone's pace
              }
              return std::error_code();
          })) {}
    ~PacedPhone() { (void)stop(); }
    PacedPhone(const PacedPhone&) = delete;
    PacedPhone& operator=(const PacedPhone&) = delete;

    // Ends with the picture being sent; the first error, if any.
    std::error_code stop() {
        stopped_ = true;
        return sending_.valid() ? sending_.get() : std::error_code();
    }
    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    const std::vector<AccessUnit> units_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::future<std::error_code> sending_;  // last: it starts once the rest is made
};

// The pictures a receiver showed: each time the picture shown changed, which one and when, when
// each was last shown, and the sizes shown. Any thread.
class ShownPictures {
public:
    void note(int index, int width, int height) {
        const auto now = PacedPhone::Clock::now();
        std::lock_guard lock(mutex_);
        if (changes_.empty() || changes_.back().index != index)
            changes_.push_back({index, now});
        lastShown_[index] = now;
        sizes_.insert({width, height});
    }
    std::vector<PacedPhone::Sent> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    // Whether the picture was shown at or after the time given. Its number may be the one shown
    // before it (a stream begun again ends where the last one did): what counts is when it showed.
    bool showed(int index, PacedPhone::Clock::time_point since) const {
        std::lock_guard lock(mutex_);
        const auto shown = lastShown_.find(index);
        return shown != lastShown_.end() && shown->second >= since;
    }
    std::set<std::pair<int, int>> sizes() const {
        std::lock_guard lock(mutex_);
        return sizes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PacedPhone::Sent> changes_;
    std::map<int, PacedPhone::Clock::time_point> lastShown_;
    std::set<std::pair<int, int>> sizes_;
};

// The longest time between two of the times, of those from `from` on.
inline std::chrono::milliseconds longestGap(const std::vector<PacedPhone::Sent>& events,
                                            PacedPhone::Clock::time_point from) {
    std::chrono::milliseconds longest{0};
    std::optional<PacedPhone::Clock::time_point> previous;
    for (const PacedPhone::Sent& event : events) {
        if (event.at < from)
            continue;
        if (previous)
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(event.at - *previous));
        previous = event.at;
    }
    return longest;
}

// Bytes of memory this process holds resident.
inline std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// How a forged size is sent beside a streaming phone: once, again and again, by four at once.
struct ForgedSizeCase {
    const char* name;
    int rounds;
    int atOnce;
};
inline constexpr ForgedSizeCase kForgedSizeCases[] = {{"Once", 1, 1}, {"Repeated", 5, 1}, {"FourAtOnce", 1, 4}};
// The rounds of the repeated case come this far apart.
inline constexpr std::chrono::milliseconds kForgedSizePause{300};
// The phone's pace: a picture every this long.
inline constexpr std::chrono::milliseconds kPhonePace{33};
// A stall that a thread decoding the forged size would make: a receiver that decoded it where the
// phone is served stopped for 6.5 to 14 s. The stalls measured (a property of each case) are far
// below; the bound leaves room for a loaded machine.
inline constexpr std::chrono::milliseconds kStallBound{2000};
// Memory the forged sizes may cost while they come: a decoder made for one took 0.8 GB, four 2.5 GB.
// What the test's own phone and the phone's pictures cost meanwhile is some tens of MB.
inline constexpr std::size_t kForgedSizeMemoryBound = 300u << 20;
// The line about each neighbour closed: its address and port, and the size it stated.
inline constexpr const char* kForgedSizeLine =
    R"(.*closed sender 127\.0\.0\.2:[1-9][0-9]*, whose first message was not valid: a video frame of [0-9]+ bytes )"
    R"(stating a 16240x16240 picture)";

// What one case cost the phone and the receiver.
struct ForgedSizeMeasures {
    bool neighboursEnded = false;
    int closed = 0;  // neighbours the receiver closed
    std::error_code phoneError;
    bool lastShown = false;  // the phone's last picture showed
    // How much longer the picture shown stayed the same, at most, than the phone took between two
    // pictures: a receiver that stops serving the phone for a while shows it here, whatever the
    // phone's own pace and however loaded the machine that runs both.
    std::chrono::milliseconds stall{0};
    std::size_t memory = 0;  // the most this process held beyond what it held before
};

// Sends the case's forged sizes beside the phone streaming at its pace until every neighbour has
// been closed, then waits for the phone's last picture to show. `until(predicate)` runs the
// receiver (where the test must) until the predicate holds; false when it never did.
template <typename Until>
ForgedSizeMeasures streamBesideForgedSizes(const ForgedSizeCase& c, std::uint16_t port, TestPhonePeer& phone,
                                           const ShownPictures& shown, Until until) {
    ForgedSizeMeasures m;
    const std::size_t baseline = residentBytes();
    std::size_t most = baseline;
    PacedPhone streaming(phone, kPhonePace);
    const auto from = PacedPhone::Clock::now();
    auto neighbours =
        std::async(std::launch::async, [&] { return sendForgedSizes(port, c.rounds, c.atOnce, kForgedSizePause); });
    m.neighboursEnded = until([&] {
        most = std::max(most, residentBytes());
        return neighbours.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    m.closed = m.neighboursEnded ? neighbours.get() : 0;
    m.phoneError = streaming.stop();
    const auto sent = streaming.sent();
    if (!sent.empty()) {
        m.lastShown = until([&] {
            most = std::max(most, residentBytes());
            return shown.showed(sent.back().index, sent.back().at);
        });
    }
    m.stall = std::max(std::chrono::milliseconds(0), longestGap(shown.changes(), from) - longestGap(sent, from));
    m.memory = most - baseline;
    return m;
}

// The checks every receiver's case makes of what it measured.
inline void expectPhoneUndisturbed(const ForgedSizeCase& c, const ForgedSizeMeasures& m) {
    ::testing::Test::RecordProperty(std::string("stall_ms_") + c.name, static_cast<int>(m.stall.count()));
    ::testing::Test::RecordProperty(std::string("memory_mb_") + c.name, static_cast<int>(m.memory >> 20));
    EXPECT_TRUE(m.neighboursEnded);
    EXPECT_EQ(m.closed, c.rounds * c.atOnce);
    EXPECT_FALSE(m.phoneError);
    EXPECT_TRUE(m.lastShown);
    EXPECT_LT(m.stall, kStallBound);
    EXPECT_LT(m.memory, kForgedSizeMemoryBound);
}

}  // namespace glimra::testing
