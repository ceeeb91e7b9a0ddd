#pragma once

#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Timed caption lines with the timing of their single words. A project holds a list of segments;
// the compositor shows the first segment whose range holds the frame time. The records check no
// relation between their times: the editor's caption operations set them.
//
// Thread: any (values).
namespace glimra::model {

struct CaptionWord {
    Uuid id = Uuid::random();
    std::string text;  // may still hold special tokens and time tags that the clean-up removes
    double startTime = 0;
    double endTime = 0;    // the word is spoken while startTime <= time < endTime
    float confidence = 0;  // carried along; no caption operation reads it

    bool operator==(const CaptionWord&) const = default;
};

struct CaptionSegment {
    Uuid id = Uuid::random();
    std::string text;                // shown only when no word has any text left after clean-up
    double startTime = 0;            // the entrance animation counts from here
    double endTime = 0;              // shown while startTime <= time < endTime
    std::vector<CaptionWord> words;  // in spoken order

    bool operator==(const CaptionSegment&) const = default;
};

json::Json toJson(const CaptionWord& word);
json::Json toJson(const CaptionSegment& segment);

}  // namespace glimra::model

namespace glimra::json {

// Every key is required.
template <>
struct JsonDecoder<model::CaptionWord> {
    static model::CaptionWord decode(const Json& value);
};
template <>
struct JsonDecoder<model::CaptionSegment> {
    static model::CaptionSegment decode(const Json& value);
};

}  // namespace glimra::json
