/*
 * Supplies the canvas, timing and compositor set-up that preview builds share, and the text forms
 * their diagnostics print. The canvas passes from the editor's queries through a usability check,
 * and is turned into whole pixels only when a video composition is made. Numbers in rects and
 * sizes all go through one formatter, so they read alike in the log.
 */
#include "Glimra/preview/preview_video_build.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "platform/foundation/log.h"

namespace glimra::preview {

MediaTime previewFrameDuration() {
    return {1, 30};
}

MediaTimeRange wholeProjectRange(const model::TimelineProject& project) {
    return {MediaTime{0, kPreviewTimescale}, MediaTime::fromSeconds(project.duration(), kPreviewTimescale)};
}

model::Size previewCanvas(const PreviewBuildInput& input) {
    const model::Size canvas = input.queries.previewRenderSize();
    // A side below one pixel counts as unusable, as does an infinite or undefined one: 0.5 x 720
    // gives the 1920 x 1080 default.
    const bool usable =
        std::isfinite(canvas.width) && std::isfinite(canvas.height) && canvas.width >= 1 && canvas.height >= 1;
    return usable ? canvas : model::Size{1920, 1080};
}

std::vector<const composition::CompositionTrack*> videoTracks(const composition::Composition& composition) {
    return composition.tracksOfType(composition::MediaType::Video);
}

void setCompositorForm(PreviewVideoBuild& build, const PreviewBuildInput& input,
                       std::vector<render::GlimraMultiTrackInstruction> instructions, model::Size canvas) {
    // Copied before the vector is moved into the video composition below; in the other order the
    // build would keep a moved-from list.
    build.multiTrackInstructions = instructions;
    auto compositor = input.compositor ? input.compositor : std::make_shared<render::GlimraVideoCompositor>();
    build.videoComposition = render::makeVideoComposition(std::move(instructions), pixelSize(canvas),
                                                          previewFrameDuration(), std::move(compositor));
    build.drawsCanvas = true;
}

media::PixelSize pixelSize(model::Size size) {
    // The finite test comes first because lround has no defined result for NaN or infinity. 1079.5
    // gives 1080, and 0.4 gives 0.
    auto whole = [](double side) { return std::isfinite(side) && side > 0 ? static_cast<int>(std::lround(side)) : 0; };
    return {whole(size.width), whole(size.height)};
}

double clampedRatio(double value, double low, double high) {
    // std::clamp would hand NaN straight back, since its comparisons are all false. It also
    // requires low <= high, which callers must keep.
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

std::string formatNumber(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the string is cut at the returned end.
    std::string text(buffer, error == std::errc() ? end : buffer);
    // "1280" becomes "1280.0", while "28.8" and "1e+22" stay as they are; the "n" also keeps "nan"
    // and "inf" from gaining a fraction.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

namespace {

// "(a, b, ...)" of the numbers.
std::string parenthesised(std::initializer_list<double> values) {
    std::string text = "(";
    for (const double value : values) {
        if (text.size() > 1)
            text += ", ";
        text += formatNumber(value);
    }
    text += ')';
    return text;
}

}  // namespace

std::string formatRect(const model::Rect& rect) {
    return parenthesised({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

std::string formatSize(model::Size size) {
    return parenthesised({size.width, size.height});
}

std::string formatSeconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

void printLine(std::string_view line) {
    logPlainLine(line);
}

}  // namespace glimra::preview
