/*
 * Holds the fixed button and style lists of the picker and applies each tap to the caller's
 * CanvasChoice. Whether a quick selection adds or removes is worked out from the selected formats
 * at the moment of the tap, through the same isActive test that tells whether a button is active.
 */
#include "Glimra/smart_canvas/core/canvas_picker_rules.h"

#include <algorithm>
#include <array>

namespace glimra::smart_canvas {
namespace {

using F = CanvasFormat;
using Style = CanvasBackground::Style;

constexpr std::array kAllSocial{F::youtubeShort, F::tiktok, F::instagramPost, F::twitter};
constexpr std::array kYouTube{F::youtube, F::youtubeShort};
constexpr std::array kAppStore{F::appStorePreview67, F::appStorePreview61};
constexpr std::array kVertical{F::youtubeShort, F::tiktok, F::instagram};

// Each entry only views one of the arrays above, which live as long as the program, so the spans
// handed out stay valid.
constexpr std::array<QuickSelection, 4> kQuickSelections{{
    {"All Social", kAllSocial},
    {"YouTube", kYouTube},
    {"App Store", kAppStore},
    {"Vertical", kVertical},
}};

constexpr std::array kBackgroundStyles{Style::solid, Style::gradient, Style::animatedGradient, Style::blurred,
                                       Style::transparent};

}  // namespace

std::span<const QuickSelection> quickSelections() {
    return kQuickSelections;
}

std::span<const CanvasBackground::Style> backgroundStyles() {
    return kBackgroundStyles;
}

bool isActive(const QuickSelection& selection, const std::set<CanvasFormat>& selectedFormats) {
    return !selectedFormats.empty() && std::all_of(selection.formats.begin(), selection.formats.end(),
                                                   [&](CanvasFormat f) { return selectedFormats.contains(f); });
}

void tapQuickSelection(CanvasChoice& choice, const QuickSelection& selection) {
    if (isActive(selection, choice.selectedFormats)) {
        // Lists overlap, and removal does not look at other buttons: taking "All Social" away also
        // removes youtubeShort, which leaves "YouTube" inactive.
        for (const CanvasFormat format : selection.formats)
            choice.selectedFormats.erase(format);
        return;
    }
    choice.selectedFormats.insert(selection.formats.begin(), selection.formats.end());
}

void tapClear(CanvasChoice& choice) {
    choice.selectedFormats.clear();
}

void tapFormatCard(CanvasChoice& choice, CanvasFormat format) {
    if (choice.selectedFormats.erase(format) > 0)
        return;
    choice.selectedFormats.insert(format);
    // try_emplace leaves an existing layout alone, so a format removed and chosen again comes back
    // with the layout it had.
    choice.customLayouts.try_emplace(format, defaultLayout(format));
}

void tapBackgroundStyle(CanvasChoice& choice, CanvasBackground::Style style) {
    choice.background.style = style;
}

model::Size aspectFitSize(CanvasFormat format, model::Size bounds) {
    const model::Size pixels = model::pixelSize(format);
    // The negated comparisons also catch values that are not numbers, which would pass a plain `<=
    // 0` test.
    if (!(bounds.width > 0) || !(bounds.height > 0) || !(pixels.width > 0) || !(pixels.height > 0))
        return {};
    const double ratio = pixels.width / pixels.height;
    // Bounds wider than the format are limited by height: a ratio of 0.5 in 100 by 100 gives 50 by
    // 100, while a ratio of 2 falls through to 100 by 50.
    if (bounds.width / bounds.height > ratio)
        return {bounds.height * ratio, bounds.height};
    return {bounds.width, bounds.width / ratio};
}

}  // namespace glimra::smart_canvas
