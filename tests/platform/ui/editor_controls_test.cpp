/*
 * Checks the editor's small widgets by driving them directly and reading back the pixels they
 * paint. The time display, transport buttons and symbols are rendered into images, where ink or
 * fill colour is sampled at chosen points. The frame view is fed from a second thread through its
 * sink, and its repaint runs only when the test drains a manual dispatcher. The widget tests build
 * on a fixture that owns the QApplication, while the time formatting test needs none.
 */
#include <cmath>
#include <limits>
#include <thread>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/ui/frame_view.h"
#include "platform/ui/symbol_icons.h"
#include "platform/ui/time_display.h"
#include "platform/ui/transport_button.h"
#include "tests/platform/ui/qt_application_test.h"

namespace glimra::ui {
namespace {

using EditorControlsTest = QtApplicationTest;

// The last field counts frames at 30 per second and is truncated, not rounded: 61.5 s gives 0.5 *
// 30 = 15, and 59.999 s gives 29.97, shown as 29 rather than carried into the next second.
TEST(TimeDisplayFields, MinutesSecondsAndFramesAt30) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The odd inputs have fixed answers: negative, NaN and infinite times read as zero, while a
    // finite time that is too large stops at 720 minutes. Infinity therefore does not behave like
    // a very large number.
    const std::pair<double, const char*> cases[] = {{0, "00:00:00"},
                                                    {61.5, "01:01:15"},
                                                    {59.999, "00:59:29"},
                                                    {-2, "00:00:00"},
                                                    {nan, "00:00:00"},
                                                    {1e12, "720:00:00"},
                                                    {std::numeric_limits<double>::infinity(), "00:00:00"}};
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(timeDisplayText(seconds), text);
    }
}

