/*
 * Paints the audio level meter and the countdown overlay in test windows and checks what they
 * show. The logic behind them runs on a ManualDispatcher, whose time stands still until a test
 * advances it, while the overlay's springs and fades run on Qt's own clock and have to be waited
 * for. The meter is judged by the colours of its pixels, the countdown mostly by the state its
 * view reports.
 */
#include <QTest>

#include "Glimra/app/audio_level_meter.h"
#include "Glimra/app/countdown_overlay_view.h"
#include "Glimra/capture/audio_level_monitor.h"
#include "Glimra/capture/recording_countdown.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/app/app_test_support.h"

namespace glimra::app {
namespace {

using namespace std::chrono_literals;

struct FixedLevel final : capture::AudioLevelSource {
    capture::AudioPowerLevel reading;
    std::optional<capture::AudioPowerLevel> currentAudioLevel() const override { return reading; }
};

using MeterViewTest = QtAppTest;

TEST_F(MeterViewTest, LightsBarsUpToTheLevelAndMarksThePeak) {
    dispatch::ManualDispatcher dispatcher;
    capture::AudioLevelMonitor monitor(dispatcher);
    const auto source = std::make_shared<FixedLevel>();
    source->reading = {-12.0412f, -7.0f};  // level 0.50, peak 0.89: bar 17
    QWidget stage;
    stage.setStyleSheet("background: #202024;");
    stage.resize(200, 60);
    // With 20 bars the peak falls at 0.89 x 20 = 17.8, in bar 17. The level of 0.50 ends about bar
    // 10, so bar 12 is clearly above it.
    auto* meter = new AudioLevelMeter(monitor, 20, &stage);
    meter->setFixedWidth(160);
    meter->move(20, 18);
    stage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
    monitor.startMonitoring(source);
    // One interval has to pass before the monitor reads the source; processing events then lets
    // the meter repaint.
    dispatcher.advance(capture::AudioLevelMonitor::kInterval);
    QApplication::processEvents();

    const QImage image = meter->grab().toImage();
    const auto colourAt = [&](int bar) { return image.pixelColor(meter->barRect(bar).center().toPoint()); };
    EXPECT_GT(colourAt(0).green(), 150) << "bar 0 is not lit green";
    EXPECT_GT(colourAt(10).green(), 150);
    EXPECT_LT(colourAt(12).red(), 120) << "a bar above the level is lit";
    EXPECT_GT(colourAt(17).red(), 120) << "the peak bar is not marked";
    EXPECT_LT(colourAt(18).red(), 120) << "a bar above the peak is marked";
    saveScreenshot(stage, "audio_level_meter");

    // With no input every bar is dark, the first one too.
    meter->setHasInput(false);
    // A new grab is needed, as `image` is a copy. The source still gives the same level, so the
    // dark bars come from the input flag alone.
    const QImage dark = meter->grab().toImage();
    for (const int bar : {0, 10, 17})
        EXPECT_LT(dark.pixelColor(meter->barRect(bar).center().toPoint()).green(), 120) << bar;
}

using CountdownViewTest = QtAppTest;

TEST_F(CountdownViewTest, CoversTheWindowWithTheNumberAndGoesWhenDone) {
    dispatch::ManualDispatcher dispatcher;
    dispatch::Published<bool> showing{false};
    // A count rather than a flag, so that a second completion would show.
    int completed = 0;
    capture::CountdownOverlay overlay(dispatcher, showing, 3, [&] { ++completed; });
    QWidget window;
    window.setStyleSheet("background: #3a5070;");
    window.resize(640, 420);
    CountdownOverlayView view(overlay, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(view.isVisible());

    // The springs run on Qt's animation clock, which only starts once the event loop turns: waited
    // for until they land on full size and opacity (their end values, exact), however late that is.
    const auto numberSettled = [&] {
        return QTest::qWaitFor([&] { return view.shownScale() == 1.0 && view.shownOpacity() == 1.0; }, 30'000);
    };
    showing.set(true);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.geometry(), window.rect());
    EXPECT_TRUE(numberSettled());
    EXPECT_EQ(view.shownNumber(), 3);
    EXPECT_FALSE(view.showsFinalColors());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.coverOpacity() == 1.0; }, 30'000));
    saveScreenshot(window, "countdown_3");

    // Two whole seconds of the three have passed at 2300 ms, which leaves 3 - 2 = 1 on show.
    dispatcher.advanceTo(2300ms);
    EXPECT_EQ(view.shownNumber(), 1);
    EXPECT_TRUE(view.showsFinalColors());
    EXPECT_TRUE(numberSettled());
    saveScreenshot(window, "countdown_1");

    // The overlay must follow its parent's size while the countdown is running, not just when it
    // appears.
    window.resize(500, 300);
    EXPECT_EQ(view.geometry(), window.rect());
    // This is past the three seconds, and draining runs whatever is still queued. Completion is
    // checked before the fade, so it does not wait for it.
    dispatcher.advanceTo(3200ms);
    dispatcher.drain();
    EXPECT_EQ(completed, 1);
    // The backdrop fades out, and then the view goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, 30'000));
}

}  // namespace
}  // namespace glimra::app
