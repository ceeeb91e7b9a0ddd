#include <gtest/gtest.h>

#include "Glimra/model/vertical_preset.h"
#include "platform/foundation/json.h"

// The quick presets as the layout inspector stores and reads them: each as its name, and only the
// four names read back.
namespace glimra::editor {
namespace {

using model::VerticalPreset;

TEST(VerticalPresetCodingTest, CodedAsItsNameAndOnlyExactNamesDecode) {
    for (const auto& [preset, name] : EnumStrings<VerticalPreset>::kTable) {
        const json::Json coded = json::enumValue(preset);
        EXPECT_EQ(coded, json::Json(std::string(name)));
        EXPECT_EQ(json::decodeValue<VerticalPreset>(coded), preset);
    }
    for (const char* text : {"tiktok pro", "TIKTOK PRO", "Talking head", ""})
        EXPECT_THROW(json::decodeValue<VerticalPreset>(json::Json(text)), json::JsonError) << text;
    EXPECT_THROW(json::decodeValue<VerticalPreset>(json::Json(2)), json::JsonError);
}

}  // namespace
}  // namespace glimra::editor
