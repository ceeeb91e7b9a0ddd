#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Glimra/model/model_json.h"
#include "platform/foundation/json.h"

// Helpers for the tests of the model's JSON forms.
namespace glimra::model::testing {

// The value written as a file text and read back.
template <typename T>
T roundTrip(const T& value) {
    const Result<std::string> text = json::encode(toJson(value));
    EXPECT_TRUE(text) << (text ? "" : text.error().message);
    if (!text)
        return value;
    const Result<T> decoded = json::decodeDocument(*text, json::decodeValue<T>);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message);
    return decoded ? *decoded : value;
}

// The message of decoding `value` as T, or "" when it decodes.
template <typename T>
std::string decodeError(const json::Json& value) {
    const Result<T> decoded = json::decode(value, json::decodeValue<T>);
    return decoded ? std::string() : decoded.error().message;
}

// Decoding fails with an error whose JSON pointer is `pointer`.
template <typename T>
void expectDecodeFailsAt(const json::Json& value, std::string_view pointer) {
    const std::string error = decodeError<T>(value);
    EXPECT_EQ(error.rfind(std::string(pointer) + ":", 0), 0u) << "error: \"" << error << "\" for " << value.dump();
}

}  // namespace glimra::model::testing
