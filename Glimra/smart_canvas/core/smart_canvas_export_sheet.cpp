/*
 * Translates a project's layout and background into canvas terms and keeps the state behind the
 * export sheet. The constructor seeds the chosen formats and the background, and
 * fillDefaultLayouts then adds a layout for each format that has none. startBatchExport hands a
 * copy of the choice to the batch together with handlers, through which the batch asks for each
 * job and reports back. Progress and completion hop to the main queue before they touch the state.
 * After construction, state changes go through update, which publishes a whole new value each
 * time.
 */
#include "Glimra/smart_canvas/core/smart_canvas_export_sheet.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;
using BackgroundStyle = model::VideoBackground::BackgroundStyle;

bool isAppStore(CanvasFormat format) {
    return format == CanvasFormat::appStorePreview67 || format == CanvasFormat::appStorePreview61 ||
           format == CanvasFormat::appStorePreview55 || format == CanvasFormat::appStorePreviewIPad;
}

bool isSquare(CanvasFormat format) {
    const model::Size size = model::pixelSize(format);
    return std::abs(size.width / size.height - 1) < 0.01;
}

Layout::PiPCorner corner(model::PiPConfig::PiPPosition position) {
    switch (position) {
        case model::PiPConfig::PiPPosition::topLeft:
            return Layout::PiPCorner::topLeft;
        case model::PiPConfig::PiPPosition::topRight:
            return Layout::PiPCorner::topRight;
        case model::PiPConfig::PiPPosition::bottomLeft:
            return Layout::PiPCorner::bottomLeft;
        case model::PiPConfig::PiPPosition::bottomRight:
        // A custom position names no corner, so it falls back to the bottom right one.
        case model::PiPConfig::PiPPosition::custom:
            return Layout::PiPCorner::bottomRight;
    }
    return Layout::PiPCorner::bottomRight;
}

// The layout that keeps the project's own arrangement on a canvas of the project's orientation.
CanvasLayout followArrangement(CanvasFormat format, const model::VideoLayout& layout,
                               const model::TimelineProject& project) {
    switch (layout.arrangement) {
        case model::Arrangement::fullscreen:
            // A full-frame project has no split to carry over; only its overlay's corner and size
            // survive, and without an overlay the format's default applies.
            if (project.pipOverlayEnabled)
                return {Layout::Pip{corner(project.pipConfig.position), model::sizeFraction(project.pipConfig.size)}};
            return defaultLayout(format);
        case model::Arrangement::sideBySide: {
            // The stack order doubles as the left-right order here: screen on top means screen on
            // the left. The project stores the camera's share while the canvas split is the left
            // panel's, hence the flip: a camera share of 0.3 becomes 0.7 with the screen on the
            // left, and defaultCameraShare turns that back into 0.3.
            const bool screenOnLeft = layout.stackOrder == model::VideoLayout::StackOrder::screenOnTop;
            return {
                Layout::SideBySide{screenOnLeft ? 1 - layout.sideBySideRatio : layout.sideBySideRatio, screenOnLeft}};
        }
        case model::Arrangement::stacked: {
            const bool cameraOnTop = layout.stackOrder == model::VideoLayout::StackOrder::cameraOnTop;
            // The project's ratio is used as it is with the screen on top and flipped with the
            // camera on top: 0.6 stays 0.6 or becomes 0.4.
            return {Layout::Stacked{cameraOnTop ? 1 - layout.stackRatio : layout.stackRatio,
                                    cameraOnTop ? Layout::SourceType::camera : Layout::SourceType::screen, 8}};
        }
    }
    return defaultLayout(format);
}

}  // namespace

const std::vector<CanvasFormatGroup>& canvasSheetFormatGroups() {
    using F = CanvasFormat;
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<CanvasFormatGroup> groups{
        {"YouTube", {F::youtube, F::youtubeShort}},
        {"Social", {F::tiktok, F::instagram, F::instagramPost, F::twitter}},
        {"App Store", {F::appStorePreview67, F::appStorePreview61, F::appStorePreview55, F::appStorePreviewIPad}},
    };
    return groups;
}

std::string exportButtonTitle(size_t formatCount) {
    return "Export (" + std::to_string(formatCount) + ")";
}

std::string exportingHeadline(size_t formatCount) {
    return "Exporting " + std::to_string(formatCount) + " formats...";
}

double clampedProgress(double fraction) {
    // NaN needs its own test because it fails both comparisons in std::clamp and would come out
    // unchanged.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::string progressPercentText(double fraction) {
    // Clamping before the cast matters, since converting NaN or a value outside int's range is
    // undefined. Truncation also acts on binary rounding: 0.29 times 100 falls just under 29 and
    // shows as "28%".
    return std::to_string(static_cast<int>(clampedProgress(fraction) * 100)) + "%";
}

