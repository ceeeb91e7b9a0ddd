/*
 * Exercises the rules behind the canvas format picker without any window. Taps are applied to a
 * CanvasChoice, which holds the selected formats, the layouts stored per format and the
 * background, and the tests check what each tap changes and what it leaves alone. The last test
 * covers the size of the preview tiles.
 */
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/canvas_picker_rules.h"

namespace glimra::smart_canvas {
namespace {

using F = CanvasFormat;

// The result refers into the list of quickSelections(), so that list must outlive this call. An
// unknown label throws, which fails the calling test at once instead of comparing against a wrong
// selection.
const QuickSelection& quick(std::string_view label) {
    for (const QuickSelection& selection : quickSelections())
        if (selection.label == label)
            return selection;
    throw std::invalid_argument("no quick selection " + std::string(label));
}

TEST(CanvasPickerRulesTest, QuickSelectionsAddWhatIsMissingAndRemoveTheirWholeList) {
    CanvasChoice choice;
    choice.selectedFormats = {F::youtubeShort, F::tiktok, F::twitter, F::instagram};
    EXPECT_FALSE(isActive(quick("All Social"), choice.selectedFormats));
    EXPECT_TRUE(isActive(quick("Vertical"), choice.selectedFormats));

    // Only instagramPost is missing from the four, so the first tap adds it and makes five. The
    // selection is then active, and the second tap removes all four, including those chosen
    // before.
    tapQuickSelection(choice, quick("All Social"));
    EXPECT_EQ(choice.selectedFormats,
              (std::set<F>{F::youtubeShort, F::tiktok, F::instagram, F::instagramPost, F::twitter}));
    EXPECT_TRUE(isActive(quick("All Social"), choice.selectedFormats));

    tapQuickSelection(choice, quick("All Social"));
    EXPECT_EQ(choice.selectedFormats, (std::set<F>{F::instagram})) << "instagram is not one of the four";
    EXPECT_FALSE(isActive(quick("Vertical"), choice.selectedFormats)) << "the shared formats went with them";
    EXPECT_TRUE(choice.customLayouts.empty()) << "a quick selection stores no layout";

    choice.selectedFormats = {F::appStorePreview67, F::appStorePreview61};
    EXPECT_TRUE(isActive(quick("App Store"), choice.selectedFormats));
    choice.selectedFormats.clear();
    tapQuickSelection(choice, quick("App Store"));
    EXPECT_EQ(choice.selectedFormats, (std::set<F>{F::appStorePreview67, F::appStorePreview61}));
    // An empty choice activates nothing, which also means that no quick selection may have an
    // empty list.
    for (const QuickSelection& selection : quickSelections())
        EXPECT_FALSE(isActive(selection, {})) << selection.label;
}

TEST(CanvasPickerRulesTest, ACardStoresItsDefaultLayoutOnlyWhenThereIsNone) {
    CanvasChoice choice;
    choice.background.style = CanvasBackground::Style::solid;
    tapFormatCard(choice, F::appStorePreviewIPad);
    EXPECT_TRUE(choice.selectedFormats.contains(F::appStorePreviewIPad));
    EXPECT_EQ(choice.customLayouts.at(F::appStorePreviewIPad),
              (CanvasLayout{CanvasLayout::Device{CanvasLayout::DeviceFrame::iphone15Pro}}));

    // Differs from the format's default, so an overwrite by the taps below would be noticed.
    const CanvasLayout kept{CanvasLayout::SideBySide{0.2, false}};
    choice.customLayouts[F::appStorePreviewIPad] = kept;
    tapFormatCard(choice, F::appStorePreviewIPad);
    EXPECT_FALSE(choice.selectedFormats.contains(F::appStorePreviewIPad));
    EXPECT_EQ(choice.customLayouts.at(F::appStorePreviewIPad), kept) << "removing keeps the entry";
    tapFormatCard(choice, F::appStorePreviewIPad);
    EXPECT_EQ(choice.customLayouts.at(F::appStorePreviewIPad), kept) << "adding again does not overwrite it";

    const CanvasChoice before = choice;
    // Clearing empties the selected formats only; stored layouts and the background survive for
    // the next choice.
    tapClear(choice);
    EXPECT_TRUE(choice.selectedFormats.empty());
    EXPECT_EQ(choice.customLayouts, before.customLayouts);
    EXPECT_EQ(choice.background, before.background);

    tapBackgroundStyle(choice, CanvasBackground::Style::blurred);
    CanvasBackground expected = before.background;
    expected.style = CanvasBackground::Style::blurred;
    EXPECT_EQ(choice.background, expected);
}

TEST(CanvasPickerRulesTest, PreviewTilesKeepTheFormatsRatioInsideTheirBounds) {
    const model::Size bounds{100, 60};
    // Full width gives 100 * 9 / 16 = 56.25, which fits under 60. The square and the tall format
    // are limited by the height instead, the tall one to a width of 33.75.
    EXPECT_EQ(aspectFitSize(F::youtube, bounds), (model::Size{100, 56.25}));
    EXPECT_EQ(aspectFitSize(F::twitter, bounds), (model::Size{60, 60}));
    const model::Size tall = aspectFitSize(F::tiktok, bounds);
    EXPECT_DOUBLE_EQ(tall.width, 60 * 1080.0 / 1920);
    EXPECT_EQ(tall.height, 60);
    // Bounds without width give an empty size, not a tile of height 60.
    EXPECT_EQ(aspectFitSize(F::tiktok, {0, 60}), model::Size{});
}

}  // namespace
}  // namespace glimra::smart_canvas
