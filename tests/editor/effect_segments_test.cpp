/*
 * Checks the editor's work on effect segments: fitting ranges, choosing layers, deleting,
 * clearing, moving, resizing, duplicating and setting parameters. Table tests open a new editor
 * for each row through openWith(), so undo steps and rebuilds from one row cannot leak into the
 * next. A typical row makes one call and compares the stored segments, the size of the undo stack
 * and the requested rebuilds. Gesture tests put calls between beginEffectLiveEdit() and
 * endEffectLiveEdit(), which share one undo step and one drag span for the segment.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/render/frame_effects.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::EffectSegment;
using model::EffectType;
using model::TrackType;
using testing::makeClip;
using testing::makeTrack;

EffectSegment makeEffect(EffectType type, double start, double end, std::optional<int> layer = std::nullopt) {
    // Fields not set here keep their defaults, so tests can compare whole segments. Without a
    // layer argument the order stays unset, which differs from layer 0.
    EffectSegment segment;
    segment.effectType = type;
    segment.startTime = start;
    segment.endTime = end;
    segment.layerOrder = layer;
    return segment;
}

class EffectSegmentsTest : public testing::EditorFixture {
protected:
    // A project of the given duration (none: no clips) holding the segments.
    void openWith(std::optional<double> duration, std::vector<EffectSegment> segments = {}) {
        model::TimelineProject project = model::TimelineProject::makeNew("Effects");
        if (duration)
            project.tracks = {makeTrack(TrackType::primary, {makeClip(0, *duration)})};
        project.effectSegments = std::move(segments);
        open(project);
    }
    const std::vector<EffectSegment>& effects() const { return project().effectSegments; }
    // The rebuilds the queued tasks request, after they have run.
    std::vector<PreviewRebuildReason> rebuildsAfterSettling() {
        settle();
        // Taking the list also empties it, so a second call reports only what was requested since
        // the first.
        return std::exchange(preview->rebuilds, {});
    }
};

// ---- Fitted ranges and layer order.

TEST_F(EffectSegmentsTest, FittedRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A missing duration stands for a project without clips, and a missing expected range means
    // that the request is refused.
    struct Case {
        std::optional<double> duration;
        double start, end;
        std::optional<std::pair<double, double>> expected;
    };
    // With a 10 s project the minimum length is 0.5 s: 3 to 3.2 grows to 3.5, while 9.9 to 10 has
    // no room at the end and pulls its start back to 9.5. A project shorter than the minimum is
    // covered whole. Without clips there is no upper limit and the minimum is 0.05, so 2 to 1
    // becomes 2 to 2.05. Infinite ends are accepted where a project length can bound them, and
    // refused where none exists; NaN is refused.
    const Case cases[] = {
        {10, -1, 20, std::pair(0.0, 10.0)},         {10, 9.9, 10, std::pair(9.5, 10.0)},
        {10, 3, 3.2, std::pair(3.0, 3.5)},          {10, 4, 2, std::pair(4.0, 4.5)},
        {0.3, 0.1, 0.1, std::pair(0.0, 0.3)},       {0.02, 5, 7, std::pair(0.0, 0.02)},
        {0.02, 0, 0, std::pair(0.0, 0.02)},         {std::nullopt, 2, 1, std::pair(2.0, 2.05)},
        {std::nullopt, -1, 5, std::pair(0.0, 5.0)}, {10, nan, 5, std::nullopt},
        {10, -inf, inf, std::pair(0.0, 10.0)},      {std::nullopt, 1, inf, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "duration " << c.duration.value_or(0) << " request " << c.start << " ... " << c.end);
        openWith(c.duration);
        const auto range = editor->clampedEffectRange(c.start, c.end);
        // This stops the row on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(range.has_value(), c.expected.has_value());
        if (range) {
            EXPECT_NEAR(range->first, c.expected->first, 1e-12);
            EXPECT_NEAR(range->second, c.expected->second, 1e-12);
        }
    }
}

TEST_F(EffectSegmentsTest, NextLayerOrderCountsEverySegmentOfEveryType) {
    struct Case {
        std::vector<std::optional<int>> layers;
        int expected;
    };
    // The result is the highest layer plus one, with an unset layer counted as 0. No segments give
    // 0, two unset ones give 1, and 2, unset, 5 give 6. The maximum is not raised to zero, so a
    // lone -4 gives -3.
    const Case cases[] = {{{}, 0}, {{2, std::nullopt, 5}, 6}, {{std::nullopt, std::nullopt}, 1}, {{-4}, -3}};
    for (const Case& c : cases) {
        std::vector<EffectSegment> segments;
        for (size_t i = 0; i < c.layers.size(); ++i)
            segments.push_back(makeEffect(i % 2 ? EffectType::blur : EffectType::filter, 0, 1, c.layers[i]));
        openWith(10, segments);
        EXPECT_EQ(editor->nextEffectLayerOrder(), c.expected) << c.layers.size() << " segments";
    }
}

// ---- Deletion.

TEST_F(EffectSegmentsTest, DeletingTheSelectedSegmentClearsTheSelectionAsOneStep) {
    const EffectSegment a = makeEffect(EffectType::blur, 0, 2);
    const EffectSegment b = makeEffect(EffectType::grain, 1, 3);
    openWith(10, {a, b});
    // The selected segment is the one about to go. The selection has to be cleared with it, or it
    // would name a segment that no longer exists.
    editor->selectedEffectSegmentId().set(b.id);
    editor->deleteEffectSegment(b.id);
    ASSERT_EQ(effects().size(), 1u);
    EXPECT_EQ(effects()[0].id, a.id);
    EXPECT_FALSE(editor->selectedEffectSegmentId().value());
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});

    // Another segment's selection survives; an unknown id does nothing at all.
    editor->selectedEffectSegmentId().set(a.id);
    editor->deleteEffectSegment(Uuid::random());
    EXPECT_EQ(effects().size(), 1u);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), a.id);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_TRUE(rebuildsAfterSettling().empty());

    // The unknown id left no step, so a single undo reaches the real deletion and brings the
    // segment back.
    editor->undo();
    EXPECT_EQ(effects().size(), 2u);
}

TEST_F(EffectSegmentsTest, DeletingASegmentUnderADragEndsTheDrag) {
    const EffectSegment dragged = makeEffect(EffectType::shake, 1, 4);
    openWith(10, {dragged});
    testing::CapturedLog log;
    // Beginning the gesture registers the segment as being edited and opens a drag span. The
    // deletion has to end both, since the gesture's own end will no longer find the segment.
    editor->beginEffectLiveEdit(dragged.id);
    ASSERT_EQ(editor->perfSpans().activeDragPerfSpans().size(), 1u);

    editor->deleteEffectSegment(dragged.id);
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activeDragPerfSpans().empty());
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    // Span lines go to the error output. The status in the end line tells a span closed by a
    // deletion from one closed by a normal end.
    const auto lines = log.errors();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("end TimelineDrag") != std::string::npos &&
               line.find("status=effect-deleted") != std::string::npos;
    }));
    // Drops the rebuild requested by the deletion, so the check at the end sees only what ending
    // the gesture asks for.
    rebuildsAfterSettling();

    // The gesture's own end finds nothing to end and asks for nothing.
    editor->endEffectLiveEdit(dragged.id, PreviewRebuildReason::visualStyle);
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

// ---- Clearing filter layers.

TEST_F(EffectSegmentsTest, ClearingFilterLayers) {
    const EffectSegment filterLayer = makeEffect(EffectType::filter, 0, 5, 1);
    const EffectSegment vignette = makeEffect(EffectType::vignette, 1, 2);
    const EffectSegment secondLayer = makeEffect(EffectType::filter, 2, 6, 2);
    const EffectSegment grain = makeEffect(EffectType::grain, 3, 4);

    // Layers and a base filter: only the other effects stay, in their order.
    openWith(10, {filterLayer, vignette, secondLayer, grain});
    // The base filter is set without recording, so the single undo step counted later belongs to
    // the clearing alone.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        p.cinematicFilterId = "kodak";
        p.filterIntensity = 0.4f;
    });
    // The selection points at a layer that will be removed, so it must be cleared. Further down a
    // vignette is selected instead, and that selection must stay.
    editor->selectedEffectSegmentId().set(secondLayer.id);
    editor->clearFilterLayers();
    ASSERT_EQ(effects().size(), 2u);
    EXPECT_EQ(effects()[0].id, vignette.id);
    EXPECT_EQ(effects()[1].id, grain.id);
    EXPECT_FALSE(project().cinematicFilterId);
    // Removing the base filter also resets its strength from 0.4 to 1, so a filter chosen later
    // does not start out weakened.
    EXPECT_EQ(project().filterIntensity, 1.0f);
    EXPECT_FALSE(editor->selectedEffectSegmentId().value());
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});

    // Nothing left to clear: no step, no rebuild; the selection of a remaining effect survives.
    editor->selectedEffectSegmentId().set(vignette.id);
    const model::TimelineProject cleared = project();
    editor->clearFilterLayers();
    EXPECT_EQ(project(), cleared);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), vignette.id);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_TRUE(rebuildsAfterSettling().empty());

    // Only a base filter: it goes, with its intensity back to full.
    openWith(10, {vignette});
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        p.cinematicFilterId = "noir";
        p.filterIntensity = 0.25f;
    });
    editor->selectedEffectSegmentId().set(vignette.id);
    editor->clearFilterLayers();
    EXPECT_FALSE(project().cinematicFilterId);
    EXPECT_EQ(project().filterIntensity, 1.0f);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), vignette.id);
    // A base filter with no layers still counts as something to clear and is worth a step.
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

TEST_F(EffectSegmentsTest, ClearingOnlyTheLayersKeepsTheBaseFilter) {
    openWith(10, {makeEffect(EffectType::filter, 0, 5)});
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        p.cinematicFilterId = "noir";
        p.filterIntensity = 0.25f;
    });
    // Passing false limits the clearing to the layers. The filter id and its strength of 0.25 must
    // come through unchanged.
    editor->clearFilterLayers(false);
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(project().cinematicFilterId, "noir");
    EXPECT_EQ(project().filterIntensity, 0.25f);
    // A base filter alone is nothing to clear then.
    editor->clearFilterLayers(false);
    // Two calls but one step: the second found no layers and recorded nothing.
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

// ---- The effective list.

TEST_F(EffectSegmentsTest, TheAutomaticZoomJoinsTheEffectiveSegments) {
    const EffectSegment blur = makeEffect(EffectType::blur, 1, 2);
    model::ZoomPanKeyframe keyframe;
    keyframe.time = 1.5;
    keyframe.rect = {{0.25, 0.1}, {0.5, 0.5}};  // near the top of the screen, pointer coordinates
    // The same window in the picture's coordinates, y from the bottom.
    model::ZoomPanKeyframe inPicture = keyframe;
    // The flip measures from the window's lower edge: the window starts 0.1 from the top and is
    // 0.5 high, so its bottom is 1 - 0.1 - 0.5 = 0.4 above the bottom of the picture.
    inPicture.rect.origin.y = 1.0 - 0.1 - 0.5;
    struct Case {
        std::optional<double> duration;
        bool enabled;
        bool keyframes;
        std::optional<double> zoomEnd;  // none: no zoom segment
    };
    // The zoom joins only when it is enabled and has keyframes. It runs from 0 to the end of the
    // project, here 12, or to 60 when there are no clips to give a length.
    const Case cases[] = {
        {12, true, true, 12}, {std::nullopt, true, true, 60}, {12, true, false, std::nullopt}, {12, false, true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enabled " << c.enabled << " keyframes " << c.keyframes);
        openWith(c.duration, {blur});
        editor->changeProjectWithoutUndo([&](model::TimelineProject& p) {
            p.autoZoomEnabled = c.enabled;
            if (c.keyframes)
                p.zoomKeyframes = {keyframe};
        });
        const std::vector<EffectSegment> effective = editor->effectiveEffectSegments();
        ASSERT_EQ(effective.size(), c.zoomEnd ? 2u : 1u);
        EXPECT_EQ(effective[0], blur);
        if (!c.zoomEnd)
            continue;
        EffectSegment expected;  // defaults everywhere else
        // The id is made up by the editor, so it is copied before the comparison. All other fields
        // must match a default segment with the type, end and flipped keyframes set.
        expected.id = effective[1].id;
        expected.effectType = EffectType::zoomPan;
        expected.endTime = *c.zoomEnd;
        expected.zoomKeyframes = {inPicture};
        EXPECT_EQ(effective[1], expected);
        // Each call builds the zoom segment anew with a new id, so that id cannot be kept to find
        // the segment later.
        EXPECT_NE(editor->effectiveEffectSegments()[1].id, effective[1].id);
        // The list is computed on request. The project itself still stores the blur and nothing
        // more.
        EXPECT_EQ(effects().size(), 1u);
    }
}

// ---- Moving and resizing.

TEST_F(EffectSegmentsTest, MovesKeepTheLengthInsideTheProject) {
    struct Case {
        double projectLength, start, end, offset;
        double expectedStart, expectedEnd;
    };
    // The offset is limited so that the length stays the same: 2 to 6 moved by 5 would end at 11,
    // so it stops at 6 to 10, and a move by -20 stops at 0 to 4. An infinite offset means as far
    // as it goes. A shift of 0.001 still counts as a move.
    const Case cases[] = {
        {10, 2, 6, 5, 6, 10},
        {10, 2, 6, -20, 0, 4},
        {10, 2, 6, 0.001, 2.001, 6.001},
        {10, 2, 6, 1.5, 3.5, 7.5},
        {10, 0, 12, 1, 0, 12},
        {10, 2, 6, std::numeric_limits<double>::infinity(), 6, 10},
        {10, 2, 6, -std::numeric_limits<double>::infinity(), 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " ... " << c.end << " by " << c.offset);
        const EffectSegment segment = makeEffect(EffectType::glitch, c.start, c.end);
        openWith(c.projectLength, {segment});
        editor->moveEffectSegment(segment.id, c.offset);
        EXPECT_NEAR(effects()[0].startTime, c.expectedStart, 1e-9);
        EXPECT_NEAR(effects()[0].endTime, c.expectedEnd, 1e-9);
        // A segment longer than the project stays at 0: no change, no step.
        const bool moved = c.expectedStart != c.start;
        EXPECT_EQ(editor->undoStack().size(), moved ? 1u : 0u);
        EXPECT_EQ(rebuildsAfterSettling().size(), moved ? 1u : 0u);
    }
}

TEST_F(EffectSegmentsTest, ChangesWithinTheToleranceOrOfNoNumberDoNothing) {
    const EffectSegment segment = makeEffect(EffectType::glitch, 2, 6);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    openWith(10, {segment});
    // The snapshot is compared as a whole at the end. A NaN that got into the project would also
    // show up there, since NaN is not equal to itself.
    const model::TimelineProject before = project();
    // 0.0004 is below the smallest change that counts, while the move test above accepts 0.001.
    // The resize below shifts both edges by the same small amount and is ignored as well.
    editor->moveEffectSegment(segment.id, 0.0004);
    editor->moveEffectSegment(segment.id, nan);
    editor->moveEffectSegment(Uuid::random(), 1);
    editor->resizeEffectSegment(segment.id, 2.0004, 5.9996);
    editor->resizeEffectSegment(segment.id, nan, nan);
    editor->resizeEffectSegment(segment.id, std::nullopt, std::nullopt);
    // Asking for a step and a rebuild makes no difference when the value is not a number: the
    // setter gives neither.
    editor->setVignetteIntensity(segment.id, PreviewRebuildReason::visualStyle, true, nan);
    EXPECT_EQ(project(), before);
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

TEST_F(EffectSegmentsTest, ResizesKeepHalfASecondAndStayInsideTheProject) {
    struct Case {
        std::optional<double> start, end;
        double expectedStart, expectedEnd;
    };
    // The segment starts as 2 to 3. The edge that was not given stays put, so a start of 2.8 is
    // held at 2.5, and an end of 2.1 at 2.5. With both given the start wins: 1 to 1.2 becomes 1 to
    // 1.5. Values outside the project are limited to 0 and 10.
    const Case cases[] = {
        {2.8, std::nullopt, 2.5, 3},
        {std::nullopt, 2.1, 2, 2.5},
        {-1, std::nullopt, 0, 3},
        {std::nullopt, 15, 2, 10},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 10},
        {1, 1.2, 1, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start.value_or(-99) << " end " << c.end.value_or(-99));
        const EffectSegment segment = makeEffect(EffectType::vignette, 2, 3);
        openWith(10, {segment});
        editor->resizeEffectSegment(segment.id, c.start, c.end);
        EXPECT_DOUBLE_EQ(effects()[0].startTime, c.expectedStart);
        EXPECT_DOUBLE_EQ(effects()[0].endTime, c.expectedEnd);
        EXPECT_EQ(editor->undoStack().size(), 1u);
    }
    // The 0.5 s minimum may pass the project's end.
    const EffectSegment nearEnd = makeEffect(EffectType::vignette, 9.8, 10);
    openWith(10, {nearEnd});
    // From 9.8 to 9.9 only 0.1 s would be left, so the end becomes 9.8 + 0.5 = 10.3. The minimum
    // length outranks the project's end of 10.
    editor->resizeEffectSegment(nearEnd.id, std::nullopt, 9.9);
    EXPECT_DOUBLE_EQ(effects()[0].endTime, 10.3);
}

TEST_F(EffectSegmentsTest, AMovedSegmentTakesItsPlaceInEffectOrder) {
    const EffectSegment a = makeEffect(EffectType::blur, 0, 1);
    const EffectSegment b = makeEffect(EffectType::grain, 2, 3);
    const EffectSegment c = makeEffect(EffectType::shake, 4, 5);
    openWith(10, {a, b, c});
    // The move takes the segment from 0 to 1 to 5 to 6, behind the one at 4. The stored list is
    // sorted again, so an index taken before an edit may name another segment after it.
    editor->moveEffectSegment(a.id, 5);
    ASSERT_EQ(effects().size(), 3u);
    EXPECT_EQ(effects()[0].id, b.id);
    EXPECT_EQ(effects()[1].id, c.id);
    EXPECT_EQ(effects()[2].id, a.id);
    // Resizing sorts too: the segment now runs from 1 to 6 and comes before the one at 2.
    editor->resizeEffectSegment(a.id, 1, std::nullopt);
    EXPECT_EQ(effects()[0].id, a.id);
}

// ---- Duplicating.

TEST_F(EffectSegmentsTest, DuplicatesFollowTheSourceOnTheNextLayer) {
    struct Case {
        double start, end;
        double expectedStart, expectedEnd;
    };
    // The copy starts at the source's end: 3 to 5 gives 5 to 7. A copy of 8 to 10 would run to 12,
    // so it is pushed back to 8 to 10, on top of its source. One longer than the project is cut to
    // 0 to 10.
    const Case cases[] = {{3, 5, 5, 7}, {8, 10, 8, 10}, {0, 12, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " ... " << c.end);
        const EffectSegment source = makeEffect(EffectType::lightLeak, c.start, c.end, 3);
        // This segment holds the highest layer although its type differs. The copy therefore goes
        // to 8, not to the source's 3 plus one.
        const EffectSegment other = makeEffect(EffectType::filter, 0, 1, 7);
        openWith(10, {other, source});
        editor->duplicateEffectSegment(source.id);
        ASSERT_EQ(effects().size(), 3u);
        // The copy is found by its new id, because its place in the list depends on where its
        // start falls among the others.
        const auto copy = std::find_if(effects().begin(), effects().end(),
                                       [&](const EffectSegment& s) { return s.id != source.id && s.id != other.id; });
        ASSERT_NE(copy, effects().end());
        EXPECT_DOUBLE_EQ(copy->startTime, c.expectedStart);
        EXPECT_DOUBLE_EQ(copy->endTime, c.expectedEnd);
        EXPECT_EQ(copy->layerOrder, 8);
        EXPECT_EQ(copy->lightLeakIntensity, source.lightLeakIntensity);
        EXPECT_EQ(editor->selectedEffectSegmentId().value(), copy->id);
        EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});
    }
}

// A "Zoom In" over 2 ... 4 s, keyframes as the settings panel writes them, then edited: the frame the
// renderer draws at the edited segment's start shows the whole picture, halfway the window half
// closed, just before its end the centre half. Read on a ramp of greys: the left edge shows the
// grey of the column the window starts at (0 whole, 32 halfway, 64 fully zoomed).
TEST_F(EffectSegmentsTest, ZoomKeyframesFollowTheirSegment) {
    graphics::Frame ramp = graphics::Frame::allocate(64, 64);
    // Each column has one grey, x * 255 / 63 in all three colour channels: column 0 gives 0,
    // column 8 gives 32 and column 16 gives 64. The centre half of a 64 pixel picture starts at
    // column 16, which yields the 64 of a full zoom.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / 63) * 0x010101u;
    EffectSegment zoom = makeEffect(EffectType::zoomPan, 2, 4);
    // Keyframe times count from the start of the project, not of the segment. When the segment is
    // moved or stretched they have to be shifted or scaled with it.
    zoom.zoomKeyframes = {{Uuid::random(), 2, {{0, 0}, {1, 1}}, 0}, {Uuid::random(), 4, {{0.25, 0.25}, {0.5, 0.5}}, 0}};
    // Each reading renders a clone, so the ramp stays unchanged for the next one. The sample is
    // the first column of the middle row, reduced to its lowest colour channel.
    const auto leftEdge = [&ramp](const EffectSegment& segment, double t) {
        return int(
            render::applyFrameEffect(segment, ramp.clone(), t, render::FilterRenderQuality::finalExport).pixel(0, 32) &
            0xFF);
    };
    struct Case {
        const char* name;
        std::function<void(TimelineEditor&)> edit;
        double start, end;  // of the edited segment or the copy
    };
    // The numbers are the range expected after the edit. With the end dragged from 4 to 8, the
    // second keyframe must move to 8 and the zoom be half done at 5. The move by -5 is stopped at
    // the project's start and gives 0 to 2.
    const Case cases[] = {
        {"moved 4 s later", [&](TimelineEditor& e) { e.moveEffectSegment(zoom.id, 4); }, 6, 8},
        {"moved to the project's start", [&](TimelineEditor& e) { e.moveEffectSegment(zoom.id, -5); }, 0, 2},
        {"end dragged out", [&](TimelineEditor& e) { e.resizeEffectSegment(zoom.id, std::nullopt, 8); }, 2, 8},
        {"start dragged in", [&](TimelineEditor& e) { e.resizeEffectSegment(zoom.id, 3, std::nullopt); }, 3, 4},
        {"both edges", [&](TimelineEditor& e) { e.resizeEffectSegment(zoom.id, 1, 9); }, 1, 9},
        {"duplicated", [&](TimelineEditor& e) { e.duplicateEffectSegment(zoom.id); }, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWith(10, {zoom});
        c.edit(*editor);
        // The segment is looked up by its range, not its id, because the duplicate has an id the
        // test cannot know.
        const auto edited = std::find_if(effects().begin(), effects().end(), [&](const EffectSegment& s) {
            return std::abs(s.startTime - c.start) < 1e-9 && std::abs(s.endTime - c.end) < 1e-9;
        });
        ASSERT_NE(edited, effects().end());
        // The margins of 3 to 5 greys leave room for resampling between columns, which lie about 4
        // greys apart. Keyframes left at their old times would miss by far more.
        EXPECT_LE(leftEdge(*edited, c.start), 3);
        EXPECT_NEAR(leftEdge(*edited, (c.start + c.end) / 2), 32, 5);
        EXPECT_GE(leftEdge(*edited, c.end - 0.001), 61);
        if (effects().size() == 2) {  // the source of a copy plays as before
            const EffectSegment& source = effects()[0].id == zoom.id ? effects()[0] : effects()[1];
            EXPECT_EQ(source.zoomKeyframes, zoom.zoomKeyframes);
            // The copy needs its own keyframe ids, so that an id names a keyframe of one segment
            // and not of both.
            EXPECT_NE(edited->zoomKeyframes[0].id, zoom.zoomKeyframes[0].id);
        }
    }
}

TEST_F(EffectSegmentsTest, DuplicatingDuringALiveEditStillRecordsAStep) {
    const EffectSegment source = makeEffect(EffectType::flash, 1, 2);
    openWith(10, {source});
    editor->beginEffectLiveEdit(source.id);
    editor->moveClip(project().tracks[0].clips[0].id, 1);  // a structural change between the two
    // Counted after the clip move, so the difference below comes from the duplicate alone. The
    // open gesture covers changes to the source; adding a segment is an edit of its own.
    const size_t steps = editor->undoStack().size();
    editor->duplicateEffectSegment(source.id);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
}

// ---- Parameters and gestures.

TEST_F(EffectSegmentsTest, EachSetterWritesItsFieldAsGiven) {
    using Setter = void (TimelineEditor::*)(Uuid, PreviewRebuildReason, bool, float);
    // Pairs a setter with the field it should write, as member pointers, so one loop body can
    // check them all.
    struct Case {
        Setter setter;
        float EffectSegment::*field;
    };
    const Case cases[] = {
        {&TimelineEditor::setBlurIntensity, &EffectSegment::blurIntensity},
        {&TimelineEditor::setShakeIntensity, &EffectSegment::shakeIntensity},
        {&TimelineEditor::setShakeFrequency, &EffectSegment::shakeFrequency},
        {&TimelineEditor::setGlitchIntensity, &EffectSegment::glitchIntensity},
        {&TimelineEditor::setGlitchFrequency, &EffectSegment::glitchFrequency},
        {&TimelineEditor::setSpeedMultiplier, &EffectSegment::speedMultiplier},
        {&TimelineEditor::setVignetteIntensity, &EffectSegment::vignetteIntensity},
        {&TimelineEditor::setVignetteRadius, &EffectSegment::vignetteRadius},
        {&TimelineEditor::setGrainIntensity, &EffectSegment::grainIntensity},
        {&TimelineEditor::setChromaticOffset, &EffectSegment::chromaticOffset},
        {&TimelineEditor::setLightLeakIntensity, &EffectSegment::lightLeakIntensity},
        {&TimelineEditor::setFlareIntensity, &EffectSegment::flareIntensity},
        {&TimelineEditor::setFlashIntensity, &EffectSegment::flashIntensity},
    };
    const EffectSegment segment = makeEffect(EffectType::glitch, 1, 2);
    for (const Case& c : cases) {
        openWith(10, {segment});
        // Far outside any slider's range: nothing is clamped.
        (editor.get()->*c.setter)(segment.id, PreviewRebuildReason::audioMix, true, -1234.5f);
        EXPECT_EQ(effects()[0].*c.field, -1234.5f);
        EffectSegment others = effects()[0];
        // Putting the tested field back must restore the original segment. This catches a setter
        // that writes a second field besides its own.
        others.*c.field = segment.*c.field;
        EXPECT_EQ(others, segment);
        EXPECT_EQ(editor->undoStack().size(), 1u);
        // The reason is an unusual one for an effect, which shows that the caller's choice is
        // passed on and not replaced by a fixed one.
        EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::audioMix});
    }
    openWith(10, {segment});
    // The style is an integer and does not fit the table's setter type. Recording is off here: the
    // value is written, but there is nothing to undo.
    editor->setLightLeakStyle(segment.id, PreviewRebuildReason::visualStyle, false, 4);
    EXPECT_EQ(effects()[0].lightLeakStyle, 4);
    EXPECT_TRUE(editor->undoStack().empty());
}

TEST_F(EffectSegmentsTest, ASetterWithTheSameValueStillAsksForARebuild) {
    const EffectSegment segment = makeEffect(EffectType::grain, 1, 2);
    openWith(10, {segment});
    // The rebuild does not depend on the value having changed, while the undo step and the unsaved
    // mark do.
    editor->setGrainIntensity(segment.id, PreviewRebuildReason::visualStyle, true, segment.grainIntensity);
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    // An unknown id records nothing and asks for nothing.
    openWith(10, {segment});
    editor->setGrainIntensity(Uuid::random(), PreviewRebuildReason::visualStyle, true, 0.5f);
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

TEST_F(EffectSegmentsTest, AGestureIsOneStepTakenAtItsFirstChange) {
    const EffectSegment segment = makeEffect(EffectType::vignette, 1, 3);
    openWith(10, {segment});
    // Beginning the gesture changes nothing by itself, so a click without a drag leaves the
    // history and the preview alone.
    editor->beginEffectLiveEdit(segment.id);
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_TRUE(rebuildsAfterSettling().empty());
    // Structural changes in between would show a recording setter or move as a second step.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].clips[0].endTime = 12; });
    for (const float value : {0.2f, 0.4f, 0.6f})
        editor->setVignetteIntensity(segment.id, PreviewRebuildReason::visualStyle, true, value);
    // The segment goes from 1 to 3 to 3 to 5, and the resize then sets its end to 6. Both join the
    // step already taken by the first setter.
    editor->moveEffectSegment(segment.id, 2);
    editor->resizeEffectSegment(segment.id, std::nullopt, 6);
    editor->endEffectLiveEdit(segment.id, PreviewRebuildReason::visualStyle);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    // Three setters, the move, the resize and the end.
    EXPECT_EQ(rebuildsAfterSettling().size(), 6u);
    EXPECT_EQ(effects()[0].vignetteIntensity, 0.6f);

    editor->undo();
    // Undo returns the range and the vignette together, because the step holds the state from
    // before the first change of the gesture.
    EXPECT_EQ(effects()[0], segment);

    // A segment that does not exist opens no gesture.
    editor->beginEffectLiveEdit(Uuid::random());
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().empty());
    // No drag span may be opened either, since there is no segment whose gesture could end it.
    EXPECT_TRUE(editor->perfSpans().activeDragPerfSpans().empty());
}

}  // namespace
}  // namespace glimra::editor
