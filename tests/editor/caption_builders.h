#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Glimra/model/caption_segment.h"

// Small caption words for the caption tests, and their texts for comparing.
namespace glimra::editor::testing {

inline model::CaptionWord captionWord(std::string text, double start, double end, float confidence = 0.8f) {
    model::CaptionWord word;
    word.text = std::move(text);
    word.startTime = start;
    word.endTime = end;
    word.confidence = confidence;
    return word;
}

inline std::vector<std::string> wordTexts(const std::vector<model::CaptionWord>& words) {
    std::vector<std::string> texts;
    for (const model::CaptionWord& word : words)
        texts.push_back(word.text);
    return texts;
}

}  // namespace glimra::editor::testing