// The longest time (twelve hours, "720:00:00") is drawn whole in the width the display asks for:
// no ink reaches its edges, and its text fits.
TEST_F(EditorControlsTest, TimeDisplayShowsItsLongestTimeWhole) {
    TimeDisplay display(true);
    // A million seconds is far above the 43,200 of twelve hours, so the display shows its upper
    // limit, which has one digit more than ordinary times.
    display.setSeconds(1e6);
    ASSERT_EQ(display.text(), "720:00:00");
    display.resize(display.sizeHint());
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    EXPECT_GE(display.width(), QFontMetricsF(font).horizontalAdvance(display.text()));
    // Its own drawing alone, on black: the digits are white at 0.55, the colons fainter.
    QImage image(display.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren without DrawWindowBackground keeps the widget's own background off the image,
    // so the black fill stays and a bright pixel can only be drawn content.
    display.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto inked = [&image](int x) {
        for (int y = 0; y < image.height(); ++y) {
            // White at 0.55 over black is a grey of about 140, so a threshold of 40 catches the
            // digits and much of their softened edges but not the black ground.
            if (qGray(image.pixel(x, y)) > 40)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(inked(0));
    EXPECT_FALSE(inked(image.width() - 1));
    int columns = 0;
    for (int x = 0; x < image.width(); ++x)
        columns += inked(x) ? 1 : 0;
    // A display that drew nothing would pass both edge checks, so ink is also required in more
    // than a third of the columns.
    EXPECT_GT(columns, image.width() / 3);
}

TEST_F(EditorControlsTest, TransportButtonRunsItsActionWithoutTakingFocus) {
    TransportButton large("play.fill", TransportButton::ButtonSize::large, true);
    TransportButton small("backward.end.fill", TransportButton::ButtonSize::small, false);
    EXPECT_EQ(large.size(), QSize(50, 50));
    EXPECT_EQ(small.size(), QSize(30, 30));
    EXPECT_EQ(large.focusPolicy(), Qt::NoFocus);
    int clicks = 0;
    // The lambda is connected directly, so the count has already changed when mouseClick returns
    // and no event loop has to run.
    QObject::connect(&large, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&large, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The accent fill is the accent red; the plain one dark grey.
    const QImage accent = large.grab().toImage();
    // The point lies near the left edge at half height, clear of the symbol in the middle, so it
    // samples the fill alone. The small button is sampled near its top edge for the same reason.
    EXPECT_EQ(accent.pixelColor(4, 25).rgb(), QColor(0xDD, 0x2B, 0x23).rgb());
    const QImage plain = small.grab().toImage();
    EXPECT_EQ(plain.pixelColor(15, 3).rgb(), QColor(0x23, 0x26, 0x2B).rgb());
}

TEST_F(EditorControlsTest, EditorSymbolsAreDrawn) {
    for (const char* name : {"play.fill",
                             "pause.fill",
                             "backward.end.fill",
                             "forward.end.fill",
                             "backward.frame.fill",
                             "forward.frame.fill",
                             "chevron.left",
                             "sidebar.leading",
                             "sidebar.left",
                             "keyboard",
                             "square.and.arrow.up",
                             "pencil",
                             "xmark.circle.fill",
                             "film",
                             "rectangle.inset.filled.and.person.filled",
                             "plus.circle.fill",
                             "minus.magnifyingglass",
                             "plus.magnifyingglass",
                             "speaker.wave.2",
                             "doc.on.doc",
                             "doc.on.clipboard",
                             "plus.square.on.square",
                             "arrow.triangle.swap",
                             "link.circle.fill",
                             "camera.filters",
                             "wand.and.stars",
                             "pip.enter",
                             "rectangle.2.swap",
                             "arrow.uturn.backward",
                             "arrow.uturn.forward",
                             "exclamationmark.triangle",
                             "video",
                             "rectangle.on.rectangle"}) {
        SCOPED_TRACE(name);
        // An unknown name ends the whole test here, so the names after it are not tried; the ink
        // checks below only record a failure and go on.
        ASSERT_TRUE(hasSymbol(name));
        const QImage image = symbolImage(name, Qt::white, 32);
        // Only pixels more than half opaque count, which leaves out faint antialiasing.
        int inked = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                inked += image.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(inked, 20);
        // The upper bound is 921 of 1024 pixels, so a symbol that came out as a solid block fails
        // just as an empty one does.
        EXPECT_LT(inked, 32 * 32 * 9 / 10);
    }
}

// The colour is 0xAARRGGBB, so 0xFFFF0000 is opaque red.
graphics::Frame solidFrame(int width, int height, uint32_t argb) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    frame.fill(argb);
    return frame;
}

TEST_F(EditorControlsTest, FrameViewShowsTheNewestFrameWithoutCopyingIt) {
    dispatch::ManualDispatcher dispatcher;
    // Work posted to this main queue waits until drainMain, so the test decides when the view
    // handles what the render thread presented.
    FrameView view(dispatcher.mainQueue());
    view.resize(160, 90);
    EXPECT_FALSE(view.currentFrame());

    // Two frames from the render thread: one repaint is posted, and the newer frame is kept.
    const graphics::Frame red = solidFrame(320, 180, 0xFFFF0000), blue = solidFrame(320, 180, 0xFF0000FF);
    std::thread render([&] {
        view.sink().present(red, MediaTime::zero());
        view.sink().present(blue, MediaTime::zero());
    });
    // Joining first guarantees that both frames have been presented before the queue is drained;
    // otherwise the number of tasks run would depend on timing.
    render.join();
    EXPECT_EQ(dispatcher.drainMain(), 1u);
    // The pixel addresses are compared, not the colours: equality shows that the view holds the
    // very buffer that was presented.
    EXPECT_EQ(view.currentFrame().pixels(), blue.pixels());
    // constBits is needed for this comparison, because bits() may detach the QImage and return the
    // address of a fresh copy.
    EXPECT_EQ(FrameView::wrap(blue).constBits(), blue.pixels());
    EXPECT_EQ(view.grab().toImage().pixelColor(80, 45).rgb(), QColor(Qt::blue).rgb());

    // Frames presented after the view has gone are dropped.
    auto sink = std::make_unique<FrameView>(dispatcher.mainQueue());
    // The shared sink is held apart from the view, so it outlives the reset below and can still be
    // called, as a render thread might do.
    std::shared_ptr<composition::VideoSink> kept = sink->sharedSink();
    sink.reset();
    kept->present(red, MediaTime::zero());
    // Draining runs whatever the late present might have posted, so a task that still reached for
    // the destroyed view would run here.
    dispatcher.drainMain();
}

TEST_F(EditorControlsTest, FrameViewFillsOrFitsTheAspect) {
    // A wide frame, left half red, right half blue, into a square: fill crops the sides, fit
    // letterboxes top and bottom.
    graphics::Frame frame = graphics::Frame::allocate(400, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            frame.row(y)[x] = x < 200 ? 0xFFFF0000 : 0xFF0000FF;
    QImage square(100, 100, QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent lets the later alpha check tell an unpainted bar from a painted
    // one.
    square.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read or filled again.
        QPainter painter(&square);
        FrameView::paintFrame(painter, frame, QRectF(0, 0, 100, 100), FrameView::Gravity::aspectFill);
    }
    // Filling keeps the scale at 1 and shows source columns 150 to 250, so the colours meet at x =
    // 50: x = 10 is source column 160, red, and x = 90 is column 240, blue.
    EXPECT_EQ(square.pixelColor(10, 5).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(square.pixelColor(90, 95).rgb(), QColor(Qt::blue).rgb());
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        FrameView::paintFrame(painter, frame, QRectF(0, 0, 100, 100), FrameView::Gravity::aspectFit);
    }
    // Fitting scales by a quarter to 100 x 25, centred from y = 37.5 to 62.5. Row 10 is thus in
    // the empty bar, and (10, 50) comes from source column 40, in the red half.
    EXPECT_EQ(square.pixelColor(50, 10).alpha(), 0);
    EXPECT_EQ(square.pixelColor(10, 50).rgb(), QColor(Qt::red).rgb());
}

}  // namespace
}  // namespace glimra::ui
