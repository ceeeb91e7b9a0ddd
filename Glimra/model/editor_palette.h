#pragma once

#include "Glimra/model/color.h"

// The twelve named colours of the editor window and its panels, as plain sRGB values; views
// convert them to their toolkit's colours.
//
// Thread: any. editorPalette() builds the entries once, on first use, and they are read-only afterwards.
namespace glimra::model {

struct EditorPalette {
    Color windowBackground;  // the whole editor window
    Color barBackground;     // header bar and timeline toolbar strip
    Color panelBackground;   // sidebar, clip context strip, control fills
    Color raisedBackground;  // cards and section tiles
    Color wellBackground;    // preview column, transport bar, audio panel
    Color hairline;          // white at opacity 0.08: every 1 pt separator and border
    Color strongHairline;    // white at opacity 0.16: stronger borders
    Color primaryText;
    Color secondaryText;  // also secondary icons
    Color tertiaryText;   // muted text and icons
    Color accent;
    Color accentTint;  // the accent at opacity 0.2, for accent fills
};

const EditorPalette& editorPalette();

}  // namespace glimra::model
