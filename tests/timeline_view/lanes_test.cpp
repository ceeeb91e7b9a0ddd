// The segment, camera-size, transition and audio lanes on a real editor.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/timeline_view/audio_lane.h"
#include "Glimra/timeline_view/camera_size_lane.h"
#include "Glimra/timeline_view/core/camera_size_geometry.h"
#include "Glimra/timeline_view/effect_segments_lane.h"
#include "Glimra/timeline_view/layout_transitions_lane.h"
#include "Glimra/timeline_view/pip_segments_lane.h"
#include "tests/editor/captured_log.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/timeline_view/timeline_widget_fixture.h"
#include "tests/timeline_view/wav_fixture.h"

namespace glimra::timeline_view {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;

class LanesTest : public testing::TimelineWidgetTest {
public:
    // A 60 s project on one camera track.
    static model::TimelineProject project() {
        model::TimelineProject p = model::TimelineProject::makeNew("Lanes");
        p.tracks = {makeTrack(TrackType::primary, {makeClip(0, 60)})};
        return p;
    }

protected:
    template <typename Lane>
    std::vector<Lane*> lanesOf() const {
        std::vector<Lane*> found;
        for (QWidget* lane : view->lanes()) {
            if (auto* typed = dynamic_cast<Lane*>(lane))
                found.push_back(typed);
        }
        return found;
    }
    template <typename Lane>
    Lane& only() const {
        const auto found = lanesOf<Lane>();
        EXPECT_FALSE(found.empty());
        return *found.front();
    }

    void setOtherSelections() {
        editor->selectedClipId().set(Uuid::random());
        editor->selectedPiPSegmentId().set(Uuid::random());
        editor->selectedEffectSegmentId().set(Uuid::random());
        editor->selectedLayoutTransitionId().set(Uuid::random());
    }
    double playhead() const { return editor->playback().currentTime().value(); }

