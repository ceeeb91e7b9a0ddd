/*
 * Makes, parses and prints 128-bit identifiers, and hashes them for unordered containers. Random
 * identifiers take their bytes from fillRandom and then pass through versionFour, which overwrites
 * the fixed version and variant bits. Parsing and printing walk the same 36 positions and count
 * digits apart from characters, so printed text parses back to the same bytes.
 */
#include "platform/foundation/uuid.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/random.h>

namespace glimra {
namespace {

void fillRandom(uint8_t* data, size_t size) {
    while (size > 0) {
        // A call may give fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from where it stopped. After another error only the bytes still missing come from
        // random_device.
        const ssize_t n = ::getrandom(data, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (size == 0)
        return;
    // getrandom is missing only on kernels older than 3.17; random_device reads /dev/urandom there.
    std::random_device device;
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(device());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Marks random bytes as a version 4 identifier of the RFC 4122 variant.
Uuid::Bytes versionFour(Uuid::Bytes bytes) {
    // 0xFF in byte 6 becomes 0x4F, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

constexpr bool isDashPosition(size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes;
    fillRandom(bytes.data(), bytes.size());
    return Uuid(versionFour(bytes));
}

std::vector<Uuid> Uuid::randomBatch(size_t count) {
    std::vector<Bytes> raw(count);
    fillRandom(reinterpret_cast<uint8_t*>(raw.data()), raw.size() * sizeof(Bytes));
    std::vector<Uuid> ids;
    ids.reserve(count);
    for (Bytes& bytes : raw)
        ids.push_back(Uuid(versionFour(bytes)));
    return ids;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0)
            return std::nullopt;
        // The high digit comes first: "3F" makes the byte 0x30, then 0x3F. The digits are ORed in,
        // so bytes has to start at zero. 36 characters less four dashes leave 32 digits, which
        // keeps the index below 16.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(36, '-');
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i))
            continue;
        const uint8_t byte = bytes_[nibble / 2];
        text[i] = kDigits[nibble % 2 == 0 ? byte >> 4 : byte & 0x0F];
        ++nibble;
    }
    return text;
}

}  // namespace glimra

size_t std::hash<glimra::Uuid>::operator()(const glimra::Uuid& uuid) const noexcept {
    // The bytes are random already for version 4; mixing both halves keeps nil-heavy or sequential
    // identifiers from colliding.
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, uuid.bytes().data(), 8);
    std::memcpy(&b, uuid.bytes().data() + 8, 8);
    uint64_t h = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    // Folds the high bits into the low ones, which tables may use to pick a bucket.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}
