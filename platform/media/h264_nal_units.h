#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace glimra::media {

// The NAL units of an H.264 Annex B byte stream, each without its start code (00 00 01 or
// 00 00 00 01), in stream order. Bytes before the first start code are dropped; a 4-byte start code
// is recognised before a 3-byte one, so the zero in front of 00 00 01 is not part of the preceding
// unit, and a start code at the very end adds no empty unit. The spans point into `bytes`.
std::vector<std::span<const std::uint8_t>> splitNALUnits(std::span<const std::uint8_t> bytes);

}  // namespace glimra::media
