/*
 * Checks how a project's look and layout are turned into canvas export values, and how the export
 * sheet carries them through a batch. The first tests call pure functions with tables of inputs.
 * The fixture tests then work on a sheet whose settings, dialogs, dispatcher and list of pending
 * exports come from a shared harness, so a test decides when queued work runs and when an export
 * reports or ends. The usual order is to prepare settings and project, make the sheet, start the
 * batch, drain the dispatcher, and only then read the sheet's state and the recorded dialogs.
 */
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/smart_canvas_export_sheet.h"
#include "tests/smart_canvas/sheet_harness.h"

namespace glimra::smart_canvas {
namespace {

using F = CanvasFormat;
using Layout = CanvasLayout;
using BgStyle = model::VideoBackground::BackgroundStyle;
using CStyle = CanvasBackground::Style;
using model::CanvasOrientation;
using model::VideoLayout;

// Expected for each style other than the animated one: the canvas background keeps this list
// although the project supplies no animated colours.
const std::vector<std::string> kDefaultColours{"#00D2FF", "#7B2FF7", "#FF6B9D"};

// Each row feeds the same project values and varies only the style and the animated colours, so a
// difference between two results comes from the mapping itself.
TEST(ProjectCanvasBackgroundTest, EachProjectStyleMapsToItsCanvasStyleAndColours) {
    struct Case {
        const char* name;
        BgStyle style;
        std::vector<std::string> animatedColours;
        CStyle expectedStyle;
        std::string primary, secondary;
        double angle;
        std::vector<std::string> expectedColours;
    };
    // The "none" row expects neither of the project's colours, while solid and wallpaper keep both
    // but not the angle. An animated list gives its first colour as primary and its last as
    // secondary: #A, #B, #C yields #A and #C, and a single colour serves as both. With an empty
    // list the project's own two colours are used and the list stays empty instead of taking the
    // defaults.
    const std::vector<Case> cases{
        {"none", BgStyle::none, {}, CStyle::transparent, "#0a0a0a", "#1a1a2e", 135, kDefaultColours},
        {"solid", BgStyle::solid, {}, CStyle::solid, "#111111", "#222222", 135, kDefaultColours},
        {"gradient", BgStyle::gradient, {}, CStyle::gradient, "#111111", "#222222", 40, kDefaultColours},
        {"mesh", BgStyle::meshGradient, {}, CStyle::gradient, "#111111", "#222222", 40, kDefaultColours},
        {"wallpaper", BgStyle::wallpaper, {}, CStyle::solid, "#111111", "#222222", 135, kDefaultColours},
        {"animated, none", BgStyle::animatedGradient, {}, CStyle::animatedGradient, "#111111", "#222222", 40, {}},
        {"animated, one",
         BgStyle::animatedGradient,
         {"#AB0000"},
         CStyle::animatedGradient,
         "#AB0000",
         "#AB0000",
         40,
         {"#AB0000"}},
        {"animated, three",
         BgStyle::animatedGradient,
         {"#A", "#B", "#C"},
         CStyle::animatedGradient,
         "#A",
         "#C",
         40,
         {"#A", "#B", "#C"}},
        {"frosted", BgStyle::frostedGlass, {}, CStyle::blurred, "#334455", "#334455", 135, kDefaultColours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::VideoBackground v;
        v.style = c.style;
        v.primaryColor = "#111111";
        v.secondaryColor = "#222222";
        // Differs from the 135 that some rows expect, so a row shows whether the project's angle
        // was carried over or left alone.
        v.gradientAngle = 40;
        v.animatedGradientColors = c.animatedColours;
        // Speed and direction are set for every row, yet only the animated style may pass them on;
        // the other rows must match a default-constructed background.
        v.animatedGradientSpeed = model::VideoBackground::AnimatedGradientSpeed::fast;
        v.animatedGradientDirection = model::VideoBackground::AnimatedGradientDirection::radial;
        v.frostedTintColor = "#334455";
        v.insetPercent = 0.12;
        v.cornerRadius = 9;
        v.shadowEnabled = false;
        v.shadowRadius = 14;
        v.shadowOpacity = 0.3;
        v.customImageRelativePath = "Backgrounds/x.png";

        const CanvasBackground b = projectCanvasBackground(v);
        EXPECT_EQ(b.style, c.expectedStyle);
        EXPECT_EQ(b.primaryColor, c.primary);
        EXPECT_EQ(b.secondaryColor, c.secondary);
        EXPECT_EQ(b.gradientAngle, c.angle);
        EXPECT_EQ(b.animatedGradientColors, c.expectedColours);
        const bool animated = c.style == BgStyle::animatedGradient;
        EXPECT_EQ(b.animatedGradientSpeed,
                  animated ? v.animatedGradientSpeed : CanvasBackground{}.animatedGradientSpeed);
        EXPECT_EQ(b.animatedGradientDirection,
                  animated ? v.animatedGradientDirection : CanvasBackground{}.animatedGradientDirection);
        // Holds for the frosted row too: its canvas style is blurred, but mapping a project
        // background supplies no source to blur.
        EXPECT_FALSE(b.blurredSource);
        EXPECT_EQ(b.insetPercent, 0.12);
        EXPECT_EQ(b.cornerRadius, 9);
        EXPECT_FALSE(b.shadowEnabled);
        EXPECT_EQ(b.shadowRadius, 14);
        // The comparison is exact, and 0.3f widened to double is not 0.3, so the opacity has to
        // arrive with float precision.
        EXPECT_EQ(b.shadowOpacity, 0.3f);
    }
}

// The two ratios are fixed so that the expected layouts below can be traced back to them. Side by
// side gives 1 - 0.3 = 0.7 with the screen on the left and 0.3 with the camera there; stacked
// gives 0.6 for the screen on top and 1 - 0.6 = 0.4 for the camera.
VideoLayout projectLayout(CanvasOrientation orientation, model::Arrangement arrangement,
                          VideoLayout::StackOrder order = VideoLayout::StackOrder::screenOnTop) {
    VideoLayout layout;
    layout.canvasFormat = orientation;
    layout.arrangement = arrangement;
    layout.stackOrder = order;
    layout.sideBySideRatio = 0.3;
    layout.stackRatio = 0.6;
    return layout;
}

// The rows pin the precedence: App Store formats first, then square ones, then a format whose
// orientation disagrees with the project's, and last the project's own arrangement. Several rows
// also meet the condition of a later rule, so swapping two rules makes a row fail.
TEST(SuggestedLayoutTest, TheFirstRuleThatAppliesDecides) {
    using A = model::Arrangement;
    using O = CanvasOrientation;
    using S = VideoLayout::StackOrder;
    model::TimelineProject pipProject;
    pipProject.pipOverlayEnabled = true;
    // A custom position names no corner, so the full-frame row expects the overlay to fall back to
    // the bottom right.
    pipProject.pipConfig.position = model::PiPConfig::PiPPosition::custom;
    pipProject.pipConfig.size = model::PiPConfig::PiPSize::large;
    const model::TimelineProject plain;
    struct Case {
        const char* name;
        F format;
        VideoLayout layout;
        // Points at one of the two projects above, which have to outlive the table.
        const model::TimelineProject* project;
        CanvasLayout expected;
    };
    const Layout device{Layout::Device{Layout::DeviceFrame::iphone15Pro}};
    const Layout squareDefault{Layout::Stacked{0.65, Layout::SourceType::screen, 6}};
    const Layout verticalOnHorizontal{Layout::Stacked{0.55, Layout::SourceType::screen, 8}};
    // Follow the youtube rows for the order of the rules. On a vertical project the answer is a
    // 0.25 overlay even though the project's own overlay is large; on a horizontal full-frame
    // project the same overlay settings count and give 0.4.
    const std::vector<Case> cases{
        {"App Store even on iPad", F::appStorePreviewIPad, projectLayout(O::horizontal, A::sideBySide), &pipProject,
         device},
        {"App Store vertical", F::appStorePreview55, projectLayout(O::vertical, A::stacked), &plain, device},
        {"square whatever the project", F::twitter, projectLayout(O::vertical, A::sideBySide), &pipProject,
         squareDefault},
        {"square post", F::instagramPost, projectLayout(O::horizontal, A::stacked, S::cameraOnTop), &plain,
         squareDefault},
        {"youtube on a vertical project", F::youtube, projectLayout(O::vertical, A::stacked), &pipProject,
         Layout{Layout::Pip{Layout::PiPCorner::bottomRight, 0.25}}},
        {"short on a horizontal project", F::youtubeShort, projectLayout(O::horizontal, A::sideBySide), &pipProject,
         verticalOnHorizontal},
        {"tiktok on a horizontal project", F::tiktok, projectLayout(O::horizontal, A::fullscreen), &plain,
         verticalOnHorizontal},
        {"full frame with a custom large overlay", F::youtube, projectLayout(O::horizontal, A::fullscreen), &pipProject,
         Layout{Layout::Pip{Layout::PiPCorner::bottomRight, 0.4}}},
        {"full frame without the overlay", F::instagram, projectLayout(O::vertical, A::fullscreen), &plain,
         defaultLayout(F::instagram)},
        {"side by side, screen on the left", F::youtube, projectLayout(O::horizontal, A::sideBySide), &plain,
         Layout{Layout::SideBySide{0.7, true}}},
        {"side by side, camera on the left", F::youtube, projectLayout(O::horizontal, A::sideBySide, S::cameraOnTop),
         &plain, Layout{Layout::SideBySide{0.3, false}}},
        {"stacked, camera on top", F::tiktok, projectLayout(O::vertical, A::stacked, S::cameraOnTop), &plain,
         Layout{Layout::Stacked{0.4, Layout::SourceType::camera, 8}}},
        {"stacked, screen on top", F::youtube, projectLayout(O::horizontal, A::stacked), &plain,
         Layout{Layout::Stacked{0.6, Layout::SourceType::screen, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasLayout got = suggestedLayout(c.format, c.layout, *c.project);
        // Comparing the dumped JSON makes a mismatch print both layouts as text.
        EXPECT_EQ(toJson(got).dump(), toJson(c.expected).dump());
    }

    // Continues the full-frame rule with a named corner, which is kept as it is, and the two sizes
    // the table leaves out. Small gives 0.2 and medium 0.3, next to the 0.4 for large above.
    model::TimelineProject corners = pipProject;
    const std::pair<model::PiPConfig::PiPSize, double> sizes[] = {{model::PiPConfig::PiPSize::small, 0.2},
                                                                  {model::PiPConfig::PiPSize::medium, 0.3}};
    corners.pipConfig.position = model::PiPConfig::PiPPosition::topLeft;
    for (const auto& [size, fraction] : sizes) {
        corners.pipConfig.size = size;
        EXPECT_EQ(suggestedLayout(F::youtube, projectLayout(O::horizontal, A::fullscreen), corners),
                  (Layout{Layout::Pip{Layout::PiPCorner::topLeft, fraction}}));
    }
}

TEST(CanvasSheetTextsTest, ProgressIsATruncatedClampedPercentage) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0.999 must read 99%, since rounding would announce 100% before the end. The clamp has to
    // come before the conversion to an integer: converting infinity, NaN or 1e300 directly is
    // undefined in C++. NaN counts as no progress.
    const std::pair<double, const char*> cases[] = {
        {0, "0%"},     {0.999, "99%"}, {1.0, "100%"}, {0.5, "50%"},         {-0.2, "0%"},
        {3.7, "100%"}, {inf, "100%"},  {-inf, "0%"},  {std::nan(""), "0%"}, {1e300, "100%"},
    };
    for (const auto& [fraction, text] : cases) {
        SCOPED_TRACE(fraction);
        EXPECT_EQ(progressPercentText(fraction), text);
        // Both comparisons are false for NaN, so this pair also proves that NaN does not slip
        // through the clamp.
        EXPECT_GE(clampedProgress(fraction), 0.0);
        EXPECT_LE(clampedProgress(fraction), 1.0);
    }
    EXPECT_EQ(exportButtonTitle(0), "Export (0)");
    EXPECT_EQ(exportingHeadline(2), "Exporting 2 formats...");
}

// GoogleTest builds a new fixture object for each test, so settings, recorded dialogs and the
// dismissal count don't leak from one to the next. Protected inheritance still lets the test
// bodies, which derive from this class, use the harness members directly.
class SmartCanvasExportSheetTest : public ::testing::Test, protected testing::SheetHarness {};

// The saved and the project's background disagree on purpose: solid in the settings, none in the
// project. A transparent result can therefore only come from the project, while the chosen formats
// come from the settings.
TEST_F(SmartCanvasExportSheetTest, StartsFromTheSavedFormatsAndTheProjectsBackground) {
    settings.setCanvasSelectedFormats({F::twitter, F::youtube});
    CanvasBackground saved;
    saved.style = CStyle::solid;
    settings.setCanvasBackground(saved);
    project.background.style = BgStyle::none;

    const auto sheet = makeSheet();
    EXPECT_EQ(sheet->selectedFormats(), (std::set<F>{F::twitter, F::youtube}));
    EXPECT_EQ(sheet->background().style, CStyle::transparent) << "the saved background is not read";
    EXPECT_TRUE(sheet->customLayouts().empty());
    EXPECT_FALSE(sheet->isExporting());
    EXPECT_TRUE(sheet->exportProgress().empty());
}

TEST_F(SmartCanvasExportSheetTest, FillingDefaultsKeepsEntriesAndJobsTakeTheirLayoutsAndTheSheetsValues) {
    project.layout = projectLayout(CanvasOrientation::horizontal, model::Arrangement::sideBySide);
    const auto sheet = makeSheet();
    CanvasChoice choice;
    // For this side-by-side project the suggestion for youtube would be a side-by-side layout, so
    // a circle overlay that is still there afterwards shows that the entry was not overwritten.
    const Layout kept{Layout::CircleOverlay{Layout::PiPCorner::topLeft, 120}};
    choice.customLayouts[F::youtube] = kept;
    choice.background.style = CStyle::animatedGradient;
    // Replaces the whole choice, so the animated background set here becomes the one that the jobs
    // below must carry.
    sheet->setChoice(choice);

    sheet->fillDefaultLayouts();
    ASSERT_EQ(sheet->customLayouts().size(), 10u) << "every format, chosen or not";
    EXPECT_EQ(sheet->customLayouts().at(F::youtube), kept);
    // A vertical format on a horizontal project gets the stacked suggestion, not the project's
    // side-by-side arrangement.
    EXPECT_EQ(sheet->customLayouts().at(F::tiktok), (Layout{Layout::Stacked{0.55, Layout::SourceType::screen, 8}}));

    // A job takes the kept entry; a format without one gets the suggestion for the layout given now.
    project.cinematicFilterId = "noir";
    // Set after the sheet was made and still expected in the job, so the filter values must be
    // read when a job is made, not when the sheet is.
    project.filterIntensity = 0.4f;
    // The empty layout argument has no effect here, because the entry for youtube wins over any
    // suggestion.
    const CanvasExportJob youtube = sheet->makeExportJob(F::youtube, VideoLayout{});
    EXPECT_EQ(youtube.layout, kept);
    EXPECT_EQ(youtube.captionStyle, model::CaptionStyle::youtubeSubtle);
    EXPECT_EQ(youtube.cinematicFilterId, "noir");
    EXPECT_EQ(youtube.filterIntensity, 0.4f);
    EXPECT_FALSE(youtube.trimRange);
    EXPECT_TRUE(youtube.autoZoomEnabled);
    EXPECT_EQ(youtube.cornerRadius, 20);
    EXPECT_TRUE(youtube.shadowEnabled);

    // A new sheet has no entries, so the layout passed in decides. Vertical on youtube gives the
    // 0.25 overlay, where the project's own horizontal layout would have given side by side.
    const auto fresh = makeSheet();
    const CanvasExportJob suggested =
        fresh->makeExportJob(F::youtube, projectLayout(CanvasOrientation::vertical, model::Arrangement::stacked));
    EXPECT_EQ(suggested.layout, (Layout{Layout::Pip{Layout::PiPCorner::bottomRight, 0.25}}));
    EXPECT_NE(suggested.id, youtube.id);

    // The caption style follows the format alone, and it is filled in although captions stay
    // disabled in each of these jobs.
    const std::pair<F, model::CaptionStyle> styles[] = {
        {F::youtubeShort, model::CaptionStyle::reelsPop},    {F::instagram, model::CaptionStyle::reelsPop},
        {F::tiktok, model::CaptionStyle::tiktokBold},        {F::instagramPost, model::CaptionStyle::minimalWhite},
        {F::twitter, model::CaptionStyle::minimalWhite},     {F::appStorePreview67, model::CaptionStyle::none},
        {F::appStorePreviewIPad, model::CaptionStyle::none},
    };
    for (const auto& [format, style] : styles) {
        SCOPED_TRACE(std::string(enumToString(format)));
        const CanvasExportJob job = sheet->makeExportJob(format, VideoLayout{});
        EXPECT_EQ(job.captionStyle, style);
        EXPECT_FALSE(job.captionsEnabled);
        EXPECT_EQ(job.background, sheet->background()) << "one background for every job";
    }
}

TEST_F(SmartCanvasExportSheetTest, ReportsFromAnotherThreadApplyInOrderOnTheMainQueue) {
    useRecording("/media/take.mp4", 2);
    settings.setCanvasSelectedFormats({F::tiktok, F::youtube});
    const auto sheet = makeSheet();
    // The sheet counts as exporting as soon as this call returns, before the dispatcher has run
    // anything.
    sheet->startBatchExport();
    ASSERT_TRUE(sheet->isExporting()) << "the folder was chosen";
    dispatcher.drain();
    // Two formats are chosen but one export is pending: the next job has to wait until this one
    // ends.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].request.job.format, F::youtube) << "jobs follow the formats' declared order";

    // Calls the sheet's report methods directly from a foreign thread, so the test covers the hop
    // to the main queue and not the exporter. The lambda captures locals by reference, so the
    // thread must be joined before the test reads on.
    std::thread reporter([&] {
        sheet->onExportProgress(F::youtube, 0.25);
        sheet->onExportProgress(F::youtube, 0.999);
        sheet->onExportFinished({{F::youtube, pending[0].output}, {F::tiktok, Error{"Export failed"}}}, folder);
    });
    reporter.join();
    EXPECT_TRUE(sheet->exportProgress().empty()) << "nothing is applied off the main queue";

    // Runs the queued reports in the order they were made: 0.25, then 0.999, then the end. Applied
    // in another order, the kept value or the exporting flag would come out differently.
    dispatcher.drainMain();
    EXPECT_FALSE(sheet->isExporting());
    EXPECT_EQ(sheet->exportProgress().at(F::youtube), 0.999) << "the last report wins and is kept";
    EXPECT_EQ(dialogs->events, (std::vector<std::string>{
                                   "choose: Choose export directory",
                                   "alert: Canvas Export Complete / Successfully exported 1 of 2 formats",
                                   "reveal: " + folder.string(),
                               }));
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(sheet->state().value().dismissed);
}

TEST_F(SmartCanvasExportSheetTest, ClosingMidBatchStopsNothingAndEditsWaitForTheBatch) {
    useRecording("/media/take.mp4", 2);
    settings.setCanvasSelectedFormats({F::twitter});
    // Observes the sheet's lifetime without extending it.
    std::weak_ptr<SmartCanvasExportSheet> watched;
    {
        // The only strong pointer the test owns ends with this block, while the batch is still
        // under way.
        const auto sheet = makeSheet();
        watched = sheet;
        sheet->startBatchExport();
        // Editing goes through a copy of the current choice that is handed back whole; during a
        // batch that hand-over must change nothing.
        CanvasChoice edited = sheet->state().value().choice;
        edited.selectedFormats.clear();
        sheet->setChoice(edited);
        EXPECT_EQ(sheet->selectedFormats(), (std::set<F>{F::twitter})) << "the rows stay as they started";
        sheet->dismiss();
    }
    EXPECT_EQ(dismissals, 1);
    dispatcher.drain();
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_FALSE(watched.expired()) << "the batch keeps the sheet";
    // Plays the exporter's part by hand. Both calls only take effect for the checks below once the
    // dispatcher has been drained again.
    pending[0].progress(0.5);
    pending[0].completion(pending[0].output);
    dispatcher.drain();
    // Index 0 holds the folder question, so the summary is the second event.
    EXPECT_EQ(dialogs->events.at(1), "alert: Canvas Export Complete / Successfully exported 1 of 1 formats");
    EXPECT_EQ(dismissals, 2) << "the dismissal after the summary still follows";
    // The stored requests go first, so that their callbacks cannot be what keeps the sheet alive
    // when the pointer is checked.
    pending.clear();
    EXPECT_TRUE(watched.expired()) << "nothing holds the sheet once the batch is over";
}

TEST_F(SmartCanvasExportSheetTest, ACancelledFolderChoiceStartsNothingAndSavesNothing) {
    useRecording("/media/take.mp4", 2);
    // An empty folder stands for a cancelled choice in the fake dialogs.
    dialogs->folder.reset();
    const std::set<F> before = settings.canvasSelectedFormats().value();
    const auto sheet = makeSheet();
    CanvasChoice choice = sheet->state().value().choice;
    // Makes the selection an edited one, so that saving it by mistake would show up against the
    // formats read before.
    choice.selectedFormats = {F::appStorePreview55};
    sheet->setChoice(choice);
    sheet->startBatchExport();
    dispatcher.drain();
    EXPECT_FALSE(sheet->isExporting());
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(settings.canvasSelectedFormats().value(), before);
    // The settings call succeeds and holds an empty optional: no background was ever saved.
    EXPECT_FALSE(settings.canvasBackground().value());
    EXPECT_EQ(dismissals, 0);
}

}  // namespace
}  // namespace glimra::smart_canvas
