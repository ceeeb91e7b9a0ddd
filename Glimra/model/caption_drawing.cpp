/*
 * Computes how a caption looks at a given moment, without drawing it. One function builds the
 * styled text, with the active word marked; the other gives opacity, scale and offset from an
 * entrance animation and a closing fade. Both derive the same factor from the output width, so
 * text and movement grow together. Nothing is kept between calls, so frames may be asked for in
 * any order.
 */
#include "Glimra/model/caption_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace glimra::model {
namespace {

using Animation = CaptionStyleConfig::CaptionAnimation;

constexpr double kReferenceWidth = 1920;
constexpr double kMinimumFontSize = 6;
constexpr double kClosingFade = 0.15;  // seconds

// Style lengths are meant for a width of 1920: 3840 gives 2 and 960 gives 0.5. An unusable width
// leaves them unscaled.
double widthFactor(double outputWidth) {
    return std::isfinite(outputWidth) && outputWidth > 1 ? outputWidth / kReferenceWidth : 1;
}

double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

// 1 - (1 - min(x, 1))^3, for x >= 0.
double easeOut(double x) {
    // Fast at first, then slowing: x = 0.5 already gives 0.875. The min holds the result at 1
    // afterwards.
    const double rest = 1 - std::min(x, 1.0);
    return 1 - rest * rest * rest;
}

// Opacity, scale and offsets of the entrance animation `e` seconds after the start.
CaptionAnimationState entrance(Animation animation, double e, double k) {
    // Expects e to be 0 or more, which animationState ensures. Only offsets use k, since scale and
    // opacity do not depend on the output size.
    CaptionAnimationState state;
    double opacity = 1;
    switch (animation) {
        case Animation::none:
            break;
        case Animation::fadeIn:
            opacity = clamp01(e / 0.2);
            break;
        case Animation::typewriter:
            opacity = clamp01(e / 0.06);
            break;
        case Animation::popIn: {
            // Ends after 0.25 s, but the opacity is full once p reaches about 0.74, near 0.09 s,
            // so most of the growth is seen opaque.
            const double p = easeOut(4 * e);
            opacity = std::min(1.35 * p, 1.0);
            state.scale = 0.72 + 0.28 * p;
            break;
        }
        case Animation::scaleUp: {
            const double p = easeOut(e / 0.22);
            opacity = std::min(1.4 * p, 1.0);
            state.scale = 0.84 + 0.16 * p;
            break;
        }
        case Animation::slideUp: {
            const double p = easeOut(e / 0.28);
            opacity = std::min(1.25 * p, 1.0);
            state.offsetY = 26 * k * (1 - p);
            break;
        }
        case Animation::glitch: {
            const double q = e / 0.18;
            if (q < 1) {
                opacity = std::min(1.6 * q, 1.0);
                // q < 1 keeps e * 45 below 9, well inside the range of an integer.
                const double jitter = std::llround(e * 45) % 2 == 0 ? 5 : -4;
                // At e = 0.04, q is 0.22 and 1.8 rounds to the even 2, so the shift is 5 * 0.78,
                // about 3.9 times k. It shrinks towards 0 as q nears 1.
                state.offsetX = k * jitter * (1 - q);
            }
            break;
        }
        case Animation::neonFlicker: {
            const double q = e / 0.45;
            if (q < 1) {
                // The sine changes sign about every 0.033 s, switching between a bright and a dim
                // level. Both treat q as at least 0.35 (0.217 is 0.62 * 0.35); at q = 0.5 they are
                // 0.5 and 0.31.
                if (std::sin(95 * e) > 0) {
                    opacity = std::max(q, 0.35);
                } else {
                    opacity = q >= 0.35 ? 0.62 * q : 0.217;
                }
            }
            break;
        }
        case Animation::bounceIn:
        case Animation::elastic:
        case Animation::magneticSnap:
        case Animation::liquidMorph:
        case Animation::wordReveal: {
            const double p = easeOut(e / 0.28);
            opacity = std::min(1.3 * p, 1.0);
            // The sine term vanishes at both ends, so the scale still runs from 0.86 to 1, passing
            // 1 very slightly on the way.
            state.scale = 0.86 + 0.14 * p + 0.05 * std::sin(std::numbers::pi * p);
            break;
        }
    }
    state.opacity = static_cast<float>(opacity);
    return state;
}

}  // namespace

CaptionAttributedText makeAttributedString(const CaptionSegment& segment, const CaptionStyleConfig& style,
                                           std::optional<double> time, double outputWidth) {
    const double k = widthFactor(outputWidth);
    CaptionAttributedText result;
    result.text = captionDisplayText(segment, style);
    result.fontName = style.fontName;
    result.fontWeight = style.fontWeight;
    const double size = k * style.fontSize;
    result.fontSize = size >= kMinimumFontSize ? size : kMinimumFontSize;  // NaN too
    result.textColor = renderColorFromHex(style.textColor);
    if (style.strokeColor && style.strokeWidth > 0) {
        result.strokeColor = renderColorFromHex(*style.strokeColor);
        // Stored negated and, unlike the spacings, not multiplied by k.
        result.strokeWidth = -style.strokeWidth;
    }
    if (style.letterSpacing != 0)
        result.kerning = k * style.letterSpacing;
    result.lineSpacing = k * style.lineSpacing;
    if (time && style.highlightCurrentWord && style.highlightColor) {
        // Searches the display text set above, not the segment's raw text, so the range fits what
        // is drawn.
        if (const std::optional<Utf16Range> range = activeCaptionWordRange(result.text, segment, style, *time)) {
            result.highlight = CaptionAttributedText::Highlight{*range, renderColorFromHex(*style.highlightColor)};
            if (style.activeWordBackgroundColor)
                result.highlight->backgroundColor = renderColorFromHex(*style.activeWordBackgroundColor);
        }
    }
    return result;
}

CaptionAnimationState animationState(const CaptionStyleConfig& style, const CaptionSegment& segment, double time,
                                     double outputWidth) {
    const double elapsed = time - segment.startTime;
    const double e = elapsed >= 0 ? elapsed : 0;  // NaN too
    CaptionAnimationState state = entrance(style.animation, e, widthFactor(outputWidth));
    // Multiplies the entrance opacity, so both fades can overlap in a short caption. With 0.06 s
    // left the factor is 0.4; after the end it is 0.
    const double remaining = segment.endTime - time;
    if (remaining < kClosingFade)
        state.opacity *= static_cast<float>(clamp01(remaining / kClosingFade));
    return state;
}

}  // namespace glimra::model
