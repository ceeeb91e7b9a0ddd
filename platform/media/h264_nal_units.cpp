/*
 * Scans the stream once: each start code closes the unit open before it and opens the next, and
 * the end of input closes the last.
 */
#include "platform/media/h264_nal_units.h"

#include <optional>

namespace glimra::media {

std::vector<std::span<const std::uint8_t>> splitNALUnits(std::span<const std::uint8_t> b) {
    std::vector<std::span<const std::uint8_t>> units;
    const std::size_t n = b.size();
    // Keeps the unsigned n - 4 below from wrapping.
    if (n < 4)
        return units;
    std::optional<std::size_t> start;
    const auto closeUnitAt = [&](std::size_t end) {
        if (start && *start < end)
            units.push_back(b.subspan(*start, end - *start));
    };
    std::size_t i = 0;
    while (i <= n - 4) {
        std::size_t codeLength = 0;
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) {
            codeLength = 4;
        } else if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            codeLength = 3;
        }
        if (codeLength == 0) {
            ++i;
            continue;
        }
        closeUnitAt(i);
        i += codeLength;
        start = i;
    }
    // The loop needs four bytes ahead, so a three-byte code at i = n - 3 is met only here; start
    // becomes n, which adds no unit.
    if (i <= n - 3 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
        closeUnitAt(i);
        start = i + 3;
    }
    closeUnitAt(n);
    return units;
}

}  // namespace glimra::media
