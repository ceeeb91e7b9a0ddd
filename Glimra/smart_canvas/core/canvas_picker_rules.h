#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/smart_canvas/core/canvas_layout.h"

// What the canvas picker edits and what its taps do to it: the chosen formats, the layout kept
// for each format and the background behind every canvas. The picker keeps no state of its own;
// every look (an active quick selection, a selected card, the current background style) is
// derived from the choice each time it is drawn.
//
// Thread: any (values and pure functions); the picker calls them on the main thread.
namespace glimra::smart_canvas {

// The export sheet's choice as the picker sees it.
struct CanvasChoice {
    std::set<CanvasFormat> selectedFormats;
    std::map<CanvasFormat, CanvasLayout> customLayouts;  // the picker only adds entries
    CanvasBackground background;                         // the picker writes only its style

    bool operator==(const CanvasChoice&) const = default;
};

// One titled section of the picker's format list. A format may stand in several groups.
struct CanvasFormatGroup {
    std::string title;
    std::vector<CanvasFormat> formats;

    bool operator==(const CanvasFormatGroup&) const = default;
};

// A button that adds or removes a fixed list of formats at once.
struct QuickSelection {
    std::string_view label;
    std::span<const CanvasFormat> formats;
};

// "All Social", "YouTube", "App Store" and "Vertical", in button order.
std::span<const QuickSelection> quickSelections();

// The five background styles in declaration order; each one's label is its raw value.
std::span<const CanvasBackground::Style> backgroundStyles();

// Active when every format of the button's list is selected (never with an empty selection).
bool isActive(const QuickSelection& selection, const std::set<CanvasFormat>& selectedFormats);

// An active button removes its formats, an inactive one adds them; layouts and background stay.
void tapQuickSelection(CanvasChoice& choice, const QuickSelection& selection);
// Empties the selection; layouts and background stay.
void tapClear(CanvasChoice& choice);
// Toggles the format. Adding it stores its default layout when it has no layout yet; removing it
// keeps its layout.
void tapFormatCard(CanvasChoice& choice, CanvasFormat format);
// Sets the background's style alone.
void tapBackgroundStyle(CanvasChoice& choice, CanvasBackground::Style style);

// The largest size with the format's width-to-height ratio that fits `bounds` (the card's preview
// tile); empty for empty bounds.
model::Size aspectFitSize(CanvasFormat format, model::Size bounds);

}  // namespace glimra::smart_canvas
