// Pictures of the segment, camera-size, transition and audio lanes for the developer to look at,
// in the run's "screenshots" folder. The checks only make sure each state was reached.
#include <chrono>
#include <thread>

#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/timeline_view/audio_lane.h"
#include "Glimra/timeline_view/pip_segments_lane.h"
#include "tests/timeline_view/timeline_widget_fixture.h"
#include "tests/timeline_view/wav_fixture.h"

namespace glimra::timeline_view {
namespace {

using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using testing::named;
using LaneScreenshots = testing::TimelineWidgetTest;

// A mono 16-bit WAV file with a tone that swells and fades.
std::filesystem::path toneFile() {
    // A fresh temp folder holds the file, so the lanes have real sound to read and draw as a
    // waveform.
    const auto path = ::glimra::testing::makeTempFolder("shots") / "tone.wav";
    constexpr int kRate = 44100;
    std::vector<int16_t> samples(kRate * 10);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The envelope runs between 0.15 and 0.35, so the largest sample is about 32767 * 0.35 =
        // 11468 and the cast to int16_t cannot overflow. |sin(1.7 t)| repeats about every 1.85 s,
        // which gives more than five swells in the ten seconds.
        const double envelope = 0.15 + 0.2 * std::abs(std::sin(static_cast<double>(i) / kRate * 1.7));
        samples[i] = static_cast<int16_t>(32767 * envelope * std::sin(static_cast<double>(i) * 0.06));
    }
    testing::writeWavFile(path, samples, kRate);
    return path;
}

// Builds one project that puts many lane states side by side. The order of its clips and segments
// matters, because the test picks what to select by index.
model::TimelineProject laneProject(const std::filesystem::path& tone) {
    model::TimelineProject p = model::TimelineProject::makeNew("Lanes");
    auto mic = named(makeClip(5, 9, 0, 0, 10), tone.string());
    // This clip takes its sound from a file other than its picture: sourceURL is overwritten,
    // while audioSourceURL points at the tone.
    mic.sourceURL = model::Url::fileUrl("/media/camera.mov");
    mic.audioSourceURL = model::Url::fileUrl(tone.string());
    auto crossfade = named(makeClip(9, 12, 2, 0, 10), tone.string());
    crossfade.transitionIn = model::TransitionType::crossfade;
    auto cut = named(makeClip(12, 13, 0, 0, 10), tone.string());
    cut.transitionIn = model::TransitionType::cut;
    auto screen = makeTrack(TrackType::screen, {named(makeClip(13.5, 17, 0, 0, 10), tone.string())});
    // Muted, so the pictures also cover a track that is switched off.
    screen.isMuted = true;
    p.tracks = {
        makeTrack(TrackType::primary, {named(makeClip(0, 4, 0, 0, 10), tone.string()),
                                       named(makeClip(4.2, 4.5, 0, 0, 10), tone.string()), mic, crossfade, cut}),
        screen};
    p.pipSegments.resize(2);
    p.pipSegments[0].startTime = 1, p.pipSegments[0].endTime = 4;
    p.pipSegments[1].startTime = 6, p.pipSegments[1].endTime = 6.8;
    const auto effect = [](model::EffectType type, double start, double end) {
        model::EffectSegment s;
        s.effectType = type;
        s.startTime = start;
        s.endTime = end;
        return s;
    };
    auto look = effect(model::EffectType::filter, 1, 5);
    // at(2) throws if the catalog has fewer than three filters, so a shorter catalog stops the
    // test here instead of reading past the end.
    look.filterId = render::CinematicFilter::catalog().at(2).id;
    auto blur = effect(model::EffectType::blur, 2, 6);
    blur.blurType = model::BlurType::motion;
    // The filter at 1 to 5 s and the blur at 2 to 6 s overlap in time. The blur must stay at index
    // 2, where the test looks for the segment to select.
    p.effectSegments = {look, effect(model::EffectType::filter, 7, 9), blur,
                        effect(model::EffectType::vignette, 6.5, 7.2), effect(model::EffectType::fadeToBlack, 8, 11)};
    using Mode = model::VideoLayout::LayoutMode;
    // The first three transitions are 0.1 s long and start 0.1 s apart, so they touch end to end.
    // The one at 5 s lasts 1.2 s and has room around it.
    for (const double time : {1.0, 1.1, 1.2, 5.0}) {
        model::LayoutTransitionSegment t;
        t.time = time;
        t.duration = time < 2 ? 0.1 : 1.2;
        t.fromLayout.mode = Mode::sideBySide;
        t.toLayout = {Mode::fullscreen, 0.6, model::VideoLayout::StackOrder::cameraOnTop, true};
        p.layoutTransitions.push_back(t);
    }
    p.sideBySideRatioAutomationEnabled = true;
    // The ratios rise and fall (0.5, 0.9, 0.3, 0.7), so the drawn curve bends both ways.
    for (const auto& [time, ratio] : std::vector<std::pair<double, double>>{{0, 0.5}, {2, 0.9}, {4, 0.3}, {7, 0.7}})
        p.sideBySideRatioKeyframes.push_back({Uuid::random(), time, ratio});
    return p;
}

// All pictures come from one open window, and each step builds on the state the last one left, so
// the order of the steps matters.
TEST_F(LaneScreenshots, States) {
    const auto tone = toneFile();
    open(laneProject(tone), {1100, 560});
    AudioLane* audio = nullptr;
    PiPSegmentsLane* pip = nullptr;
    // The lanes exist only once the project is open. They are told apart by their dynamic type,
    // and a later lane of the same type would replace an earlier match.
    for (QWidget* lane : view->lanes()) {
        if (auto* a = dynamic_cast<AudioLane*>(lane))
            audio = a;
        if (auto* s = dynamic_cast<PiPSegmentsLane*>(lane))
            pip = s;
    }
    // Fatal on purpose: both pointers are dereferenced below.
    ASSERT_TRUE(audio && pip);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The waveform is read on another thread and delivered through the event loop, so a plain
    // sleep without processEvents would never see it arrive. The deadline keeps a failed read from
    // hanging the run.
    while (!audio->waveform(clip(0, 0).id) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        QApplication::processEvents();
    }
    // Not fatal, so after a timeout the pictures are still taken.
    EXPECT_TRUE(audio->waveform(clip(0, 0).id));
    saveScreenshot(*view, "10-lanes-unselected");

    const auto& project = editor->currentProject();
    // The selections are set directly because a click in one lane clears those of the others, and
    // this picture needs all four at once.
    editor->selectedPiPSegmentId().set(project.pipSegments[0].id);
    editor->selectedEffectSegmentId().set(project.effectSegments[2].id);
    editor->selectedLayoutTransitionId().set(project.layoutTransitions[1].id);
    editor->selectedClipId().set(clip(0, 2).id);
    // Runs the work queued on the dispatcher before the picture is taken.
    dispatcher.drain();
    saveScreenshot(*view, "11-lanes-selected");

    // A picture-in-picture segment moved 1.5 s to the right, mid-drag.
    const QPoint from = pip->blockRect(0).center().toPoint();
    // The press lands in the middle of the block, away from its ends, where a drag would resize
    // the segment instead of moving it.
    QTest::mousePress(pip, Qt::LeftButton, Qt::NoModifier, from);
    // Nine moves of 10 points make 90, which is 1.5 s at 60 points per second. The segment at 1 to
    // 4 s is then drawn at 2.5 to 5.5 s, still clear of the next one at 6 s.
    for (int i = 1; i <= 9; ++i)
        QTest::mouseMove(pip, from + QPoint(10 * i, 0));
    // Has to be checked before the release, which resets the drag.
    EXPECT_TRUE(pip->drag().draggedSegmentId);
    saveScreenshot(*view, "12-segment-mid-drag");
    // Releases where the last move ended, so the drag is over before the zoom changes.
    QTest::mouseRelease(pip, Qt::LeftButton, Qt::NoModifier, from + QPoint(90, 0));

    editor->playback().zoomLevel().set(0.05);
    dispatcher.drain();
    saveScreenshot(*view, "13-lanes-zoom-0.05");
}

}  // namespace
}  // namespace glimra::timeline_view
