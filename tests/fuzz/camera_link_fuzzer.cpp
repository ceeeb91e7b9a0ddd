// Feeds arbitrary bytes to the camera link's parsers the way a phone's connection delivers them: cut
// into chunks of sizes taken from the input's first bytes, reassembled into frames, messages read
// and checked, NAL units split, and backup names reduced.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "Glimra/remote_camera/backup_file.h"
#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "platform/foundation/log.h"
#include "platform/media/h264_nal_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        glimra::setLogWriter([](glimra::LogStream, std::string_view) {});
        return true;
    }();
    (void)quiet;

    using namespace glimra::remote_camera;
    // First four bytes: chunk sizes 1..256 used in turn; the rest is the stream.
    constexpr size_t kHeader = 4;
    if (size < kHeader)
        return 0;
    size_t chunkSizes[kHeader];
    for (size_t i = 0; i < kHeader; ++i)
        chunkSizes[i] = size_t(data[i]) + 1;
    const auto stream = std::as_bytes(std::span(data + kHeader, size - kHeader));

    FrameReassembler reassembler;
    const auto onFrame = [](std::uint32_t type, std::span<const std::byte> payload) {
        if (type == static_cast<std::uint32_t>(CameraLinkFrameType::video)) {
            const auto units = glimra::media::splitNALUnits(
                std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
            for (const auto unit : units) {
                if (unit.data() < reinterpret_cast<const std::uint8_t*>(payload.data()) || unit.empty())
                    __builtin_trap();
            }
        } else if (type == static_cast<std::uint32_t>(CameraLinkFrameType::message)) {
            const auto message = readPhoneMessage(payload);
            if (!message)
                return;
            if (const auto* start = std::get_if<FileTransferStart>(&*message)) {
                const auto name = backupFileName(start->filename);
                if (name && (name->empty() || name->find('/') != std::string::npos || *name == ".."))
                    __builtin_trap();
            }
        }
    };
    size_t at = 0;
    for (size_t turn = 0; at < stream.size(); ++turn) {
        const size_t n = std::min(chunkSizes[turn % kHeader], stream.size() - at);
        reassembler.append(stream.subspan(at, n));
        reassembler.process(onFrame);
        at += n;
    }
    return 0;
}
