#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/foundation/json.h"
#include "platform/foundation/result.h"

// The JSON messages of the camera link (frame type 3). Keys are the field names in camel case; a
// decoder needs every required key with a value of its JSON type, takes an optional key that is
// absent or null as no value, and ignores keys it does not know. Integers must be JSON integers in
// range (no fractions), booleans must be true or false.
namespace glimra::remote_camera {

// Phone to computer: the size of the picture the phone streams. Only width and height are used.
struct CameraInfoMessage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 0;
    std::string orientation;
    bool operator==(const CameraInfoMessage&) const = default;
};

// Phone to computer: the camera's zoom factor, its allowed range and the focus lock.
struct CameraControlStateMessage {
    double currentZoom = 1.0;
    double minZoom = 0.5;
    double maxZoom = 10.0;
    bool focusLocked = false;
    bool operator==(const CameraControlStateMessage&) const = default;
};

// Phone to computer: a backup file of fileSize bytes follows in backup-chunk frames.
struct FileTransferStart {
    std::string filename;
    std::int64_t fileSize = 0;
    std::optional<std::string> sessionID;
    bool operator==(const FileTransferStart&) const = default;
};

// Phone to computer: every chunk of the named file has been sent.
struct FileTransferComplete {
    std::string filename;
    std::optional<std::string> sessionID;
    bool operator==(const FileTransferComplete&) const = default;
};

// Computer to phone: one command; `type` names it and only the fields it uses are set.
struct ControlCommand {
    std::string type;
    std::optional<std::string> position;
    std::optional<std::string> orientation;
    std::optional<double> zoomFactor;
    std::optional<std::string> focusMode;
    std::optional<double> focusX;
    std::optional<double> focusY;
    std::optional<std::string> sessionID;
    bool operator==(const ControlCommand&) const = default;
};

inline constexpr std::string_view kCameraInfoType = "camera_info";
inline constexpr std::string_view kCameraControlStateType = "camera_control_state";
inline constexpr std::string_view kFileTransferStartType = "file_transfer_start";
inline constexpr std::string_view kFileTransferCompleteType = "file_transfer_complete";

// Each message as its JSON object, "type" included.
json::Json toJson(const CameraInfoMessage& message);
json::Json toJson(const CameraControlStateMessage& message);
json::Json toJson(const FileTransferStart& message);
json::Json toJson(const FileTransferComplete& message);
// Only the fields that have a value are written, never null.
json::Json toJson(const ControlCommand& command);

// The compact JSON text of a command; fails for a number that is not finite.
Result<std::string> encodeControlCommand(const ControlCommand& command);

// Decoders of one message from its JSON object; the error names the offending key.
Result<CameraInfoMessage> decodeCameraInfo(const json::Json& object);
Result<CameraControlStateMessage> decodeCameraControlState(const json::Json& object);
Result<FileTransferStart> decodeFileTransferStart(const json::Json& object);
Result<FileTransferComplete> decodeFileTransferComplete(const json::Json& object);
Result<ControlCommand> decodeControlCommand(const json::Json& object);

using PhoneMessage =
    std::variant<CameraInfoMessage, CameraControlStateMessage, FileTransferStart, FileTransferComplete>;

// The largest message payload read, and how deep its arrays and objects may nest: the phone's
// messages are flat objects of a few hundred bytes. A larger or deeper one is refused unread, so a
// hostile one costs no more memory than its bytes.
inline constexpr std::size_t kMaxMessagePayload = 64 * 1024;
inline constexpr std::size_t kMaxMessageDepth = 16;

// What reading a message payload gave: the message, or none; `problem` is the error line (without
// its emoji) of a payload dropped with one, empty for one dropped silently.
struct PhoneMessageReading {
    std::optional<PhoneMessage> message;
    std::string problem;
};

// Reads a message payload the phone sent. Payloads that are not a JSON object with a string
// "type", types other than the four phone messages, and status messages that do not decode are
// dropped silently. A transfer message that does not decode is dropped with the problem "Could not
// decode backup transfer start: " (or "complete: ") + the payload (see payloadExcerpt); a payload
// larger than kMaxMessagePayload or nested deeper than kMaxMessageDepth is refused unread, with a
// problem that says so. Writes no line itself.
PhoneMessageReading readPhoneMessageReporting(std::span<const std::byte> payload);
// The message only.
std::optional<PhoneMessage> readPhoneMessage(std::span<const std::byte> payload);

// The payload as UTF-8 text, or "<non-utf8 payload>" when it is not valid UTF-8.
std::string payloadText(std::span<const std::byte> payload);
// The same for a log line: control characters escaped and a long payload cut (see logExcerpt).
std::string payloadExcerpt(std::span<const std::byte> payload);

}  // namespace glimra::remote_camera
