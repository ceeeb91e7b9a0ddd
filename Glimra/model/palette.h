#pragma once

#include "Glimra/model/color.h"

// The application's one dark palette: every view of the recorder window takes its colours from
// here. The entries do not follow the system's light or dark appearance; the views convert them to
// their toolkit's colours.
//
// Thread: any. palette() builds the entries once, on first use, and they are read-only afterwards.
namespace glimra::model {

struct Palette {
    Color appBackground;    // window background behind the recorder screen
    Color panelBackground;  // panels and sheets over the window background
    Color surface;          // cards, notice banners, preview cards
    Color border;           // default one-point borders and outlines
    Color borderHover;      // border of a card under the pointer
    Color accent;           // record button, primary buttons, the recording pill
    Color accentLight;      // lighter accent
    Color accentGlow;       // border of a highlighted card: the accent at opacity 0.15
    Color textPrimary;
    Color textSecondary;  // also labels of secondary buttons
    Color textTertiary;   // titles of section headers
    Color textMuted;      // section header subtitles, hints
    Color success;        // success notices, a source that delivers video, an installed extension
    Color warning;        // warning notices, permission problems
    Color error;          // a failed installation and its message
};

const Palette& palette();

}  // namespace glimra::model
