#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/timeline_view/audio_lane.h"
#include "Glimra/timeline_view/centered_playhead_scroll_area.h"
#include "Glimra/timeline_view/core/timeline_scale.h"
#include "Glimra/timeline_view/tiled_lane.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "tests/timeline_view/timeline_widget_fixture.h"

namespace glimra::timeline_view {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using testing::named;
using TimelineViewTest = testing::TimelineWidgetTest;

// Drags within one lane, from `from` by `dx` points, in steps of 10 points as a pointer would.
void drag(QWidget& lane, QPoint from, int dx) {
    QTest::mousePress(&lane, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = std::max(1, std::abs(dx) / 10);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(&lane, from + QPoint(dx * i / steps, 0));
}

TEST_F(TimelineViewTest, ClickSelectsTheClipAndClearsTheOtherSelections) {
    open({makeTrack(TrackType::primary, {makeClip(0, 4), makeClip(4, 9)})});
    editor->selectedPiPSegmentId().set(Uuid::random());
    editor->selectedEffectSegmentId().set(Uuid::random());
    editor->selectedLayoutTransitionId().set(Uuid::random());
    QTest::mouseClick(&lane(0), Qt::LeftButton, Qt::NoModifier, blockCentre(0, 1));
    EXPECT_EQ(editor->selectedClipId().value(), clip(0, 1).id);
    EXPECT_FALSE(editor->selectedPiPSegmentId().value());
    EXPECT_FALSE(editor->selectedEffectSegmentId().value());
    EXPECT_FALSE(editor->selectedLayoutTransitionId().value());
    EXPECT_EQ(clip(0, 1).startTime, 4);  // a click moves nothing
}

TEST_F(TimelineViewTest, MoveShowsTheSnapLineAndCommitsTheRawPosition) {
    open({makeTrack(TrackType::secondary, {makeClip(10, 15)}), makeTrack(TrackType::primary, {makeClip(20, 30)})});
    const double pps = view->pixelsPerSecond();
    ASSERT_EQ(pps, 60);
    // From 20 s to 15.05 s: 4 points from the other lane's clip end.
    const int dx = -297;
    const QPoint from = blockCentre(1, 0);
    drag(lane(1), from, dx);
    ASSERT_TRUE(view->clipDrag().snapLineTime);
    EXPECT_EQ(*view->clipDrag().snapLineTime, 15);
    EXPECT_EQ(editor->selectedClipId().value(), clip(1, 0).id);  // a drag selects its clip
    QTest::mouseRelease(&lane(1), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
    EXPECT_FALSE(view->clipDrag().snapLineTime);
    EXPECT_NEAR(clip(1, 0).startTime, 20 + dx / pps, 1e-9);  // the pointer's place, not the guide's
    EXPECT_NEAR(clip(1, 0).endTime, 30 + dx / pps, 1e-9);
    editor->undo();
    EXPECT_EQ(clip(1, 0).startTime, 20);
}

TEST_F(TimelineViewTest, TrimsStopAtHalfASecondAndAtZero) {
    // 2 s clip with 10 s of media after its end and 3 s before its start.
    open({makeTrack(TrackType::primary, {makeClip(1, 3, 3, 10)})});
    const QRectF block = lane(0).blockRect(clip(0, 0));
    const QPoint endEdge(static_cast<int>(block.right()) - 2, static_cast<int>(block.center().y()));
    drag(lane(0), endEdge, -200);  // far past the start: the end stays at the last place 0.5 s from it
    QTest::mouseRelease(&lane(0), Qt::LeftButton, Qt::NoModifier, endEdge + QPoint(-200, 0));
    EXPECT_NEAR(clip(0, 0).endTime, 1.5, 1e-6);  // 0.5 s left

    const QRectF trimmed = lane(0).blockRect(clip(0, 0));
    const QPoint startEdge(static_cast<int>(trimmed.left()) + 2, static_cast<int>(trimmed.center().y()));
    drag(lane(0), startEdge, -600);  // far past time 0
    QTest::mouseRelease(&lane(0), Qt::LeftButton, Qt::NoModifier, startEdge + QPoint(-600, 0));
    EXPECT_NEAR(clip(0, 0).startTime, 0, 1e-6);
    EXPECT_NEAR(clip(0, 0).endTime, 1.5, 1e-6);
}

TEST_F(TimelineViewTest, ClipsAppearAsPlaybackScrollsOn) {
    open({makeTrack(TrackType::primary, {makeClip(50, 52), makeClip(100, 110)})});
    const auto laneY = [this] { return lane(0).mapTo(view.get(), QPoint(0, lane(0).height() / 2)).y(); };
    const int playheadX = static_cast<int>(playheadInset(view->width()));
    auto colourAtPlayhead = [&] { return view->grab().toImage().pixelColor(playheadX + 30, laneY()); };
    const QColor before = colourAtPlayhead();
    editor->playback().seek(105);  // as playback moves the time, the canvas follows
    dispatcher.drain();
    const QColor after = colourAtPlayhead();
    EXPECT_EQ(view->scrollArea()->horizontalScrollBar()->value(), 105 * 60);
    EXPECT_GT(after.red(), before.red() + 60) << "no block drawn under the playhead at 105 s";
}

// The lanes keep what they drew; every change of what they show must reach the screen as if drawn
// afresh.
TEST_F(TimelineViewTest, KeptLaneDrawingsFollowEveryChange) {
    model::TimelineProject project = model::TimelineProject::makeNew("Kept");
    project.tracks = {makeTrack(TrackType::primary, {makeClip(0, 4), makeClip(4, 9), makeClip(12, 20)}),
                      makeTrack(TrackType::screen, {makeClip(2, 6)})};
    project.autoZoomEnabled = true;
    project.zoomKeyframes.resize(2);
    project.zoomKeyframes[1].time = 5;
    project.zoomKeyframes[1].rect.size = {0.5, 0.5};
    open(project, {1000, 330});
    editor->playback().seek(6);
    dispatcher.drain();
    const auto freshlyDrawn = [this] {
        for (QWidget* lane : view->lanes())
            if (auto* tiled = dynamic_cast<TiledLane*>(lane))
                tiled->invalidate();
        return view->grab().toImage();
    };
    freshlyDrawn();
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"select", [&] { editor->selectedClipId().set(clip(0, 1).id); }},
        {"move", [&] { editor->moveClip(clip(1, 0).id, 3); }},
        {"trim", [&] { editor->trimClip(clip(0, 2).id, 13, std::nullopt); }},
        {"zoom keyframes",
         [&] {
             auto changed = editor->currentProject();
             changed.zoomKeyframes[1].rect.size = {0.8, 0.8};
             editor->project().set(changed);
         }},
        {"drag", [&] { drag(lane(0), blockCentre(0, 2), -40); }},
        {"drop", [&] { QTest::mouseRelease(&lane(0), Qt::LeftButton, Qt::NoModifier, blockCentre(0, 2)); }},
        {"undo", [&] { editor->undo(); }},
        {"zoom", [&] { editor->playback().zoomLevel().set(0.4); }},
        {"scroll", [&] { editor->playback().seek(14); }},
    };
    for (const auto& [change, apply] : changes) {
        SCOPED_TRACE(change);
        apply();
        dispatcher.drain();
        const QImage kept = view->grab().toImage();
        EXPECT_EQ(kept, freshlyDrawn());
    }
}

// Only the kept pictures near the visible part stay as playback scrolls through a long project.
TEST_F(TimelineViewTest, KeptLaneDrawingsStayNearTheVisiblePart) {
    open({makeTrack(TrackType::primary, {makeClip(0, 1800), makeClip(1800, 3600)})}, {1000, 330});
    for (const double time : {0.0, 600.0, 1200.0, 1800.0, 3000.0, 3590.0}) {
        editor->playback().seek(time);
        dispatcher.drain();
        view->grab();
    }
    // The 1000-point view, two tiles' margin either side, and the tiles cut at both ends.
    const size_t bound = 1000 / TiledLane::kTileWidth + 2 * 2 + 2;
    EXPECT_GT(lane(0).cachedTileCount(), 0u);
    EXPECT_LE(lane(0).cachedTileCount(), bound);
}

// A transition marker that straddles the edge between two kept pieces of its lane is drawn whole:
// the same as one inside a piece.
TEST_F(TimelineViewTest, AMarkerOnTheEdgeOfAKeptPieceIsDrawnWhole) {
    constexpr double kPointsPerSecond = 3;  // at zoom 0.05
    const auto markerPicture = [this](double time) {
        auto to = makeClip(time, time + 10);
        to.transitionIn = model::TransitionType::crossfade;
        open({makeTrack(TrackType::primary, {makeClip(time - 10, time), to})}, {1000, 330});
        editor->playback().zoomLevel().set(0.05);
        dispatcher.drain();
        const int x = static_cast<int>(time * kPointsPerSecond);
        return lane(0).grab(QRect(x - 14, 0, 28, lane(0).height())).toImage();
    };
    const QImage inside = markerPicture((TiledLane::kTileWidth / 2 + 1) / kPointsPerSecond);
    // Centred 7 points before the edge, its tip reaching over; centred in the piece's last column,
    // where the clips meet too.
    for (const int x : {TiledLane::kTileWidth - 7, TiledLane::kTileWidth - 1}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(markerPicture(x / kPointsPerSecond), inside);
    }
}

// At the start of a project the playhead, every lane's left edge and every clip's left edge meet:
// the time label, the lanes' name tags and the clips' labels must still lie apart.
TEST_F(TimelineViewTest, LabelsNeverOverlap) {
    open({makeTrack(TrackType::primary, {named(makeClip(0, 15), "/media/Camera take.mov")}),
          makeTrack(TrackType::secondary, {named(makeClip(0, 15), "/media/Second clip.mov")})},
         {1400, 218});
    for (const double time : {0.0, 0.4, 6.0}) {
        SCOPED_TRACE(time);
        editor->playback().seek(time);
        dispatcher.drain();
        QApplication::processEvents();
        const QRect timeLabel = view->playheadLabelArea();
        for (size_t track = 0; track < 2; ++track) {
            SCOPED_TRACE(track);
            const ClipLane& clipLane = lane(track);
            const QRectF tag = clipLane.nameTagArea();
            const QRectF label = clipLane.clipLabelAreaNow(clip(track, 0));
            EXPECT_FALSE(label.isEmpty()) << "the clip lost its label";
            EXPECT_FALSE(tag.intersects(label));
            const QPoint origin = clipLane.mapTo(view.get(), QPoint(0, 0));
            EXPECT_FALSE(QRectF(timeLabel).intersects(tag.translated(origin))) << "time label over the name tag";
            EXPECT_FALSE(QRectF(timeLabel).intersects(label.translated(origin))) << "time label over the clip label";
        }
        // The audio lane's badges name each clip's track beside the lane's own name.
        AudioLane* audio = nullptr;
        for (QWidget* widget : view->lanes()) {
            if (auto* found = dynamic_cast<AudioLane*>(widget))
                audio = found;
        }
        ASSERT_NE(audio, nullptr);
        const QRectF tag = audio->nameTagArea();
        for (size_t track = 0; track < 2; ++track) {
            SCOPED_TRACE(track);
            const QRectF badge = audio->badgeAreaNow(clip(track, 0).id);
            EXPECT_FALSE(badge.isEmpty()) << "the block lost its badge";
            EXPECT_FALSE(tag.intersects(badge));
        }
    }
}

TEST_F(TimelineViewTest, ZoomAndResizeKeepThePlayheadTime) {
    // The view is made while the time is already far along: it scrolls there once its lanes exist.
    model::TimelineProject project = model::TimelineProject::makeNew("Long");
    project.tracks = {makeTrack(TrackType::primary, {makeClip(0, 600)})};
    auto made = std::make_unique<editor::TimelineEditor>(
        dispatcher, project, editor::TimelineEditorOptions{&notifications, environment, store.get()});
    made->playback().duration().set(600);
    made->playback().seek(300);
    dispatcher.drain();
    editor = std::move(made);
    view = std::make_unique<TimelineView>(*editor, dispatcher);
    view->resize(1000, 260);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->scrollArea()->horizontalScrollBar()->value(), 300 * 60);
    // Zooming out shrinks the document: the offset Qt clamps meanwhile is no seek.
    for (const double zoom : {0.05, 3.0, 1.0}) {
        editor->playback().zoomLevel().set(zoom);
        dispatcher.drain();
        EXPECT_EQ(editor->playback().currentTime().value(), 300) << zoom;
        EXPECT_EQ(view->scrollArea()->horizontalScrollBar()->value(), saturatingInt(300 * pixelsPerSecond(zoom)));
    }
    view->resize(700, 260);
    EXPECT_EQ(editor->playback().currentTime().value(), 300);
}

TEST_F(TimelineViewTest, ScrollingSeeksAndTheOverviewBarSeeks) {
    open({makeTrack(TrackType::primary, {makeClip(0, 60)})});
    view->scrollArea()->horizontalScrollBar()->setValue(600);  // a user scroll to 10 s
    EXPECT_NEAR(editor->playback().currentTime().value(), 10, 1e-9);
    dispatcher.advance(std::chrono::milliseconds(600));
    QWidget* bar = view->overviewBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, 7));
    EXPECT_NEAR(editor->playback().currentTime().value(), 30, 0.05);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 7));
    QTest::mouseMove(bar, QPoint(bar->width() + 50, 7));  // past the right end: the end
    EXPECT_NEAR(editor->playback().currentTime().value(), 60, 1e-9);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() + 50, 7));
}

}  // namespace
}  // namespace glimra::timeline_view