CanvasBackground projectCanvasBackground(const model::VideoBackground& v) {
    CanvasBackground c;  // the default colours, angle 135 and the default animated list
    // The project's two colours are the starting point for every style; the cases below override
    // them where the style takes its colours from elsewhere.
    c.primaryColor = v.primaryColor;
    c.secondaryColor = v.secondaryColor;
    switch (v.style) {
        case BackgroundStyle::none:
            c.style = CanvasBackground::Style::transparent;
            // Puts the default colours back, so a transparent canvas carries no trace of the
            // project's unused ones.
            c.primaryColor = CanvasBackground{}.primaryColor;
            c.secondaryColor = CanvasBackground{}.secondaryColor;
            break;
        case BackgroundStyle::solid:
        // A wallpaper keeps only the project's colours, as a solid fill; nothing of the picture is
        // carried over.
        case BackgroundStyle::wallpaper:
            c.style = CanvasBackground::Style::solid;
            break;
        case BackgroundStyle::gradient:
        case BackgroundStyle::meshGradient:
            c.style = CanvasBackground::Style::gradient;
            c.gradientAngle = v.gradientAngle;
            break;
        case BackgroundStyle::animatedGradient:
            c.style = CanvasBackground::Style::animatedGradient;
            // Calling front or back on an empty list is undefined. With no colours the project's
            // primary and secondary stay; a list of three gives its first and third.
            if (!v.animatedGradientColors.empty()) {
                c.primaryColor = v.animatedGradientColors.front();
                c.secondaryColor = v.animatedGradientColors.back();
            }
            c.gradientAngle = v.gradientAngle;
            c.animatedGradientColors = v.animatedGradientColors;
            c.animatedGradientSpeed = v.animatedGradientSpeed;
            c.animatedGradientDirection = v.animatedGradientDirection;
            break;
        case BackgroundStyle::frostedGlass:
            c.style = CanvasBackground::Style::blurred;
            c.primaryColor = v.frostedTintColor;
            c.secondaryColor = v.frostedTintColor;
            break;
    }
    c.blurredSource = false;
    // Inset, corners and shadow are copied whatever the style, including for a transparent canvas.
    c.insetPercent = v.insetPercent;
    c.cornerRadius = v.cornerRadius;
    c.shadowEnabled = v.shadowEnabled;
    c.shadowRadius = v.shadowRadius;
    c.shadowOpacity = static_cast<float>(v.shadowOpacity);
    return c;
}

CanvasLayout suggestedLayout(CanvasFormat format, const model::VideoLayout& projectLayout,
                             const model::TimelineProject& project) {
    using F = CanvasFormat;
    const model::CanvasOrientation orientation = projectLayout.canvasFormat;
    // The order of the tests decides: App Store formats and then square ones return before the
    // project's orientation is looked at. What remains is checked for a clash of orientation, and
    // only formats without one keep the project's arrangement. A horizontal project thus gives
    // tiktok a stacked layout at 0.55, while a vertical one passes its own arrangement on.
    if (isAppStore(format))
        return {Layout::Device{Layout::DeviceFrame::iphone15Pro}};
    if (isSquare(format))
        return defaultLayout(format);
    if (format == F::youtube && orientation == model::CanvasOrientation::vertical)
        return {Layout::Pip{Layout::PiPCorner::bottomRight, 0.25}};
    if ((format == F::youtubeShort || format == F::tiktok || format == F::instagram) &&
        orientation == model::CanvasOrientation::horizontal)
        return {Layout::Stacked{0.55, Layout::SourceType::screen, 8}};
    return followArrangement(format, projectLayout, project);
}

model::CaptionStyle canvasCaptionStyle(CanvasFormat format) {
    using F = CanvasFormat;
    switch (format) {
        case F::youtube:
            return model::CaptionStyle::youtubeSubtle;
        case F::youtubeShort:
        case F::instagram:
            return model::CaptionStyle::reelsPop;
        case F::tiktok:
            return model::CaptionStyle::tiktokBold;
        case F::instagramPost:
        case F::twitter:
            return model::CaptionStyle::minimalWhite;
        case F::appStorePreview67:
        case F::appStorePreview61:
        case F::appStorePreview55:
        case F::appStorePreviewIPad:
            return model::CaptionStyle::none;
    }
    return model::CaptionStyle::none;
}

std::shared_ptr<SmartCanvasExportSheet> SmartCanvasExportSheet::make(Services services) {
    // The sheet has to be owned by a shared_ptr, because shared_from_this throws in the export
    // methods otherwise.
    return std::make_shared<SmartCanvasExportSheet>(std::move(services));
}

SmartCanvasExportSheet::SmartCanvasExportSheet(Services services)
    : services_(std::move(services)), state_(CanvasSheetState{}, dispatch::mainThreadCheck(*services_.dispatcher)) {
    CanvasSheetState initial;
    initial.choice.selectedFormats = services_.settings->canvasSelectedFormats().value();
    initial.choice.background = projectCanvasBackground(project().background);
    state_.set(std::move(initial));
}

