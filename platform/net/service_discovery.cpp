/*
 * Checks TXT records before they are published and gives the discovery enums names for messages;
 * it keeps no state, and the first record that breaks a rule decides the text returned.
 */
#include "platform/net/service_discovery.h"

namespace glimra::net {

std::string txtRecordProblem(const std::vector<TxtRecord>& txt) {
    for (const auto& record : txt) {
        if (record.key.empty())
            return "a TXT record has an empty key";
        if (record.key.find('=') != std::string::npos)
            return "the TXT key \"" + record.key + "\" contains '='";
        // The 1 is for the '=' between key and value: a 3-byte key with a 251-byte value makes 255
        // and passes, one byte more makes 256 and is refused.
        const std::size_t size = record.key.size() + 1 + record.value.size();
        if (size > 255) {
            return "the TXT record \"" + record.key + "\" takes " + std::to_string(size) + " bytes, more than 255";
        }
    }
    return {};
}

std::string_view toString(AdvertiserState state) {
    switch (state) {
        case AdvertiserState::idle:
            return "idle";
        case AdvertiserState::registering:
            return "registering";
        case AdvertiserState::advertising:
            return "advertising";
        case AdvertiserState::nameCollision:
            return "nameCollision";
        case AdvertiserState::failed:
            return "failed";
    }
    // Reached only by a value cast from outside the enumerators.
    return "unknown";
}

std::string_view toString(BrowseEventKind kind) {
    switch (kind) {
        case BrowseEventKind::added:
            return "added";
        case BrowseEventKind::removed:
            return "removed";
        case BrowseEventKind::failed:
            return "failed";
    }
    return "unknown";
}

}  // namespace glimra::net