    // A pointer's double click: a click, the second press as a double click, its release.
    static void doubleClick(QWidget* lane, QPoint at) {
        QTest::mouseClick(lane, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(lane, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(lane, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Presses at `from`, moves by `delta` in steps of at most 10 points and releases there.
    static void dragBy(QWidget& lane, QPoint from, QPoint delta, bool release = true) {
        QTest::mousePress(&lane, Qt::LeftButton, Qt::NoModifier, from);
        const int steps = std::max(1, std::max(std::abs(delta.x()), std::abs(delta.y())) / 10);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&lane, from + delta * i / steps);
        if (release)
            QTest::mouseRelease(&lane, Qt::LeftButton, Qt::NoModifier, from + delta);
    }
};

TEST_F(LanesTest, PiPClickSelectsClearsTheOthersAndSeeks) {
    auto p = project();
    p.pipSegments.resize(2);
    p.pipSegments[0].startTime = 2, p.pipSegments[0].endTime = 6;
    p.pipSegments[1].startTime = 8, p.pipSegments[1].endTime = 10;
    open(p);
    setOtherSelections();
    auto& lane = only<PiPSegmentsLane>();
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, lane.blockRect(1).center().toPoint());
    EXPECT_EQ(editor->selectedPiPSegmentId().value(), p.pipSegments[1].id);
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_FALSE(editor->selectedEffectSegmentId().value());
    EXPECT_FALSE(editor->selectedLayoutTransitionId().value());
    EXPECT_EQ(playhead(), 8);
    // A double click on a block is two clicks: nothing is added.
    doubleClick(&lane, lane.blockRect(0).center().toPoint());
    EXPECT_EQ(editor->currentProject().pipSegments.size(), 2u);
    EXPECT_EQ(editor->selectedPiPSegmentId().value(), p.pipSegments[0].id);
}

TEST_F(LanesTest, PiPDragIsOneUndoStepAndADoubleClickAddsAndSelects) {
    auto p = project();
    p.pipSegments.resize(1);
    p.pipSegments[0].startTime = 2, p.pipSegments[0].endTime = 6;
    open(p);
    auto& lane = only<PiPSegmentsLane>();
    const size_t steps = editor->undoStack().size();
    const QPoint centre = lane.blockRect(0).center().toPoint();
    dragBy(lane, centre, {60, 0}, false);
    EXPECT_EQ(editor->currentProject().pipSegments[0].startTime, 2);  // only the drawing moves meanwhile
    EXPECT_EQ(lane.blockRect(0).left(), 180);
    QTest::mouseRelease(&lane, Qt::LeftButton, Qt::NoModifier, centre + QPoint(60, 0));
    EXPECT_NEAR(editor->currentProject().pipSegments[0].startTime, 3, 1e-9);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_TRUE(editor->activePiPSegmentLiveEdits().empty());
    EXPECT_EQ(lane.drag(), SegmentDrag{});
    editor->undo();
    EXPECT_EQ(editor->currentProject().pipSegments[0].startTime, 2);

    // Dragging the start far right stops 0.5 s before the end.
    dragBy(only<PiPSegmentsLane>(), QPoint(124, 20), {600, 0});
    EXPECT_NEAR(editor->currentProject().pipSegments[0].startTime, 5.5, 1e-9);

    doubleClick(&only<PiPSegmentsLane>(), QPoint(59 * 60, 20));
    const auto& segments = editor->currentProject().pipSegments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].startTime, 58);
    EXPECT_EQ(segments[1].endTime, 60);
    EXPECT_EQ(editor->selectedPiPSegmentId().value(), segments[1].id);
}

TEST_F(LanesTest, EffectsLaneDoubleClickSeeksTheFiltersLaneDoesNothing) {
    auto p = project();
    p.effectSegments.resize(2);
    p.effectSegments[0].effectType = model::EffectType::filter;
    p.effectSegments[0].startTime = 1, p.effectSegments[0].endTime = 3;
    p.effectSegments[1].effectType = model::EffectType::blur;
    p.effectSegments[1].startTime = 4, p.effectSegments[1].endTime = 8;
    open(p);
    const auto lanes = lanesOf<EffectSegmentsLane>();
    ASSERT_EQ(lanes.size(), 2u);
    doubleClick(lanes[0], QPoint(600, 20));
    EXPECT_EQ(playhead(), 0);
    doubleClick(lanes[1], QPoint(600, 20));
    EXPECT_EQ(playhead(), 10);
    EXPECT_EQ(editor->currentProject().effectSegments.size(), 2u);

    setOtherSelections();
    QTest::mouseClick(lanes[1], Qt::LeftButton, Qt::NoModifier, lanes[1]->blockRect(0).center().toPoint());
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), p.effectSegments[1].id);
    EXPECT_FALSE(editor->selectedPiPSegmentId().value());
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_EQ(playhead(), 4);
    // A resize of the end is one undo step.
    const size_t steps = editor->undoStack().size();
    const QRectF block = lanesOf<EffectSegmentsLane>()[1]->blockRect(0);
    dragBy(*lanesOf<EffectSegmentsLane>()[1], QPoint(static_cast<int>(block.right()) - 3, 20), {120, 0});
    EXPECT_NEAR(editor->currentProject().effectSegments[1].endTime, 10, 1e-9);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().empty());
}

model::TimelineProject cameraSizeProject(std::vector<double> times) {
    auto p = LanesTest::project();
    p.sideBySideRatioAutomationEnabled = true;
    for (const double time : times)
        p.sideBySideRatioKeyframes.push_back({Uuid::random(), time, 0.5});
    return p;
}

TEST_F(LanesTest, CameraSizeClickAddsAndSeeksAndALongPressMoveAddsNothing) {
    open(cameraSizeProject({0, 10}));
    auto& lane = only<CameraSizeLane>();
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    const auto& keyframes = editor->currentProject().sideBySideRatioKeyframes;
    ASSERT_EQ(keyframes.size(), 3u);
    EXPECT_EQ(keyframes[1].time, 5);
    EXPECT_NEAR(keyframes[1].ratio, 0.55, 1e-9);
    EXPECT_EQ(playhead(), 5);
    dragBy(only<CameraSizeLane>(), QPoint(420, 20), {0, 4});  // 4 points: a drag, not a click
    EXPECT_EQ(editor->currentProject().sideBySideRatioKeyframes.size(), 3u);
}

