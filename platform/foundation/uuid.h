#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

// A 128-bit identifier. Text form: 36 characters, upper-case hexadecimal in 8-4-4-4-12 groups,
// e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
class Uuid {
public:
    using Bytes = std::array<uint8_t, 16>;

    // The nil identifier (all zero).
    constexpr Uuid() = default;
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random version 4 identifier from the kernel's random source.
    static Uuid random();
    // `count` random version 4 identifiers from one read of the kernel's random source, for code
    // that makes many at once (one read per identifier costs a system call each).
    static std::vector<Uuid> randomBatch(size_t count);

    // Accepts upper or lower case hexadecimal in exactly the 8-4-4-4-12 form, nothing else: no braces,
    // no "urn:uuid:" prefix, no surrounding spaces.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const { return *this == Uuid(); }
    // The version field (4 for random identifiers).
    int version() const { return bytes_[6] >> 4; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace glimra

template <>
struct std::hash<glimra::Uuid> {
    size_t operator()(const glimra::Uuid& uuid) const noexcept;
};
