// Pictures of the timeline's states for the developer to look at, in the run's "screenshots"
// folder (GLIMRA_TEST_ROOT picks where the run's folder goes). No golden images: the checks here
// only make sure each state was reached.
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/timeline_view/timeline_view.h"
#include "tests/timeline_view/timeline_widget_fixture.h"

namespace glimra::timeline_view {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using testing::named;
using TimelineScreenshots = testing::TimelineWidgetTest;

model::TimelineProject richProject() {
    model::TimelineProject project = model::TimelineProject::makeNew("Shots");
    auto linked = named(makeClip(4, 9.5, 1.5), "/media/Screen take.mov");
    linked.linkGroupId = Uuid::random();
    auto camera = named(makeClip(4, 9.5, 1.5), "/media/Camera take.mov");
    camera.linkGroupId = linked.linkGroupId;
    auto second = named(makeClip(9.5, 16), "/media/Take 3.final.mov");
    second.transitionIn = model::TransitionType::crossfade;
    project.tracks = {makeTrack(TrackType::primary, {named(makeClip(0, 4), "/media/Intro.mov"), camera, second}),
                      makeTrack(TrackType::screen, {linked, named(makeClip(10, 11), "/media/short.mov")}),
                      makeTrack(TrackType::secondary, {named(makeClip(1, 1.5), "/media/tiny.mov")})};
    project.autoZoomEnabled = true;
    project.zoomKeyframes.resize(4);
    const double times[] = {1, 3, 6, 9};
    const double sizes[] = {1, 0.5, 0.6, 1};
    for (size_t i = 0; i < 4; ++i) {
        project.zoomKeyframes[i].time = times[i];
        project.zoomKeyframes[i].rect.size = {sizes[i], sizes[i]};
    }
    return project;
}

TEST_F(TimelineScreenshots, States) {
    open(model::TimelineProject::makeNew("Empty"), {1000, 200});
    saveScreenshot(*view, "01-empty-project");

    open(richProject(), {1100, 330});
    editor->playback().seek(5);
    dispatcher.drain();
    editor->selectedClipId().set(clip(0, 1).id);
    saveScreenshot(*view, "02-selected-linked-trimmed");

    // A move near another clip's edge shows the snap line.
    ClipLane& primary = lane(0);
    const QPoint from = blockCentre(0, 2);
    QTest::mousePress(&primary, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 3; ++i)
        QTest::mouseMove(&primary, from + QPoint(-2 * i, 0));  // 0.1 s from an end
    EXPECT_TRUE(view->clipDrag().snapLineTime);
    saveScreenshot(*view, "03-move-with-snap-line");
    QTest::mouseRelease(&primary, Qt::LeftButton, Qt::NoModifier, from + QPoint(-6, 0));
    editor->undo();

    // A start trim of a trimmed clip shows its whole source as a dashed outline.
    const QRectF block = lane(0).blockRect(clip(0, 1));
    const QPoint edge(static_cast<int>(block.left()) + 3, static_cast<int>(block.center().y()));
    QTest::mousePress(&lane(0), Qt::LeftButton, Qt::NoModifier, edge);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(&lane(0), edge + QPoint(-12 * i, 0));
    saveScreenshot(*view, "04-trim");
    QTest::mouseRelease(&lane(0), Qt::LeftButton, Qt::NoModifier, edge + QPoint(-48, 0));

    for (const double zoom : {0.05, 1.0, 3.0}) {
        editor->playback().zoomLevel().set(zoom);
        dispatcher.drain();
        saveScreenshot(*view, "05-zoom-" + std::to_string(zoom).substr(0, 4));
    }
}

}  // namespace
}  // namespace glimra::timeline_view