// Copies the state, changes the copy and publishes it once, so several edits in one call appear
// together. References obtained from the accessors should not be relied on across this call.
void SmartCanvasExportSheet::update(const std::function<void(CanvasSheetState&)>& change) {
    CanvasSheetState next = state_.value();
    change(next);
    state_.set(std::move(next));
}

void SmartCanvasExportSheet::setChoice(CanvasChoice choice) {
    if (isExporting())
        return;
    // Replaces the whole choice, layouts included: a format missing from the new choice's layouts
    // has none until fillDefaultLayouts runs again.
    update([&](CanvasSheetState& s) { s.choice = std::move(choice); });
}

void SmartCanvasExportSheet::fillDefaultLayouts() {
    const model::VideoLayout projectLayout = project().layout;
    update([&](CanvasSheetState& s) {
        // Walks the whole format table and not just the selection, so a format ticked later
        // already has its layout.
        for (const auto& [format, name] : EnumStrings<CanvasFormat>::kTable)
            if (!s.choice.customLayouts.contains(format))
                s.choice.customLayouts.emplace(format, suggestedLayout(format, projectLayout));
    });
}

CanvasLayout SmartCanvasExportSheet::suggestedLayout(CanvasFormat format,
                                                     const model::VideoLayout& projectLayout) const {
    // The namespace is needed: inside the class the plain name finds this two-argument member and
    // hides the free function.
    return smart_canvas::suggestedLayout(format, projectLayout, project());
}

// Runs when the batch asks for a job, so it reads the state and the project at that moment. The
// kept layout is looked up in the published state, which must not change before it is copied into
// the job.
CanvasExportJob SmartCanvasExportSheet::makeExportJob(CanvasFormat format,
                                                      const model::VideoLayout& projectLayout) const {
    const auto kept = customLayouts().find(format);
    CanvasExportJob job;
    job.format = format;
    job.layout = kept != customLayouts().end() ? kept->second : suggestedLayout(format, projectLayout);
    job.background = background();
    // Captions stay off; the format's style is filled in all the same.
    job.captionsEnabled = false;
    job.captionStyle = canvasCaptionStyle(format);
    job.trimRange.reset();
    job.autoZoomEnabled = true;
    job.cinematicFilterId = project().cinematicFilterId;
    job.filterIntensity = project().filterIntensity;
    job.cornerRadius = 20;
    job.shadowEnabled = true;
    return job;
}

void SmartCanvasExportSheet::startBatchExport() {
    if (isExporting())
        return;
    // Each handler holds this pointer, which keeps the sheet alive for as long as the batch keeps
    // the handlers.
    const std::shared_ptr<SmartCanvasExportSheet> self = shared_from_this();
    CanvasBatchHandlers handlers;
    handlers.makeExportJob = [self](CanvasFormat format, const model::VideoLayout& projectLayout) {
        return self->makeExportJob(format, projectLayout);
    };
    handlers.onStarted = [self] {
        // Changes the state directly, without a hop, so it has to be called on the main thread.
        // Old fractions are cleared here because finishing a batch leaves them in place.
        self->update([](CanvasSheetState& s) {
            s.isExporting = true;
            s.exportProgress.clear();
        });
    };
    handlers.onExportProgress = [self](CanvasFormat format, double fraction) {
        self->onExportProgress(format, fraction);
    };
    handlers.onExportFinished = [self](CanvasBatchResults results, std::filesystem::path folder) {
        self->onExportFinished(std::move(results), std::move(folder));
    };
    // Copies: the batch changes the state (and so the values behind the accessors) as it starts.
    const CanvasChoice choice = state_.value().choice;
    startBatchCanvasExport(project(), choice.selectedFormats, choice.background, *services_.settings,
                           *services_.dialogs, handlers, services_.exporter, *services_.dispatcher);
}

void SmartCanvasExportSheet::onExportProgress(CanvasFormat format, double fraction) {
    services_.dispatcher->mainQueue().async([self = shared_from_this(), format, fraction] {
        // Stores the fraction as reported, even NaN or above 1; clampedProgress tidies it for
        // display. The first report adds the format's entry.
        self->update([&](CanvasSheetState& s) { s.exportProgress[format] = fraction; });
    });
}

void SmartCanvasExportSheet::onExportFinished(CanvasBatchResults results, std::filesystem::path folder) {
    services_.dispatcher->mainQueue().async(
        [self = shared_from_this(), results = std::move(results), folder = std::move(folder)] {
            // The flag drops before the completion dialogs, so setChoice accepts changes again by
            // the time they appear.
            self->update([](CanvasSheetState& s) { s.isExporting = false; });
            showBatchCompletion(results, folder, *self->services_.dialogs, [self] { self->dismiss(); });
        });
}

void SmartCanvasExportSheet::dismiss() {
    update([](CanvasSheetState& s) { s.dismissed = true; });
    // An empty std::function throws when called, hence the test. The state is marked first, so it
    // already reads as dismissed when the callback runs.
    if (services_.dismiss)
        services_.dismiss();
}

}  // namespace glimra::smart_canvas
