/*
 * Exercises two automatic steps of the editor: choosing a layout from the detected sources, and
 * generating zoom keyframes from cursor events. Layout cases come from a table that pairs sources
 * and a starting state with the full expected layout and log line. The zoom tests open a recorded
 * project, call generateAutoZoom and compare its keyframes with those of the generator called
 * directly, then look at the effect segments the editor derives from them. Both steps have to
 * leave the undo history untouched.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/auto_zoom_generator.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::Arrangement;
using model::AspectRatio;
using model::CanvasOrientation;
using model::CursorEvent;
using model::Size;
using model::SourceInfo;
using model::TimelineProject;
using model::TrackType;
using model::VideoBackground;
using StackOrder = model::VideoLayout::StackOrder;
using BackgroundStyle = VideoBackground::BackgroundStyle;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;

const VideoBackground& darkBlue() {
    for (const auto& [name, background] : VideoBackground::presets())
        if (name == "Dark Blue")
            return background;
    // A missing preset ends the test with an exception, so no case is compared with some other
    // background.
    throw std::logic_error("no Dark Blue preset");
}

// Track type and pixel size are the only inputs, so whatever the layout concludes about a source,
// such as phone, tablet or desktop, follows from these two.
SourceInfo source(TrackType type, double width, double height) {
    return SourceInfo::make(type, Size{width, height});
}

struct LayoutCase {
    const char* name;
    // Stored in the editor by track type, so a case can hold one source of each type. Order in the
    // list carries no meaning.
    std::vector<SourceInfo> sources;
    // A project that is already side by side is left entirely alone, without a log line, even
    // though its two sources would otherwise get a new layout.
    Arrangement startArrangement;
    // The background is replaced only where the style is none: the same desktop screen and camera
    // get Dark Blue on none and keep a gradient.
    BackgroundStyle startBackground;
    // Expected.
    Arrangement arrangement;
    CanvasOrientation canvas;
    // A landscape camera or desktop screen alone keeps the starting square, while a portrait
    // source alone is given the vertical format. Pairs get horizontal side by side and vertical
    // when stacked.
    AspectRatio aspect;
    // Changed to screenOnTop for a screen with a camera, also side by side, where nothing is
    // stacked. Two cameras and single sources leave it as it was.
    StackOrder stackOrder;
    // Written for stacked layouts only: 0.7 for a phone screen, 0.6 for a portrait tablet.
    // Elsewhere the starting 0.45 has to survive.
    double stackRatio;
    // The camera's share of the summed aspect ratios. For a 2880x1800 screen and a 1920x1080
    // camera that is 1.778 / (1.6 + 1.778) = 0.526. The 10x1000 camera gives 0.01 / (1.2 + 0.01) =
    // 0.00826, which is stored as 0.1 while the log line shows the value before clamping.
    double sideBySideRatio;
    bool darkBlue;     // else the background is left as it was
    std::string line;  // the one "📐" line, empty for none
};

// The starting layout is set apart from every value the automatic layout writes: horizontal 1:1,
// camera on top, stack 0.45, side by side 0.33.
const LayoutCase kLayoutCases[] = {
    {"already side by side",
     {source(TrackType::screen, 1920, 1080), source(TrackType::primary, 1920, 1080)},
     Arrangement::sideBySide,
     BackgroundStyle::none,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::square,
     StackOrder::cameraOnTop,
     0.45,
     0.33,
     false,
     ""},
    {"no source",
     {},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::fullscreen,
     CanvasOrientation::horizontal,
     AspectRatio::square,
     StackOrder::cameraOnTop,
     0.45,
     0.33,
     false,
     ""},
    {"portrait screen alone",
     {source(TrackType::screen, 1170, 2532)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::fullscreen,
     CanvasOrientation::vertical,
     AspectRatio::vertical,
     StackOrder::cameraOnTop,
     0.45,
     0.33,
     false,
     "📐 Auto-layout: fullscreen (single source)"},
    {"landscape camera alone",
     {source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::fullscreen,
     CanvasOrientation::horizontal,
     AspectRatio::square,
     StackOrder::cameraOnTop,
     0.45,
     0.33,
     false,
     "📐 Auto-layout: fullscreen (single source)"},
    {"portrait camera alone",
     {source(TrackType::primary, 1080, 1920)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::fullscreen,
     CanvasOrientation::vertical,
     AspectRatio::vertical,
     StackOrder::cameraOnTop,
     0.45,
     0.33,
     false,
     "📐 Auto-layout: fullscreen (single source)"},
    {"desktop screen alone",
     {source(TrackType::screen, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::fullscreen,
     CanvasOrientation::horizontal,
     AspectRatio::square,
     StackOrder::cameraOnTop,
     0.45,
     0.33,
     true,
     "📐 Auto-layout: fullscreen (single source)"},
    {"unknown screen beside a camera",
     {source(TrackType::screen, 1000, 1100), source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::horizontal,
     StackOrder::cameraOnTop,
     0.45,
     0.5,
     false,
     "📐 Auto-layout: side-by-side 50/50 (two cameras)"},
    {"screen with a zero side beside a camera",
     {source(TrackType::screen, 0, 1080), source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::horizontal,
     StackOrder::cameraOnTop,
     0.45,
     0.5,
     false,
     "📐 Auto-layout: side-by-side 50/50 (two cameras)"},
    {"landscape second picture beside a camera",
     {source(TrackType::secondary, 1920, 1080), source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::horizontal,
     StackOrder::screenOnTop,
     0.45,
     0.5,
     true,
     "📐 Auto-layout: side-by-side (desktop screen + camera), ratio: 0.5"},
    {"phone screen above a camera (the screen track before the second one)",
     {source(TrackType::secondary, 1920, 1080), source(TrackType::screen, 1170, 2532),
      source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::stacked,
     CanvasOrientation::vertical,
     AspectRatio::vertical,
     StackOrder::screenOnTop,
     0.7,
     0.33,
     false,
     "📐 Auto-layout: vertical stacked (phone screen + camera), ratio: 0.7"},
    {"desktop screen beside a camera",
     {source(TrackType::screen, 2880, 1800), source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::horizontal,
     StackOrder::screenOnTop,
     0.45,
     0.5263157894736842,
     true,
     "📐 Auto-layout: side-by-side (desktop screen + camera), ratio: 0.5263157894736842"},
    {"desktop screen on a gradient",
     {source(TrackType::screen, 2880, 1800), source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::gradient,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::horizontal,
     StackOrder::screenOnTop,
     0.45,
     0.5263157894736842,
     false,
     "📐 Auto-layout: side-by-side (desktop screen + camera), ratio: 0.5263157894736842"},
    {"landscape tablet beside a very narrow camera",
     {source(TrackType::screen, 1200, 1000), source(TrackType::primary, 10, 1000)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::sideBySide,
     CanvasOrientation::horizontal,
     AspectRatio::horizontal,
     StackOrder::screenOnTop,
     0.45,
     0.1,
     false,
     "📐 Auto-layout: side-by-side (tablet landscape + camera), ratio: 0.008264462809917356"},
    {"portrait tablet above a camera",
     {source(TrackType::screen, 1000, 1300), source(TrackType::primary, 1920, 1080)},
     Arrangement::fullscreen,
     BackgroundStyle::none,
     Arrangement::stacked,
     CanvasOrientation::vertical,
     AspectRatio::vertical,
     StackOrder::screenOnTop,
     0.6,
     0.33,
     false,
     "📐 Auto-layout: vertical stacked (tablet portrait + camera)"},
};

class AutoLayoutTest : public testing::EditorFixture {};

// One editor serves the whole table, so each case has to set every field it later checks.
TEST_F(AutoLayoutTest, ChoosesTheLayoutFromTheDetectedSources) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        TimelineProject start = TimelineProject::makeNew("Layout");
        start.layout.arrangement = c.startArrangement;
        start.layout.canvasFormat = CanvasOrientation::horizontal;
        start.layout.stackOrder = StackOrder::cameraOnTop;
        start.layout.stackRatio = 0.45;
        start.layout.sideBySideRatio = 0.33;
        start.aspectRatio = AspectRatio::square;
        start.background.style = c.startBackground;
        open(start);
        // Nothing here clears the entries of the case before, so opening a project has to drop
        // them: "no source" runs straight after a case with two sources and would otherwise get a
        // layout.
        for (const SourceInfo& info : c.sources)
            editor->sourceInfos()[info.trackType] = info;

        // Created after open(), so that only lines logged by the layout step are captured, and
        // anew for each case.
        CapturedLog log;
        editor->autoLayoutForSources();
        const model::VideoLayout& layout = project().layout;
        EXPECT_EQ(layout.arrangement, c.arrangement);
        EXPECT_EQ(layout.canvasFormat, c.canvas);
        EXPECT_EQ(project().aspectRatio, c.aspect);
        EXPECT_EQ(layout.stackOrder, c.stackOrder);
        EXPECT_EQ(layout.stackRatio, c.stackRatio);
        EXPECT_EQ(layout.sideBySideRatio, c.sideBySideRatio);
        EXPECT_EQ(project().background, c.darkBlue ? darkBlue() : start.background);
        EXPECT_EQ(log.outputContaining("📐"),
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        // An automatic layout is not an edit by the user: it offers nothing to undo and does not
        // mark the project as changed.
        EXPECT_FALSE(editor->canUndo().value());
        EXPECT_FALSE(editor->hasUnsavedChanges().value());
    }
}

// Times and rectangles, without the identifiers.
std::vector<std::pair<double, model::Rect>> shape(const std::vector<model::ZoomPanKeyframe>& keyframes) {
    // Two separate runs of the generator are compared through this, and their identifiers need not
    // agree.
    std::vector<std::pair<double, model::Rect>> result;
    for (const auto& keyframe : keyframes)
        result.emplace_back(keyframe.time, keyframe.rect);
    return result;
}

class AutoZoomSetUpTest : public testing::EditorFixture {
protected:
    // A 10 s project with a click at 2 s and a scroll at 6 s, and stale keyframes.
    TimelineProject recorded(bool autoZoom) {
        TimelineProject p = TimelineProject::makeNew("Zoom");
        p.tracks = {makeTrack(TrackType::screen, {makeClip(0, 10)})};
        p.autoZoomEnabled = autoZoom;
        p.cursorEvents = {CursorEvent{2, {0.3, 0.4}, CursorEvent::EventType::click},
                          CursorEvent{6, {0.8, 0.2}, CursorEvent::EventType::scroll}};
        // One leftover keyframe lets a test tell a list that was replaced or emptied from one that
        // was never touched.
        p.zoomKeyframes = {model::ZoomPanKeyframe{}};
        return p;
    }
};

TEST_F(AutoZoomSetUpTest, GeneratesInTheConfiguredModeAndLogsTheCount) {
    open(recorded(true));
    // Opening may ask for a rebuild of its own; letting it finish and clearing the record leaves
    // only what generation causes.
    settle();
    preview->rebuilds.clear();
    CapturedLog log;
    editor->generateAutoZoom();
    // The reference run takes the project's own events and settings, with 10 s as the length of
    // its single clip.
    const auto grouped =
        render::AutoZoomGenerator::generateKeyframes(project().cursorEvents, project().autoZoomConfig, 10);
    EXPECT_EQ(shape(project().zoomKeyframes), shape(grouped));

    editor->changeProjectWithoutUndo(
        [](TimelineProject& p) { p.autoZoomConfig.apply(model::AutoZoomConfig::AutoZoomPreset::smoothFollow); });
    // The preset alone has changed, so this second run shows that the configured mode selects the
    // generator function and that the new keyframes replace the first ones.
    editor->generateAutoZoom();
    const auto smooth =
        render::AutoZoomGenerator::generateSmoothFollowKeyframes(project().cursorEvents, project().autoZoomConfig, 10);
    EXPECT_EQ(shape(project().zoomKeyframes), shape(smooth));
    EXPECT_EQ(log.outputContaining("🔍"),
              (std::vector<std::string>{
                  "🔍 Auto-zoom: generated " + std::to_string(grouped.size()) + " keyframes (preset: Default)",
                  "🔍 Auto-zoom: generated " + std::to_string(smooth.size()) + " keyframes (preset: Smooth Follow)"}));
    // Rebuilds are asked for from queued tasks, so the record means something only after these
    // have run.
    settle();
    EXPECT_TRUE(preview->rebuilds.empty());
    EXPECT_FALSE(editor->canUndo().value());
}

TEST_F(AutoZoomSetUpTest, OffOrWithoutEventsEmptiesTheKeyframesQuietly) {
    CapturedLog log;
    open(recorded(false));
    editor->generateAutoZoom();
    EXPECT_TRUE(project().zoomKeyframes.empty());

    // Automatic zoom is on this time, so the missing events alone must empty the list.
    TimelineProject noEvents = recorded(true);
    noEvents.cursorEvents.clear();
    open(noEvents);
    editor->generateAutoZoom();
    EXPECT_TRUE(project().zoomKeyframes.empty());
    EXPECT_TRUE(log.outputContaining("🔍").empty());
}

TEST_F(AutoZoomSetUpTest, AnEmptyProjectZoomsOverSixtySeconds) {
    TimelineProject empty = recorded(true);
    empty.tracks.clear();
    // The click lies half a second before the assumed end, so the last keyframe falls exactly on
    // 60 and shows which length was used.
    empty.cursorEvents = {CursorEvent{59.5, {0.5, 0.5}, CursorEvent::EventType::click}};
    open(empty);
    editor->generateAutoZoom();
    ASSERT_FALSE(project().zoomKeyframes.empty());
    EXPECT_EQ(project().zoomKeyframes.back().time, 60);

    // The derived zoom segment covers the same assumed length, since there are no clips to
    // measure.
    const auto segments = editor->effectiveEffectSegments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].startTime, 0);
    EXPECT_EQ(segments[0].endTime, 60);
}

TEST_F(AutoZoomSetUpTest, EffectiveSegmentsAddOneZoomSegmentWhileAutomaticZoomHasKeyframes) {
    TimelineProject p = recorded(true);
    model::EffectSegment own;
    own.effectType = model::EffectType::blur;
    own.startTime = 1;
    own.endTime = 3;
    p.effectSegments = {own};
    open(p);
    editor->generateAutoZoom();

    const auto segments = editor->effectiveEffectSegments();
    ASSERT_EQ(segments.size(), 2u);
    // The project's own segments come first and unchanged; the zoom segment is appended.
    EXPECT_EQ(segments[0], own);
    model::EffectSegment expected;  // every other parameter at a new segment's default
    // The identifier is made anew on each call, as checked below, so it is copied and the rest is
    // compared in full.
    expected.id = segments[1].id;
    expected.effectType = model::EffectType::zoomPan;
    expected.startTime = 0;
    expected.endTime = 10;
    expected.zoomKeyframes = project().zoomKeyframes;
    // The height has to be subtracted as well, because the origin moves to the opposite edge: y
    // 0.2 with height 0.5 becomes 1 - 0.2 - 0.5 = 0.3.
    for (model::ZoomPanKeyframe& keyframe :
         expected.zoomKeyframes)  // pointer y from the top, picture y from the bottom
        keyframe.rect.origin.y = 1 - keyframe.rect.origin.y - keyframe.rect.size.height;
    EXPECT_EQ(segments[1], expected);
    EXPECT_NE(editor->effectiveEffectSegments()[1].id, segments[1].id);
    // Asking for the effective segments must not store the added one in the project.
    EXPECT_EQ(project().effectSegments, std::vector<model::EffectSegment>{own});

    // On without keyframes, or off with keyframes: the project's own segments.
    editor->changeProjectWithoutUndo([](TimelineProject& q) { q.zoomKeyframes.clear(); });
    EXPECT_EQ(editor->effectiveEffectSegments(), std::vector<model::EffectSegment>{own});
    // Generated again so that the next step has keyframes to ignore: clearing the switch directly
    // leaves them in the project.
    editor->generateAutoZoom();
    editor->changeProjectWithoutUndo([](TimelineProject& q) { q.autoZoomEnabled = false; });
    EXPECT_FALSE(project().zoomKeyframes.empty());
    EXPECT_EQ(editor->effectiveEffectSegments(), std::vector<model::EffectSegment>{own});
}

}  // namespace
}  // namespace glimra::editor
