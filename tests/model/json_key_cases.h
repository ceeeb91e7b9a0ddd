#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"
#include "tests/model/json_cases.h"

// Checks over the keys of a record's JSON object, built on the document cases of json_cases.h.
namespace glimra::model::testing {

// Decoding fails naming the key whenever one key of the object at `at` (a JSON pointer into
// `document`) is left out, apart from the `optional` ones.
template <typename T>
void expectEveryKeyRequired(const json::Json& document, const std::string& at = "",
                            std::initializer_list<std::string_view> optional = {}) {
    const json::Json::json_pointer object(at);
    for (const auto& [key, value] : document[object].items()) {
        if (std::find(optional.begin(), optional.end(), key) != optional.end())
            continue;
        json::Json missing = document;
        missing[object].erase(key);
        expectDecodeFailures<T>({{missing.dump(), at + "/" + key}});
    }
}

// Decoding fails naming the place when the value at `at` is replaced by `value`.
template <typename T>
void expectRefusedAt(const json::Json& document, const std::string& at, json::Json value) {
    json::Json changed = document;
    changed[json::Json::json_pointer(at)] = std::move(value);
    expectDecodeFailures<T>({{changed.dump(), at}});
}

}  // namespace glimra::model::testing
