#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_link_messages.h"
#include "tests/remote_camera/log_capture.h"

namespace glimra::remote_camera {
namespace {

using testing::LogCapture;

std::optional<PhoneMessage> read(std::string_view text) {
    return readPhoneMessage(std::as_bytes(std::span(text)));
}

// Which message a payload gave: "none" or the message's "type".
std::string kindOf(const std::optional<PhoneMessage>& message) {
    if (!message)
        return "none";
    return std::visit([](const auto& m) { return toJson(m)["type"].template get<std::string>(); }, *message);
}

struct MessageCase {
    const char* name;
    std::string payload;
    std::string kind;
    // The problem line, or empty for a silent drop.
    std::string problem;
};

std::vector<MessageCase> messageCases() {
    const std::string info = R"("type":"camera_info","width":1920,"height":1080,"fps":30)";
    const std::string start = R"("type":"file_transfer_start","filename":"take1.mov")";
    const std::string withLineBreaks = "{" + start + ",\r\n\"fileSize\":\"\\u001b[31m\",\n\"❌ forged\":1}";
    const std::string longStart = "{" + start + R"(,"fileSize":")" + std::string(1000, 'x') + "\"}";
    // A camera_info whose extra key holds arrays `depth` deep, inside the message's own object.
    const auto nested = [&](int depth) {
        return "{" + info + R"(,"orientation":"p","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    return {
        {"NotJson", "not json", "none", ""},
        {"Empty", "", "none", ""},
        {"Array", "[1,2]", "none", ""},
        {"String", "\"camera_info\"", "none", ""},
        {"NumericType", R"({"type":3})", "none", ""},
        {"NoType", R"({"width":1})", "none", ""},
        {"CommandNamesAreNotForTheComputer", R"({"type":"set_zoom","zoomFactor":2})", "none", ""},
        {"CameraInfo", "{" + info + R"(,"orientation":"portrait","extra":true})", "camera_info", ""},
        {"CameraInfoWithoutOrientation", "{" + info + "}", "none", ""},
        // The whole payload is the JSON value: nothing may follow it, not even after a NUL.
        {"CameraInfoThenNulAndJunk", "{" + info + R"(,"orientation":"p"})" + std::string("\0junk", 5), "none", ""},
        {"CameraInfoThenJunk", "{" + info + R"(,"orientation":"p"})" + "junk", "none", ""},
        {"CameraInfoThenNul", "{" + info + R"(,"orientation":"p"})" + std::string(1, '\0'), "none", ""},
        {"NulBeforeCameraInfo", std::string(1, '\0') + "{" + info + R"(,"orientation":"p"})", "none", ""},
        {"CameraInfoFractionalWidth",
         R"({"type":"camera_info","width":1920.5,"height":1080,"fps":30,"orientation":"p"})", "none", ""},
        {"CameraInfoIntegerAsFloat",
         R"({"type":"camera_info","width":1920.0,"height":1080,"fps":30,"orientation":"p"})", "none", ""},
        {"CameraInfoWidthAsString", R"({"type":"camera_info","width":"1920","height":1080,"fps":30,"orientation":"p"})",
         "none", ""},
        {"ControlState",
         R"({"type":"camera_control_state","currentZoom":2,"minZoom":1,"maxZoom":15,"focusLocked":true})",
         "camera_control_state", ""},
        {"ControlStateNumericBoolean",
         R"({"type":"camera_control_state","currentZoom":2,"minZoom":1,"maxZoom":15,"focusLocked":1})", "none", ""},
        {"TransferStart", "{" + start + R"(,"fileSize":10,"sessionID":null})", "file_transfer_start", ""},
        {"TransferStartFractionalSize", "{" + start + R"(,"fileSize":2.5})", "none",
         "Could not decode backup transfer start: {" + start + R"(,"fileSize":2.5})"},
        {"TransferStartHugeSize", "{" + start + R"(,"fileSize":18446744073709551615})", "none",
         "Could not decode backup transfer start: {" + start + R"(,"fileSize":18446744073709551615})"},
        {"TransferStartSessionNotString", "{" + start + R"(,"fileSize":10,"sessionID":7})", "none",
         "Could not decode backup transfer start: {" + start + R"(,"fileSize":10,"sessionID":7})"},
        {"TransferComplete", R"({"type":"file_transfer_complete","filename":"take1.mov"})", "file_transfer_complete",
         ""},
        {"TransferCompleteWithoutName", R"({"type":"file_transfer_complete"})", "none",
         R"(Could not decode backup transfer complete: {"type":"file_transfer_complete"})"},
        // The payload in the line cannot start a line of its own, however it is written.
        {"TransferStartWithLineBreaksAndEscapes", withLineBreaks, "none",
         R"(Could not decode backup transfer start: {"type":"file_transfer_start","filename":"take1.mov",\r\n"fileSize":"\\u001b[31m",\n"❌ forged":1})"},
        {"TransferStartLong", longStart, "none",
         "Could not decode backup transfer start: " + longStart.substr(0, 200) + "… (" +
             std::to_string(longStart.size()) + " bytes in all)"},
        // Nesting as deep as the limit is read; deeper, or larger than the limit, is refused unread.
        {"NestedToTheLimit", nested(15), "camera_info", ""},
        {"NestedDeeper", nested(16), "none",
         "Refused a phone message of " + std::to_string(nested(16).size()) + " bytes: nested more than 16 deep"},
        {"BracketsInStringsDoNotCount", "{" + info + R"(,"orientation":")" + std::string(40, '[') + R"(\"{"})",
         "camera_info", ""},
        {"DeepUnclosedNesting", std::string(17, '{'), "none",
         "Refused a phone message of 17 bytes: nested more than 16 deep"},
        {"UnclosedNestingLargerThanTheLimit", std::string(65537, '['), "none",
         "Refused a phone message of 65537 bytes: larger than 65536 bytes"},
    };
}

class PhoneMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PhoneMessageTest, DecodesOrDropsAsTheProtocolSays) {
    LogCapture log;
    const MessageCase& c = GetParam();
    const PhoneMessageReading reading = readPhoneMessageReporting(std::as_bytes(std::span(c.payload)));
    EXPECT_EQ(kindOf(reading.message), c.kind);
    EXPECT_EQ(reading.problem, c.problem);
    // The reader only says what went wrong; its callers write the line.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

INSTANTIATE_TEST_SUITE_P(CameraLinkMessages, PhoneMessageTest, ::testing::ValuesIn(messageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraLinkMessages, DecodedValuesAreTheOnesSent) {
    const auto state =
        read(R"({"type":"camera_control_state","currentZoom":2,"minZoom":1,"maxZoom":15,"focusLocked":true})");
    ASSERT_TRUE(state);
    EXPECT_EQ(std::get<CameraControlStateMessage>(*state), (CameraControlStateMessage{2, 1, 15, true}));

    // A null session identifier is the same as none.
    const auto withNull = read(R"({"type":"file_transfer_start","filename":"a.mov","fileSize":10,"sessionID":null})");
    const auto without = read(R"({"type":"file_transfer_start","filename":"a.mov","fileSize":10})");
    ASSERT_TRUE(withNull && without);
    EXPECT_EQ(std::get<FileTransferStart>(*withNull), (FileTransferStart{"a.mov", 10, std::nullopt}));
    EXPECT_EQ(std::get<FileTransferStart>(*without), std::get<FileTransferStart>(*withNull));

    // Every message goes through its own JSON form and back unchanged.
    const CameraInfoMessage info{1080, 1920, 30, "portrait"};
    EXPECT_EQ(decodeCameraInfo(toJson(info)).value(), info);
    const FileTransferComplete complete{"b.mov", "s-2"};
    EXPECT_EQ(decodeFileTransferComplete(toJson(complete)).value(), complete);
}

TEST(CameraLinkMessages, CommandsAreCompactAndCarryOnlyTheirFields) {
    struct Case {
        ControlCommand command;
        std::string json;
    };
    const Case cases[] = {
        {{.type = "set_zoom", .zoomFactor = 2.5}, R"({"type":"set_zoom","zoomFactor":2.5})"},
        {{.type = "set_orientation", .orientation = "landscape"},
         R"({"type":"set_orientation","orientation":"landscape"})"},
        {{.type = "set_focus_mode", .focusMode = "locked"}, R"({"type":"set_focus_mode","focusMode":"locked"})"},
        {{.type = "focus_at", .focusX = 0.0, .focusY = 1.0}, R"({"type":"focus_at","focusX":0.0,"focusY":1.0})"},
        {{.type = "stop_local_backup", .sessionID = "S1"}, R"({"type":"stop_local_backup","sessionID":"S1"})"},
        {{.type = "ping"}, R"({"type":"ping"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Result<std::string> encoded = encodeControlCommand(c.command);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(*encoded, c.json);
        const auto parsed = json::parse(*encoded);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(decodeControlCommand(*parsed).value(), c.command);
    }
    // Numbers that JSON cannot carry: the command cannot be encoded.
    EXPECT_FALSE(encodeControlCommand({.type = "set_zoom", .zoomFactor = std::nan("")}));
    EXPECT_FALSE(
        encodeControlCommand({.type = "focus_at", .focusX = std::numeric_limits<double>::infinity(), .focusY = 0}));
}

TEST(CameraLinkMessages, PayloadTextNamesBytesThatAreNotUtf8) {
    const std::string valid = "{\"name\":\"K\xC3\xA4se\"}";
    EXPECT_EQ(payloadText(std::as_bytes(std::span(valid))), valid);
    for (const std::string bad : {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
        EXPECT_EQ(payloadText(std::as_bytes(std::span(bad))), "<non-utf8 payload>");
    }
}

}  // namespace
}  // namespace glimra::remote_camera
