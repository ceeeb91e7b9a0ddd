// The editor window as the application opens it, used as a user uses it (see the fixture). Each
// test drives the window with QTest and looks at what the user would see: the playhead, the play
// state and the picture shown.

#include <algorithm>
#include <chrono>
#include <memory>

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/inspectors/rack_controls.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "platform/ui/time_display.h"
#include "tests/editor_window/editor_end_to_end_fixture.h"

namespace glimra::editor_window::testing {
namespace {

// Play: the playhead moves by a second (however long a busy machine takes to play it), the picture
// changes, and the transport shows the time.
TEST_F(EditorEndToEndTest, PlayMovesThePlayheadAndThePicture) {
    const graphics::Frame before = shownFrame().clone();
    const QString timeBefore = view->transportBar().currentTime().text();
    const double start = playhead();
    pressPlay();
    EXPECT_TRUE(isPlaying());
    EXPECT_TRUE(waitUntil([&] { return playhead() >= start + 1.0; }, 30s)) << "the playhead stood still while playing";
    EXPECT_TRUE(isPlaying());
    // A machine too busy to render every frame shows the newest one it has, when it has one.
    EXPECT_TRUE(waitUntil([&] { return changedShare(shownFrame(), before) > 0; }, 30s))
        << "the picture stood still while playing";
    EXPECT_NE(view->transportBar().currentTime().text(), timeBefore);

    pressPlay();
    EXPECT_TRUE(waitUntil([&] { return !isPlaying(); }));
}

// Right pressed four times a quarter of a second apart from the start ends at 4 s: each step starts
// from the time last asked for, even while the player is still seeking to the one before, and the
// playhead never falls back to where the player was.
TEST_F(EditorEndToEndTest, ArrowStepsLandWhereTheUserAskedThem) {
    ASSERT_EQ(playhead(), 0);
    std::vector<double> shown;
    for (int press = 1; press <= 4; ++press) {
        pressKey(Qt::Key_Right);
        shown.push_back(playhead());
        QTest::qWait(250);  // the user's pace
        shown.push_back(playhead());
    }
    EXPECT_EQ(shown, (std::vector<double>{1, 1, 2, 2, 3, 3, 4, 4}));
    ASSERT_TRUE(waitUntil([&] { return !editor->playback().isSeeking(); })) << "the last seek never landed";
    settle();
    EXPECT_DOUBLE_EQ(playhead(), 4.0);
    EXPECT_DOUBLE_EQ(livePreview()->previewPlayer()->player().currentTime().seconds(), 4.0);
}

// Each arrangement and the vertical canvas, chosen in the sidebar while paused, change the picture.
TEST_F(EditorEndToEndTest, EachArrangementShowsAnotherPicture) {
    std::vector<QString> steps = {arrangementTitle(model::Arrangement::fullscreen),
                                  arrangementTitle(model::Arrangement::sideBySide), QStringLiteral("Vertical")};
    // The first step must change something: start from the other arrangement.
    if (editor->currentProject().layout.arrangement == model::Arrangement::fullscreen)
        std::swap(steps[0], steps[1]);
    std::vector<graphics::Frame> seen = {shownFrame().clone()};
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        ASSERT_TRUE(clickLayoutTile(step));
        EXPECT_TRUE(waitUntil([&] { return changedShare(shownFrame(), seen.back()) > 0.05; }, 15s))
            << "the picture did not change";
        settle();
        EXPECT_GT(changedShare(shownFrame(), seen.back()), 0.05);
        seen.push_back(shownFrame().clone());
    }
}

// An edit while playing (a split, which builds a new player) keeps playing: the playhead and the
// picture go on moving and the button still says Pause.
TEST_F(EditorEndToEndTest, AnEditWhilePlayingKeepsPlaying) {
    pressPlay();
    ASSERT_TRUE(waitUntil([&] { return playhead() >= 0.5; }, 10s));
    const preview::ComposedPreviewPlayer* playerBefore = livePreview()->previewPlayer();
    const model::TimelineClip clip = editor->currentProject().tracks[0].clips[0];
    editor->splitClip(clip.id, playhead() + 0.5);
    ASSERT_TRUE(waitUntil([&] { return livePreview()->previewPlayer() != playerBefore; }, 15s))
        << "the split built no new player";
    const double atSwap = playhead();
    const graphics::Frame frameAtSwap = shownFrame().clone();
    EXPECT_TRUE(isPlaying());
    // A second on, or half of what is left where a busy machine built the new player late in the 8 s clips.
    const double onward = std::min(1.0, (kClipSeconds - atSwap) / 2);
    EXPECT_TRUE(waitUntil([&] { return playhead() >= atSwap + onward; }, 30s)) << "the new player does not play";
    EXPECT_EQ(livePreview()->previewPlayer()->rate(), 1);
    EXPECT_TRUE(waitUntil([&] { return changedShare(shownFrame(), frameAtSwap) > 0; }, 30s))
        << "the new player's picture stood still";
}

// Undo puts back the picture of the restored project: deleting the screen clip changes the picture,
// undo shows the one from before.
TEST_F(EditorEndToEndTest, UndoShowsTheRestoredPicture) {
    const graphics::Frame before = shownFrame().clone();
    const Uuid screenClip = editor->currentProject().tracks[1].clips[0].id;
    editor->selectedClipId().set(screenClip);
    editor->unlinkClip();  // the camera's clip stays
    editor->deleteClip(screenClip);
    ASSERT_TRUE(waitUntil([&] { return changedShare(shownFrame(), before) > 0.05; }, 15s))
        << "the delete did not change the picture";
    settle();
    const graphics::Frame deleted = shownFrame().clone();

    editor->undo();
    EXPECT_TRUE(waitUntil([&] { return changedShare(shownFrame(), before) < 0.01; }, 15s))
        << "the picture after undo is not the one before the delete";
    EXPECT_GT(changedShare(shownFrame(), deleted), 0.05);
}

// The audio rack opened from the toolbar, as a user opens it, in the window at its opening size:
// the preview keeps a usable picture, the rack lies between it and the timeline, and its cards show
// their full width and scroll only downwards.
TEST_F(EditorEndToEndTest, TheAudioRackFitsTheWindowAtItsOpeningSize) {
    ASSERT_EQ(window->size(), QSize(1400, 919));
    QTest::mouseClick(view->clipContextToolbar().button(QStringLiteral("Audio")), Qt::LeftButton);
    QWidget* panel = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            panel = view->inlinePanel();
            return panel && panel->findChild<QPropertyAnimation*>() == nullptr;
        },
        5s))
        << "the audio panel did not open";
    QTest::qWait(100);  // the layout after the panel's last step
    EXPECT_GE(view->preview().height(), 200);
    EXPECT_LE(panel->geometry().bottom(), view->timeline().geometry().top());

    auto* rack = panel->findChild<inspectors::AudioRackPanel*>();
    ASSERT_NE(rack, nullptr);
    QScrollArea& sections = rack->sectionsScrollArea();
    EXPECT_FALSE(sections.horizontalScrollBar()->isVisible());
    int lowest = 0;
    int cards = 0;
    for (QWidget* child : sections.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!dynamic_cast<inspectors::RackSectionCard*>(child))
            continue;
        ++cards;
        EXPECT_LE(child->geometry().right(), sections.viewport()->width());
        lowest = std::max(lowest, child->geometry().bottom());
    }
    EXPECT_EQ(cards, 4);
    EXPECT_GE(sections.verticalScrollBar()->maximum() + sections.viewport()->height(), lowest);
}

}  // namespace
}  // namespace glimra::editor_window::testing
