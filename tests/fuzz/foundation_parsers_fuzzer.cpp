// The foundation parsers that read text from files and peers: the settings file, identifiers,
// timestamps, base64 and user-dirs.dirs. The first byte picks the parser, the rest is its input.
// Besides crashes, it checks that whatever parses also prints back and parses again the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/base64.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

void fuzzDefaults(std::string_view text) {
    auto decoded = glimra::detail::decodeDefaults(text);
    if (!decoded)
        return;
    // What was read must be written and read back unchanged (unknown entries aside).
    auto encoded = glimra::json::encode(glimra::detail::encodeDefaults(decoded->values));
    check(bool(encoded));
    auto again = glimra::detail::decodeDefaults(*encoded);
    check(bool(again));
    check(again->values == decoded->values);
}

void fuzzUuid(std::string_view text) {
    auto uuid = glimra::Uuid::parse(text);
    if (!uuid)
        return;
    const std::string printed = uuid->string();
    check(printed.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i)
        check(printed[i] == upper(text[i]));
}

void fuzzInstant(std::string_view text) {
    auto instant = glimra::Instant::parseIso8601(text);
    if (!instant)
        return;
    check(instant->iso8601() == text);
}

void fuzzBase64(std::string_view text) {
    auto bytes = glimra::base64Decode(text);
    if (!bytes)
        return;
    check(glimra::base64Encode(*bytes) == text);
}

void fuzzUserDirs(std::string_view text) {
    auto folder = glimra::videosFolderFromUserDirs(text, "/home/fuzz");
    if (!folder)
        return;
    check(folder->is_absolute());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0:
            fuzzDefaults(text);
            break;
        case 1:
            fuzzUuid(text);
            break;
        case 2:
            fuzzInstant(text);
            break;
        case 3:
            fuzzBase64(text);
            break;
        case 4:
            fuzzUserDirs(text);
            break;
    }
    return 0;
}
