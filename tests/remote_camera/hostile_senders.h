#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "platform/foundation/text.h"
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

}  // namespace glimra::testing
