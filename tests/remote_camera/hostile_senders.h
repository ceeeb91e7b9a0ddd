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
#include "tests/support/test_phone_peer.h"

// Senders that send what a phone would not, for tests of both receivers of the phone link (the
// app's and the virtual camera's): messages that do not decode, transfers that are refused, line
// breaks and escapes, messages far too large or too deep. Each case says which lines it makes each
// receiver write, so a test can count them.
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
    // Whether every message makes a line or is counted in the app (neighbours are only turned away
    // while a phone is there, and one that closes first may be gone before that).
    bool appExact = true;
};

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

    const LineKind appUnread{"❌ Could not decode backup transfer start: ", "❌ ",
                             " more phone messages could not be read"};
    const LineKind appRefusedUnread{"❌ Refused a phone message of ", "❌ ", " more phone messages could not be read"};
    const LineKind appInvalid{"❌ Invalid backup transfer start: ", "❌ ", " more backup transfers refused"};
    const LineKind appTurnedAway{"📱 Rejecting new GlimraCam connection", "📱 Rejected ", " more GlimraCam connections"};
    const LineKind cameraUnread{"Glimra virtual camera could not read a message from ",
                                "Glimra virtual camera could not read a message ", " more times"};
    const LineKind cameraRefused{"Glimra virtual camera refused a file transfer of ",
                                 "Glimra virtual camera refused a file transfer ", " more times"};
    return {
        {"MalformedStartsFromNeighbours", true, 100, malformedStart, appTurnedAway, cameraUnread, false},
        {"RefusedStartsFromNeighbours", true, 100, refusedStart, appTurnedAway, cameraRefused, false},
        {"PhoneSendsMalformedStarts", false, 1000, malformedStart, appUnread, cameraUnread},
        {"PhoneSendsRefusedStarts", false, 1000, refusedStart, appInvalid, cameraRefused},
        {"LineBreaksAndEscapesInTheMessage", false, 100, lineBreaks, appUnread, cameraUnread},
        {"LineBreaksInAName", false, 100, escapedName, appInvalid, cameraRefused},
        {"TenMegabyteMessages", false, 3, tenMegabytes, appRefusedUnread, cameraUnread},
        {"TenMegabytesOfNesting", false, 3, nested(remote_camera::kMaxFramePayload), appRefusedUnread, cameraUnread},
        {"NestingWithinTheSizeLimit", false, 3, nested(60'000), appRefusedUnread, cameraUnread},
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

// A line that a peer's text could not have broken or begun: no control character anywhere (C0, DEL
// or the C1 line break; the writer ends each line with one), and the peer's marker nowhere at its
// start.
inline bool isCleanLine(std::string_view line) {
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    return !control && line.rfind("FORGED", 0) != 0 && line.find("\xC2\x85") == std::string_view::npos;
}

// Sends the case's messages: from neighbours on 127.0.0.2, one connection each, one after the other;
// or from the phone given. A neighbour that is closed before it has sent is no error.
inline std::error_code sendHostile(const HostileCase& c, std::uint16_t port, TestPhonePeer* phone) {
    for (int i = 0; i < c.count; ++i) {
        const std::string text = c.message(i);
        const auto payload = std::as_bytes(std::span(text));
        if (!c.fromNeighbours) {
            if (const auto error =
                    phone->sendFrame(static_cast<std::uint32_t>(remote_camera::CameraLinkFrameType::message), payload))
                return error;
            continue;
        }
        TestPhonePeer neighbour;
        if (const auto error = neighbour.connect(port, "127.0.0.2"))
            return error;
        (void)neighbour.sendFrame(static_cast<std::uint32_t>(remote_camera::CameraLinkFrameType::message), payload);
        neighbour.close();
    }
    return {};
}

}  // namespace glimra::testing
