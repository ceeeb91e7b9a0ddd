/*
 * Turns the camera link's messages into JSON and back, and sorts incoming payloads by kind.
 * Writing goes from a struct through toJson to text. Reading runs the other way:
 * readPhoneMessageReporting checks size and nesting on the raw text, parses it, picks a decoder by
 * the "type" string and wraps the result in a PhoneMessage. A decoder's lambda throws JsonError on
 * a bad key, and decodeObject turns that into a Result. Nothing here keeps state between calls.
 */
#include "Glimra/remote_camera/camera_link_messages.h"

#include "platform/foundation/log.h"

namespace glimra::remote_camera {
namespace {

using json::Json;

// Integers as the phone writes them: a JSON integer in range, never a fraction or a string.
std::int64_t strictInteger(const Json& object, std::string_view key) {
    const Json& member = json::requiredMember(object, key);
    // Tested before the value is read, so the error can show what was found. 30 passes; 30.0
    // parses as a floating-point number and is refused, though it is whole.
    if (!member.is_number_integer()) {
        throw json::JsonError("/" + json::escapePointerSegment(key),
                              "key \"" + std::string(key) + "\" must be an integer, found " + member.dump());
    }
    return json::requiredValue<std::int64_t>(object, key);
}

// The test asks whether the optional holds a value, not whether that value is zero: a focusX of
// 0.0 is written, an unset one leaves no key.
void setIfPresent(Json& object, std::string_view key, const auto& value) {
    if (value)
        object[std::string(key)] = *value;
}

// Runs a decoder on a parsed object, turning a JsonError into a Result.
template <typename F>
auto decodeObject(const Json& object, F&& decoder) -> Result<decltype(decoder(object))> {
    if (!object.is_object())
        return Error{"a message must be a JSON object"};
    return json::decode(object, std::forward<F>(decoder));
}

// Walks one sequence at a time: the lead byte gives the number of continuation bytes, the smallest
// code point allowed at that length and the first bits. C3 A9 has one continuation byte and gives
// (0x03 << 6) | 0x29 = 0xE9, above its minimum of 0x80. An empty payload counts as valid.
bool isValidUtf8(std::span<const std::byte> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = std::to_integer<unsigned>(bytes[i]);
        std::size_t extra = 0;
        unsigned minimum = 0;
        unsigned codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, minimum = 0x80, codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, minimum = 0x800, codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, minimum = 0x10000, codePoint = lead & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a truncated sequence ends here
        // before the loop reads past the end: C3 as the last of 5 bytes gives 4 + 1 >= 5.
        if (i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = std::to_integer<unsigned>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The bit patterns alone let through forms UTF-8 forbids: C0 80 spells 0 in two bytes, ED
        // A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

Json toJson(const CameraInfoMessage& message) {
    return Json{{"type", kCameraInfoType},
                {"width", message.width},
                {"height", message.height},
                {"fps", message.fps},
                {"orientation", message.orientation}};
}

Json toJson(const CameraControlStateMessage& message) {
    return Json{{"type", kCameraControlStateType},
                {"currentZoom", message.currentZoom},
                {"minZoom", message.minZoom},
                {"maxZoom", message.maxZoom},
                {"focusLocked", message.focusLocked}};
}

Json toJson(const FileTransferStart& message) {
    Json object{{"type", kFileTransferStartType}, {"filename", message.filename}, {"fileSize", message.fileSize}};
    // Without a sessionID the key is left out, which the decoder reads back as no value.
    setIfPresent(object, "sessionID", message.sessionID);
    return object;
}

Json toJson(const FileTransferComplete& message) {
    Json object{{"type", kFileTransferCompleteType}, {"filename", message.filename}};
    setIfPresent(object, "sessionID", message.sessionID);
    return object;
}

Json toJson(const ControlCommand& command) {
    Json object{{"type", command.type}};
    setIfPresent(object, "position", command.position);
    setIfPresent(object, "orientation", command.orientation);
    setIfPresent(object, "zoomFactor", command.zoomFactor);
    setIfPresent(object, "focusMode", command.focusMode);
    setIfPresent(object, "focusX", command.focusX);
    setIfPresent(object, "focusY", command.focusY);
    setIfPresent(object, "sessionID", command.sessionID);
    return object;
}

// toJson copies the numbers as they are, so a NaN zoomFactor is only turned down by json::encode.
Result<std::string> encodeControlCommand(const ControlCommand& command) {
    return json::encode(toJson(command));
}

Result<CameraInfoMessage> decodeCameraInfo(const Json& object) {
    return decodeObject(object, [](const Json& o) {
        // The value is dropped; the call makes a missing or non-string "type" fail. Its text is
        // not compared, so choosing the right decoder is up to the caller.
        json::requiredValue<std::string>(o, "type");
        // Values in braces are evaluated left to right, so with several bad keys the error names
        // the first in this order.
        return CameraInfoMessage{strictInteger(o, "width"), strictInteger(o, "height"), strictInteger(o, "fps"),
                                 json::requiredValue<std::string>(o, "orientation")};
    });
}

Result<CameraControlStateMessage> decodeCameraControlState(const Json& object) {
    return decodeObject(object, [](const Json& o) {
        json::requiredValue<std::string>(o, "type");
        return CameraControlStateMessage{
            json::requiredValue<double>(o, "currentZoom"), json::requiredValue<double>(o, "minZoom"),
            json::requiredValue<double>(o, "maxZoom"), json::requiredValue<bool>(o, "focusLocked")};
    });
}

Result<FileTransferStart> decodeFileTransferStart(const Json& object) {
    return decodeObject(object, [](const Json& o) {
        json::requiredValue<std::string>(o, "type");
        return FileTransferStart{json::requiredValue<std::string>(o, "filename"), strictInteger(o, "fileSize"),
                                 json::optionalValue<std::string>(o, "sessionID")};
    });
}

Result<FileTransferComplete> decodeFileTransferComplete(const Json& object) {
    return decodeObject(object, [](const Json& o) {
        json::requiredValue<std::string>(o, "type");
        return FileTransferComplete{json::requiredValue<std::string>(o, "filename"),
                                    json::optionalValue<std::string>(o, "sessionID")};
    });
}

Result<ControlCommand> decodeControlCommand(const Json& object) {
    return decodeObject(object, [](const Json& o) {
        // Filled by position, so the order must match the fields of ControlCommand: exchanging
        // focusX and focusY would still compile. Only "type" is required, and it may be any
        // string.
        return ControlCommand{
            json::requiredValue<std::string>(o, "type"),        json::optionalValue<std::string>(o, "position"),
            json::optionalValue<std::string>(o, "orientation"), json::optionalValue<double>(o, "zoomFactor"),
            json::optionalValue<std::string>(o, "focusMode"),   json::optionalValue<double>(o, "focusX"),
            json::optionalValue<double>(o, "focusY"),           json::optionalValue<std::string>(o, "sessionID")};
    });
}

std::string payloadText(std::span<const std::byte> payload) {
    if (!isValidUtf8(payload))
        return "<non-utf8 payload>";
    return std::string(reinterpret_cast<const char*>(payload.data()), payload.size());
}

std::string payloadExcerpt(std::span<const std::byte> payload) {
    // The whole payload is checked before it is cut, so one bad byte beyond the cut still gives
    // the placeholder.
    if (!isValidUtf8(payload))
        return "<non-utf8 payload>";
    return logExcerpt(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

PhoneMessageReading readPhoneMessageReporting(std::span<const std::byte> payload) {
    // The limit itself is allowed: 65536 bytes are read, 65537 are refused.
    if (payload.size() > kMaxMessagePayload) {
        return {std::nullopt, "Refused a phone message of " + std::to_string(payload.size()) + " bytes: larger than " +
                                  std::to_string(kMaxMessagePayload) + " bytes"};
    }
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    // Measured on the text ahead of json::parse, which would otherwise build the nested values
    // first. Depth 16 passes, 17 does not.
    if (json::nestingDepth(text, kMaxMessageDepth) > kMaxMessageDepth) {
        return {std::nullopt, "Refused a phone message of " + std::to_string(payload.size()) +
                                  " bytes: nested more than " + std::to_string(kMaxMessageDepth) + " deep"};
    }
    const Result<Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_object())
        return {};
    const auto type = parsed->find("type");
    if (type == parsed->end() || !type->is_string())
        return {};
    const std::string& name = type->get_ref<const std::string&>();

    // An empty transfer name marks a status message, whose failure is dropped silently; with a
    // name the failure becomes the problem line. The decoder's own error text is not passed on.
    const auto read = [&](auto decoded, std::string_view transfer) -> PhoneMessageReading {
        if (decoded)
            return {PhoneMessage(std::move(*decoded)), {}};
        if (transfer.empty())
            return {};
        return {std::nullopt,
                "Could not decode backup transfer " + std::string(transfer) + ": " + payloadExcerpt(payload)};
    };
    if (name == kCameraInfoType)
        return read(decodeCameraInfo(*parsed), {});
    if (name == kCameraControlStateType)
        return read(decodeCameraControlState(*parsed), {});
    if (name == kFileTransferStartType)
        return read(decodeFileTransferStart(*parsed), "start");
    if (name == kFileTransferCompleteType)
        return read(decodeFileTransferComplete(*parsed), "complete");
    return {};
}

std::optional<PhoneMessage> readPhoneMessage(std::span<const std::byte> payload) {
    return readPhoneMessageReporting(payload).message;
}

}  // namespace glimra::remote_camera