TEST_F(LanesTest, CameraSizeDragReordersAndUndoRestoresAMergedPoint) {
    const auto original = cameraSizeProject({0, 5, 10});
    open(original);
    auto& lane = only<CameraSizeLane>();
    const auto moved = original.sideBySideRatioKeyframes[2];
    const QPoint from = lane.pointCentre(moved).toPoint();
    // To 1.92 s, past the point at 5 s without stopping on its time.
    dragBy(lane, from, {-485, 0}, false);
    auto keyframes = editor->currentProject().sideBySideRatioKeyframes;
    ASSERT_EQ(keyframes.size(), 3u);
    EXPECT_EQ(keyframes[1].id, moved.id);
    EXPECT_NEAR(keyframes[1].time, 10 - 485 / 60.0, 1e-9);
    for (int x = -490; x >= -640; x -= 10)  // on to time 0: the two points merge
        QTest::mouseMove(&only<CameraSizeLane>(), from + QPoint(x, 0));
    QTest::mouseRelease(&only<CameraSizeLane>(), Qt::LeftButton, Qt::NoModifier, from + QPoint(-640, 0));
    EXPECT_EQ(editor->currentProject().sideBySideRatioKeyframes.size(), 2u);
    EXPECT_FALSE(only<CameraSizeLane>().draggedKeyframeId());
    editor->undo();
    EXPECT_EQ(editor->currentProject().sideBySideRatioKeyframes, original.sideBySideRatioKeyframes);
}

TEST_F(LanesTest, TransitionClickSelectsAndSeeksADragCommitsOnRelease) {
    auto p = project();
    model::LayoutTransitionSegment transition;
    transition.time = 5;
    transition.duration = 1;
    transition.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
    p.layoutTransitions = {transition};
    open(p);
    setOtherSelections();
    auto& lane = only<LayoutTransitionsLane>();
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, QPoint(330, 9));
    EXPECT_EQ(editor->selectedLayoutTransitionId().value(), transition.id);
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_FALSE(editor->selectedPiPSegmentId().value());
    EXPECT_EQ(playhead(), 5);
    dragBy(only<LayoutTransitionsLane>(), QPoint(330, 9), {120, 0}, false);
    EXPECT_EQ(editor->currentProject().layoutTransitions[0].time, 5);
    EXPECT_EQ(only<LayoutTransitionsLane>().blockRect(only<LayoutTransitionsLane>().items()[0]).left(), 420);
    QTest::mouseRelease(&only<LayoutTransitionsLane>(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 9));
    EXPECT_NEAR(editor->currentProject().layoutTransitions[0].time, 7, 1e-9);
    editor->undo();
    EXPECT_EQ(editor->currentProject().layoutTransitions[0].time, 5);
}

// A mono 16-bit WAV file: `silent` seconds of silence, then `loud` seconds of a full-scale square wave.
void writeWav(const std::filesystem::path& path, double silent, double loud) {
    constexpr int kRate = 44100;
    std::vector<int16_t> samples(static_cast<size_t>((silent + loud) * kRate));
    for (size_t i = static_cast<size_t>(silent * kRate); i < samples.size(); ++i)
        samples[i] = i % 2 == 0 ? 30000 : -30000;
    testing::writeWavFile(path, samples, kRate);
}

TEST_F(LanesTest, ATrimmedClipShowsThePartOfItsFileItPlays) {
    const auto file = ::glimra::testing::makeTempFolder("wave") / "late tone.wav";
    writeWav(file, 1, 1);
    auto trimmed = testing::named(makeClip(0, 1, 1, 0, 2), file.string());
    auto whole = testing::named(makeClip(3, 5, 0, 0, 2), file.string());
    open({makeTrack(TrackType::primary, {trimmed, whole})});
    auto& lane = only<AudioLane>();
    // The generator reads on its own thread; its answers arrive through the event loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!lane.waveform(trimmed.id) || !lane.waveform(whole.id)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        QApplication::processEvents();
    }
    ASSERT_TRUE(lane.waveform(trimmed.id));
    const QImage image = lane.grab().toImage();
    // Bars fill the row where the tone plays: all of the trimmed block; the untrimmed block starts silent.
    const auto barShare = [&](double from, double to) {
        int bright = 0, total = 0;
        for (int x = static_cast<int>(from * 60) + 8; x < static_cast<int>(to * 60) - 8; ++x, ++total)
            bright += image.pixelColor(x, lane.height() / 2 + 10).red() > 120 ? 1 : 0;
        return static_cast<double>(bright) / total;
    };
    EXPECT_GT(barShare(0, 1), 0.4);
    EXPECT_LT(barShare(3, 4), 0.05);
}

