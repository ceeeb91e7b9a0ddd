/*
 * Checks how video layouts and layout states are read, written, named and snapped to presets.
 * Layouts are read leniently: missing keys are filled in, out-of-range numbers are clamped, and
 * the older-style mode key decides when canvas format and arrangement are not both given. A
 * present key of the wrong kind still fails. Layout states are strict instead: a missing key is an
 * error and the ratio is kept as it stands.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "Glimra/model/video_layout.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

using Mode = VideoLayout::LayoutMode;
using Order = VideoLayout::StackOrder;

// A read failure is recorded and a default layout returned, so the calling test carries on. The
// error is fetched only when the expectation fails, since the streamed message is not evaluated
// otherwise.
VideoLayout readLayout(const char* text) {
    const auto layout = json::decodeDocument(text, json::decodeValue<VideoLayout>);
    EXPECT_TRUE(layout) << layout.error().message;
    return layout ? *layout : VideoLayout{};
}

TEST(VideoLayoutTest, ReadingFillsMissingKeysClampsAndFallsBackToTheMode) {
    VideoLayout stacked;
    stacked.canvasFormat = CanvasOrientation::vertical;
    stacked.arrangement = Arrangement::stacked;
    EXPECT_EQ(readLayout(R"({"mode": "Vertical"})"), stacked);
    EXPECT_EQ(readLayout("{}"), VideoLayout{});
    // Canvas format and arrangement count only as a pair. If one is missing or null, both come
    // from the mode, so a lone "vertical" is dropped and "Stacked" beside the mode "Fullscreen"
    // reads as fullscreen. With both present, the mode has no say.
    EXPECT_EQ(readLayout(R"({"canvasFormat": "vertical"})"), VideoLayout{}) << "the mode's default wins";
    EXPECT_EQ(readLayout(R"({"canvasFormat": "vertical", "mode": "Side by Side"})").arrangement,
              Arrangement::sideBySide);
    EXPECT_EQ(readLayout(R"({"arrangement": "Stacked", "mode": "Fullscreen"})").arrangement, Arrangement::fullscreen);
    EXPECT_EQ(
        readLayout(R"({"canvasFormat": "vertical", "arrangement": "Side by Side", "mode": "Fullscreen"})").arrangement,
        Arrangement::sideBySide);
    EXPECT_EQ(readLayout(R"({"canvasFormat": null, "arrangement": "Stacked"})"), VideoLayout{});

    // The lower bounds differ: a stack ratio of 0.1 rises to 0.2, while a side-by-side ratio of
    // 0.05 rises to 0.1. At the top, a stack ratio of 0.95 drops to 0.8.
    const VideoLayout clamped = readLayout(R"({"stackRatio": 0.95, "sideBySideRatio": 0.05, "panelCornerRadius": -3})");
    EXPECT_EQ(clamped.stackRatio, 0.8);
    EXPECT_EQ(clamped.sideBySideRatio, 0.1);
    EXPECT_EQ(clamped.panelCornerRadius, 0);
    EXPECT_EQ(readLayout(R"({"stackRatio": 0.1, "sideBySideRatio": 3})").stackRatio, 0.2);
}

TEST(VideoLayoutTest, WritesTheModeBesideTheArrangementAndRoundTrips) {
    VideoLayout layout;
    layout.canvasFormat = CanvasOrientation::vertical;
    layout.arrangement = Arrangement::stacked;
    layout.stackOrder = Order::cameraOnTop;
    layout.cropAlignment = VideoLayout::CropAlignment::left;
    layout.panelShadow = false;
    const json::Json encoded = toJson(layout);
    EXPECT_EQ(encoded.size(), 9u);
    // The test sets no mode; the text follows from the vertical canvas with the stacked
    // arrangement.
    EXPECT_EQ(encoded["mode"], "Vertical");
    EXPECT_EQ(encoded["arrangement"], "Stacked");
    EXPECT_EQ(encoded["stackOrder"], "Camera on Top");
    EXPECT_EQ(testing::roundTrip(layout), layout);
}

TEST(VideoLayoutTest, PresentKeysOfTheWrongKindStillFail) {
    // The texts of related enums do not stand in for each other: "Vertical" is a mode but no
    // canvas format, and "Stacked" an arrangement but no mode. An array in place of the object
    // fails at the root, whose pointer is empty.
    testing::expectDecodeFailures<VideoLayout>({
        {R"({"stackRatio": "0.5"})", "/stackRatio"},
        {R"({"stackOrder": "screenOnTop"})", "/stackOrder"},
        {R"({"panelShadow": 1})", "/panelShadow"},
        {R"({"canvasFormat": "Vertical"})", "/canvasFormat"},
        {R"({"mode": "Stacked"})", "/mode"},
        {R"([])", ""},
    });
}

TEST(LayoutStateTest, DisplayNamesPresetsAndSnapping) {
    std::vector<std::string_view> names;
    for (const LayoutState& preset : LayoutState::presets()) {
        names.push_back(preset.displayName());
        EXPECT_EQ(preset.stackRatio, 0.6);
        // Snapping a preset must give back that same preset, so repeated snapping changes nothing.
        EXPECT_EQ(preset.matchingPreset(), preset);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Screen", "Camera", "PiP (Camera)", "PiP (Screen)", "Stacked",
                                                    "Side by Side"}));

    const LayoutState sideBySide{Mode::sideBySide, 0.3, Order::cameraOnTop, false};
    EXPECT_EQ(sideBySide.displayName(), "Side by Side");
    // The ratio, order and PiP flag all differ from the preset's, yet the mode leads to it, and
    // the preset's values replace all three.
    EXPECT_EQ(sideBySide.matchingPreset(), (LayoutState{Mode::sideBySide, 0.6, Order::screenOnTop, true}));
    const LayoutState camera{Mode::fullscreen, 0.25, Order::cameraOnTop, false};
    EXPECT_EQ(camera.displayName(), "Camera") << "the ratio never changes the name";
    EXPECT_EQ(camera.matchingPreset().stackRatio, 0.6);

    // The set drops equal entries, so a size of 6 shows that the presets are distinct; it also
    // exercises the hash of LayoutState.
    std::unordered_set<LayoutState> set(LayoutState::presets().begin(), LayoutState::presets().end());
    EXPECT_EQ(set.size(), 6u);
}

TEST(LayoutStateTest, RoundTripsAndRequiresEveryKeyWithoutClamping) {
    // The ratio lies above the 0.8 at which reading a VideoLayout would cap it, so an unchanged
    // value shows the difference between the two readers.
    const LayoutState state{Mode::vertical, 0.95, Order::cameraOnTop, true};
    EXPECT_EQ(testing::roundTrip(state), state) << "no clamping on reading";
    const json::Json encoded = toJson(state);
    testing::expectDecodeFailures<LayoutState>({
        {testing::withoutKey(encoded, "showPiP"), "/showPiP"},
        {testing::withoutKey(encoded, "mode"), "/mode"},
        {testing::withKey(encoded, "mode", "Stacked"), "/mode"},
    });
}

}  // namespace
}  // namespace glimra::model
