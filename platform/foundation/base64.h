#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

using Bytes = std::vector<uint8_t>;

// Standard base64 (RFC 4648 alphabet, with '=' padding, no line breaks).
std::string base64Encode(const uint8_t* data, size_t size);
inline std::string base64Encode(const Bytes& bytes) {
    return base64Encode(bytes.data(), bytes.size());
}

// Strict decoding: padding required, no whitespace, no characters outside the alphabet, and unused
// bits must be zero, so every text has at most one meaning.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace glimra