// A camera take with sound and a screen take without, as "Add media" makes it a secondary track: the
// lane shows the camera's block alone, with its own badge; the screen is not heard.
TEST_F(LanesTest, AFileWithoutSoundHasNoBlockAndTheHeardTrackShowsItsBadge) {
    const auto folder = ::glimra::testing::makeTempFolder("heard");
    ASSERT_EQ(::glimra::testing::writeTestClip(folder / "camera.mov", {.seconds = 4}), "");
    ASSERT_EQ(::glimra::testing::writeTestClip(folder / "screen.mp4", {.seconds = 4, .audio = false}), "");
    const auto camera = testing::named(makeClip(0, 4), (folder / "camera.mov").string());
    const auto screen = testing::named(makeClip(0, 4), (folder / "screen.mp4").string());
    open({makeTrack(TrackType::primary, {camera}), makeTrack(TrackType::secondary, {screen})});
    auto& lane = only<AudioLane>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!lane.waveform(camera.id) || lane.shownItems().size() != 1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        QApplication::processEvents();
    }
    const std::vector<AudioLaneItem> shown = lane.shownItems();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].clip.id, camera.id);
    EXPECT_EQ(audioBadgeLabel(shown[0]), "Primary");
    EXPECT_FALSE(lane.badgeAreaNow(camera.id).isEmpty());
    EXPECT_TRUE(lane.badgeAreaNow(screen.id).isEmpty());
    // A click where the screen's block was selects the camera's clip under it.
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, QPoint(60, lane.height() / 2));
    EXPECT_EQ(editor->selectedClipId().value(), camera.id);
}

// A recording whose sound rests eleven days under a picture that goes on takes its waveform long to
// read. Once its clip leaves the project, the reading stops: the shared generator's queue, which
// reads one file after another, answers the next request.
TEST_F(LanesTest, AWaveformStopsBeingReadWhenItsFileLeavesTheProject) {
    const auto folder = ::glimra::testing::makeTempFolder("leaving");
    ASSERT_EQ(::glimra::testing::writeRestingSound(folder / "joined.mkv", 1e6), "");
    const auto tone = folder / "tone.wav";
    writeWav(tone, 0, 1);
    const auto joined = testing::named(makeClip(0, 4), (folder / "joined.mkv").string());
    open({makeTrack(TrackType::primary, {joined})});
    auto& lane = only<AudioLane>();
    lane.grab();  // drawn, so its waveform is asked for
    editor->deleteClip(joined.id);
    QApplication::processEvents();

    const auto answered = std::make_shared<std::atomic<bool>>(false);
    WaveformGenerator::shared().generateWaveform(tone.string(), 100,
                                                 [answered](const WaveformOutcome&) { *answered = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!*answered && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        QApplication::processEvents();
    }
    EXPECT_TRUE(*answered);
}

// A saved project whose two clips play one movie whose sound states 1 Hz: the lane shows no block for
// it, and says why once, in the words the import uses.
TEST_F(LanesTest, AFileWhoseSoundCannotBeReadIsNamedOnceWhenTheProjectOpens) {
    const auto folder = ::glimra::testing::makeTempFolder("unread-sound");
    const auto rewritten = ::glimra::testing::rewrittenMovies();
    const auto movie = std::find_if(rewritten.begin(), rewritten.end(),
                                    [](const auto& c) { return std::string(c.name) == "one-hertz.mkv"; });
    ASSERT_NE(movie, rewritten.end());
    const auto file = folder / movie->name;
    ASSERT_EQ(::glimra::testing::writeRewrittenMovie(file, *movie), "");
    editor::testing::CapturedLog log;
    const auto first = testing::named(makeClip(0, 4), file.string());
    const auto second = testing::named(makeClip(5, 9), file.string());
    open({makeTrack(TrackType::primary, {first, second})});
    auto& lane = only<AudioLane>();
    lane.grab();  // drawn, so both waveforms are asked for

    // The generator answers in turn: once a later request is answered, both of the lane's are on
    // their way through the event loop.
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!lane.shownItems().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        QApplication::processEvents();
    }
    WaveformGenerator::shared().generateWaveform(file.string(), 100,
                                                 [answered](const WaveformOutcome&) { *answered = true; });
    while (!*answered && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        QApplication::processEvents();
    }
    ASSERT_TRUE(*answered);
    QApplication::processEvents();
    lane.grab();
    QApplication::processEvents();

    EXPECT_TRUE(lane.shownItems().empty());
    EXPECT_EQ(log.outputContaining("Sound left out of one-hertz.mkv: ").size(), 1u);
    EXPECT_EQ(log.outputContaining("Sound left out of one-hertz.mkv: Its sound cannot be read: it states a sample "
                                   "rate of 1 Hz.")
                  .size(),
              1u);
}

}  // namespace
}  // namespace glimra::timeline_view
