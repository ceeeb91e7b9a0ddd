/*
 * Checks the automatic zoom configuration: presets fill in a whole configuration, and JSON must
 * carry every field of it. The preset name table drives the loops, so a preset added to that table
 * is covered by the distinctness and round-trip checks without further edits.
 */
#include <gtest/gtest.h>

#include "Glimra/model/auto_zoom_config.h"
#include "tests/model/json_round_trip.h"

namespace glimra::model {
namespace {

using Preset = AutoZoomConfig::AutoZoomPreset;
using testing::expectDecodeFailsAt;
using testing::roundTrip;

TEST(AutoZoomConfigTest, PresetsWriteEveryField) {
    // A default-constructed configuration and the default preset must stay equal, so a change to
    // one has to be made to the other.
    EXPECT_EQ(AutoZoomConfig{}, AutoZoomConfig::forPreset(Preset::defaultPreset));

    const AutoZoomConfig tutorial = AutoZoomConfig::forPreset(Preset::tutorial);
    EXPECT_EQ(tutorial.preset, Preset::tutorial);
    EXPECT_EQ(tutorial.regionGridSize, 4);
    EXPECT_EQ(tutorial.minimumGap, 0.4);
    EXPECT_TRUE(tutorial.enableSmoothFollow);
    const AutoZoomConfig focus = AutoZoomConfig::forPreset(Preset::clickFocus);
    EXPECT_EQ(focus.typingZoomScale, 1.0);
    EXPECT_EQ(focus.scrollZoomScale, 1.0);
    EXPECT_FALSE(focus.enableSmoothFollow);
    const AutoZoomConfig cinematic = AutoZoomConfig::forPreset(Preset::cinematic);
    EXPECT_EQ(cinematic.holdDuration, 2.5);
    EXPECT_EQ(cinematic.smoothFollowZoomScale, 1.25);
    EXPECT_EQ(AutoZoomConfig::forPreset(Preset::smoothFollow).clickZoomScale, 1.4);

    // Applying overwrites whatever was edited before, and every preset is its own configuration.
    AutoZoomConfig edited = tutorial;
    edited.holdDuration = 9;
    edited.apply(Preset::defaultPreset);
    EXPECT_EQ(edited, AutoZoomConfig{});
    for (const auto& [a, nameA] : EnumStrings<Preset>::kTable) {
        for (const auto& [b, nameB] : EnumStrings<Preset>::kTable) {
            if (a != b) {
                // The label of the second preset is overwritten with that of the first, so the two
                // can differ only in their actual settings. Without this step, two presets with
                // identical numbers would pass merely because their names differ.
                AutoZoomConfig other = AutoZoomConfig::forPreset(b);
                other.preset = a;
                EXPECT_NE(AutoZoomConfig::forPreset(a), other) << nameA << " / " << nameB;
            }
        }
    }
}

TEST(AutoZoomConfigTest, JsonCarriesAllFifteenKeys) {
    EXPECT_EQ(toJson(AutoZoomConfig{}), json::Json::parse(R"({
        "clickZoomScale": 1.5, "typingZoomScale": 1.2, "scrollZoomScale": 1.1, "zoomInDuration": 0.3,
        "holdDuration": 1.0, "zoomOutDuration": 0.4, "mergeThreshold": 0.8, "minimumGap": 0.5,
        "enableSmoothFollow": false, "smoothFollowZoomScale": 1.3, "smoothPanDuration": 0.4, "idleReturnDelay": 3.0,
        "idleReturnDuration": 0.8, "regionGridSize": 3, "preset": "Default"})"));
    for (const auto& [preset, name] : EnumStrings<Preset>::kTable) {
        EXPECT_EQ(roundTrip(AutoZoomConfig::forPreset(preset)), AutoZoomConfig::forPreset(preset)) << name;
    }

    const json::Json good = toJson(AutoZoomConfig::forPreset(Preset::cinematic));
    // No key is optional: each is removed in turn from a valid document, and the error must name
    // exactly that key.
    for (const auto& [key, value] : good.items()) {
        json::Json missing = good;
        missing.erase(key);
        expectDecodeFailsAt<AutoZoomConfig>(missing, "/" + key);
    }
    // Each value replaces one key of an otherwise valid document. Names are case-sensitive, 1 is
    // not accepted as a boolean, 3.5 is not rounded to a grid size, and null is an error rather
    // than a request for the default.
    const struct {
        const char* key;
        json::Json value;
    } wrong[] = {
        {"preset", "default"},   {"preset", "Smooth follow"}, {"enableSmoothFollow", 1},
        {"regionGridSize", 3.5}, {"holdDuration", "1"},       {"clickZoomScale", nullptr},
    };
    for (const auto& c : wrong) {
        json::Json changed = good;
        changed[c.key] = c.value;
        expectDecodeFailsAt<AutoZoomConfig>(changed, std::string("/") + c.key);
    }
}

}  // namespace
}  // namespace glimra::model
