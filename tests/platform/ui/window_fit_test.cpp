#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/ui/window_fit.h"
#include "tests/platform/ui/qt_application_test.h"

namespace glimra::ui {
namespace {

TEST(WindowFitTest, FramesMoveAndShrinkIntoTheAvailableArea) {
    // A 1920 x 1080 screen with a 40-line panel at its top.
    const QRect screen(0, 40, 1920, 1040);
    struct Case {
        const char* name;
        QRect frame;
        QSize minimum;
        QRect expected;
    };
    const Case cases[] = {
        {"fits: unchanged", {100, 100, 1400, 900}, {1100, 700}, {100, 100, 1400, 900}},
        {"runs off the bottom: moves up", {100, 400, 1400, 919}, {1100, 700}, {100, 161, 1400, 919}},
        {"runs off the right: moves left", {900, 100, 1400, 900}, {1100, 700}, {520, 100, 1400, 900}},
        {"above the panel: moves down", {100, 0, 1400, 900}, {1100, 700}, {100, 40, 1400, 900}},
        {"taller than the area: shrinks", {100, 300, 1400, 1200}, {1100, 700}, {100, 40, 1400, 1040}},
        {"minimum larger than the area", {0, 0, 3000, 2000}, {2500, 1500}, {0, 40, 1920, 1040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedFrame(c.frame, c.minimum, screen), c.expected);
    }
    EXPECT_EQ(fittedFrame({5, 5, 10, 10}, {}, QRect()), QRect(5, 5, 10, 10));  // no area known
}

using WindowFitWidgetTest = QtApplicationTest;

TEST_F(WindowFitWidgetTest, AWindowLargerThanItsScreenEndsInsideIt) {
    QWidget window;
    window.setMinimumSize(1100, 700);
    window.resize(1400, 919);
    window.move(300, 200);
    window.show();
    const QRect available = window.screen()->availableGeometry();
    fitWindowToScreen(window);
    EXPECT_TRUE(available.contains(window.frameGeometry())) << available.width() << "x" << available.height();
    // Shrunk to the area, less the window's frame; its minimum gave way.
    EXPECT_EQ(window.frameGeometry().width(),
              std::min(1400 + window.frameGeometry().width() - window.width(), available.width()));
    EXPECT_LE(window.minimumWidth(), window.width());
}

// A small window near the bottom of its screen given a large size: it opens inside the screen in
// one step, grown to the size where there is room, from as near its old place as fits.
TEST_F(WindowFitWidgetTest, AWindowResizedNearTheBottomOpensInsideTheScreen) {
    QWidget window;
    window.resize(200, 150);
    window.show();
    const QRect available = window.screen()->availableGeometry();
    window.move(available.left() + 40, available.bottom() - 200);
    const QSize decorations = window.frameGeometry().size() - window.size();
    const QSize wanted(available.width() / 2, available.height() - 40);
    resizeWithinScreen(window, wanted);
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().y() << "+" << window.frameGeometry().height();
    EXPECT_EQ(window.size(), wanted.boundedTo(available.size() - decorations));
    EXPECT_EQ(window.frameGeometry().x(), available.left() + 40) << "moved sideways although it fit across";

    // A size that fits where the window stands leaves it there.
    window.move(available.topLeft());
    const QPoint place = window.pos();
    resizeWithinScreen(window, {100, 80});
    EXPECT_EQ(window.pos(), place);
    EXPECT_EQ(window.size(), QSize(100, 80));
}

}  // namespace
}  // namespace glimra::ui
