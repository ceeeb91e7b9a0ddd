#pragma once

#include <optional>
#include <string>

#include "Glimra/model/caption_segment.h"
#include "Glimra/model/caption_style.h"
#include "Glimra/model/caption_text.h"
#include "Glimra/model/color.h"

// What the compositor draws of a caption at one frame: the styled text and the state of its
// entrance animation and closing fade. Reference pixels are scaled by the width factor, the output
// width divided by 1920 (1 for a width that is not a number above 1).
//
// Thread: any. Pure functions; no font is looked up here: the drawing side resolves the family.
namespace glimra::model {

// The caption's text with its attributes. The base attributes cover the whole text, which is always
// centred; the highlight run, when there is one, overrides the text colour (and sets a background)
// over its range.
struct CaptionAttributedText {
    struct Highlight {
        Utf16Range range;
        Color textColor;
        std::optional<Color> backgroundColor;

        bool operator==(const Highlight&) const = default;
    };

    std::string text;
    std::string fontName;  // the family to use when installed
    CaptionStyleConfig::FontWeight fontWeight = CaptionStyleConfig::FontWeight::bold;  // of the fallback font
    double fontSize = 0;                                                               // pixels, at least 6
    Color textColor;
    // The outline, when there is one: the stroke width is negative, a percentage of the font size,
    // meaning the glyphs are both filled and outlined.
    std::optional<Color> strokeColor;
    double strokeWidth = 0;
    std::optional<double> kerning;  // extra space between characters, pixels
    double lineSpacing = 0;         // extra space between lines, pixels
    std::optional<Highlight> highlight;

    bool operator==(const CaptionAttributedText&) const = default;
};

struct CaptionAnimationState {
    float opacity = 1;
    double scale = 1;    // about the block's centre
    double offsetX = 0;  // output pixels, to the right
    double offsetY = 0;  // output pixels, downwards

    bool operator==(const CaptionAnimationState&) const = default;
};

// The styled caption text of `segment`. The spoken word is highlighted only when `time` is given and
// the style highlights with a colour. An empty text means there is nothing to draw.
CaptionAttributedText makeAttributedString(const CaptionSegment& segment, const CaptionStyleConfig& style,
                                           std::optional<double> time, double outputWidth);

// The entrance animation at `time` (counted from the segment's start; earlier times count as the
// start), multiplied by the closing fade over the segment's last 0.15 seconds.
CaptionAnimationState animationState(const CaptionStyleConfig& style, const CaptionSegment& segment, double time,
                                     double outputWidth);

}  // namespace glimra::model
