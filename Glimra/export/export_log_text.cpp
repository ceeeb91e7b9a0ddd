/*
 * Builds the text of the export's log lines from project values. Sizes, rectangles and transforms
 * send their numbers through decimal, so a value reads the same wherever it is logged.
 * exportStartLines puts these pieces and the case names together into a list of lines, which it
 * returns without writing them anywhere.
 */
#include "Glimra/export/export_log_text.h"

#include "Glimra/editor/decimal_text.h"
#include "Glimra/editor/track_queries.h"

namespace glimra::exporter {

namespace {

// The stacked arrangement is logged as "vertical", so a search of the log for its enumerator name
// finds nothing. The switch has no default, which lets a compiler warn about an enumerator that is
// not handled; the return after it covers values outside the enumeration. The views point at
// literals and stay valid.
std::string_view modeCaseName(model::Arrangement arrangement) {
    switch (arrangement) {
        case model::Arrangement::fullscreen:
            return "fullscreen";
        case model::Arrangement::sideBySide:
            return "sideBySide";
        case model::Arrangement::stacked:
            return "vertical";
    }
    return "fullscreen";
}

// Any order other than cameraOnTop reads as "screenOnTop".
std::string_view stackOrderCaseName(model::VideoLayout::StackOrder order) {
    return order == model::VideoLayout::StackOrder::cameraOnTop ? "cameraOnTop" : "screenOnTop";
}

// The separator depends on the text so far, not on the index. With ", " the parts "a", "", "b"
// give "a, , b", but an empty part at the start leaves no separator: "", "a" gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

}  // namespace

std::string decimal(double value) {
    return editor::decimalText(value);
}

std::string flagText(bool value) {
    return value ? "true" : "false";
}

std::string sizeText(model::Size size) {
    return "(" + decimal(size.width) + ", " + decimal(size.height) + ")";
}

// Origin first, then size, not the opposite corner: a rectangle at (10, 20) that is 300 by 200
// gives "(10.0, 20.0, 300.0, 200.0)".
std::string rectText(const model::Rect& rect) {
    return "(" + decimal(rect.origin.x) + ", " + decimal(rect.origin.y) + ", " + decimal(rect.size.width) + ", " +
           decimal(rect.size.height) + ")";
}

std::string transformText(const media::AffineTransform& t) {
    return "AffineTransform(a: " + decimal(t.a) + ", b: " + decimal(t.b) + ", c: " + decimal(t.c) +
           ", d: " + decimal(t.d) + ", tx: " + decimal(t.tx) + ", ty: " + decimal(t.ty) + ")";
}

std::string_view styleCaseName(model::VideoBackground::BackgroundStyle style) {
    using Style = model::VideoBackground::BackgroundStyle;
    switch (style) {
        case Style::none:
            return "none";
        case Style::solid:
            return "solid";
        case Style::gradient:
            return "gradient";
        case Style::meshGradient:
            return "meshGradient";
        case Style::wallpaper:
            return "wallpaper";
        case Style::animatedGradient:
            return "animatedGradient";
        case Style::frostedGlass:
            return "frostedGlass";
    }
    return "none";
}

// Gives five lines plus one for each layout transition, so a project with two transitions gives
// seven.
std::vector<std::string> exportStartLines(const model::TimelineProject& project) {
    const std::string prefix = "📦 EXPORT START: ";
    std::vector<std::string> lines;
    const model::VideoLayout& layout = project.layout;
    // The case names are string views, which are turned into strings here because they are joined
    // with +.
    lines.push_back(prefix + "layout.mode=" + std::string(modeCaseName(layout.arrangement)) + ", stackOrder=" +
                    std::string(stackOrderCaseName(layout.stackOrder)) + ", stackRatio=" + decimal(layout.stackRatio));
    lines.push_back(
        prefix + "transitionStartLayout=" +
        (project.transitionStartLayout ? std::string(project.transitionStartLayout->displayName()) : "nil"));
    lines.push_back(prefix + "layoutTransitions=" + std::to_string(project.layoutTransitions.size()));
    for (size_t i = 0; i < project.layoutTransitions.size(); ++i) {
        const model::LayoutTransitionSegment& t = project.layoutTransitions[i];
        // Numbered from 0 in stored order. These lines have their own start instead of `prefix`,
        // so filtering the log by "EXPORT START" drops them.
        lines.push_back("📦   transition[" + std::to_string(i) + "]: time=" + decimal(t.time) +
                        ", dur=" + decimal(t.duration) + ", from=" + std::string(t.fromLayout.displayName()) +
                        ", to=" + std::string(t.toLayout.displayName()));
    }
    lines.push_back(prefix + "tracks=" + joined(editor::summaryLines(project.tracks), ", "));
    const model::VideoBackground& background = project.background;
    // "filters" is the number of effect segments; the cinematic filter is not counted in it and is
    // logged by its id, or "nil" without one.
    lines.push_back(prefix + "background.style=" + std::string(styleCaseName(background.style)) + ", insetPercent=" +
                    decimal(background.insetPercent) + ", cornerRadius=" + decimal(background.cornerRadius) +
                    ", filters=" + std::to_string(project.effectSegments.size()) +
                    ", cinematicFilter=" + (project.cinematicFilterId ? *project.cinematicFilterId : "nil"));
    return lines;
}

}  // namespace glimra::exporter
