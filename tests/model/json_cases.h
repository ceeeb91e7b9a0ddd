#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/foundation/json.h"

namespace glimra::model::testing {

// A document that must not decode, and the JSON pointer its error must name ("" for the document
// itself).
struct FailingDocument {
    std::string json;
    std::string pointer;
};

// Decodes each document as T and expects the failure to start with "<pointer>:".
template <typename T>
void expectDecodeFailures(std::initializer_list<FailingDocument> cases) {
    for (const FailingDocument& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = json::decodeDocument(c.json, json::decodeValue<T>);
        ASSERT_FALSE(decoded);
        if (!c.pointer.empty()) {
            EXPECT_EQ(decoded.error().message.rfind(c.pointer + ":", 0), 0u) << decoded.error().message;
        }
    }
}

// Encodes, writes, reads and decodes a value.
template <typename T>
T roundTrip(const T& value) {
    const Result<std::string> text = json::encode(toJson(value));
    EXPECT_TRUE(text);
    if (!text)
        return value;
    auto decoded = json::decodeDocument(*text, json::decodeValue<T>);
    EXPECT_TRUE(decoded) << decoded.error().message;
    return decoded ? *decoded : value;
}

// The text of an object with one key replaced, or without it.
inline std::string withKey(const json::Json& object, const std::string& key, const json::Json& replacement) {
    json::Json copy = object;
    copy[key] = replacement;
    return copy.dump();
}

inline std::string withoutKey(const json::Json& object, const std::string& key) {
    json::Json copy = object;
    copy.erase(key);
    return copy.dump();
}

}  // namespace glimra::model::testing
