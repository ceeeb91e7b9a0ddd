/*
 * Checks that named symbols are painted in the requested colour with clear space around or inside
 * them, and that published values reach Qt code only while a context object lives. The symbol
 * tests share one pixel counter and differ in their names, colour and scale. The last test ties a
 * callback and a signal object to one context, then deletes it and looks at what is still
 * subscribed.
 */
#include <string>

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"
#include "tests/platform/ui/qt_application_test.h"

namespace glimra::ui {
namespace {

using UiAdaptersTest = QtApplicationTest;

// Counts pixels of about the colour, and fully clear ones.
std::pair<int, int> coverage(const QImage& image, const QColor& color) {
    int inked = 0, clear = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Partly transparent pixels, such as antialiased edges, fall in neither count, so the
            // two numbers need not add up to the image's area.
            if (pixel.alpha() == 0)
                ++clear;
            // Each channel may differ by at most 2, which allows for rounding when the colour is
            // blended, and the pixel must be fully opaque.
            if (pixel.alpha() == 255 && std::abs(pixel.red() - color.red()) < 3 &&
                std::abs(pixel.green() - color.green()) < 3 && std::abs(pixel.blue() - color.blue()) < 3)
                ++inked;
        }
    return {inked, clear};
}

// These names are drawn in white at 32 pixels a side, so the limits are shares of 1024 pixels.
TEST_F(UiAdaptersTest, TimelineSymbolsAreDrawn) {
    const QColor white(Qt::white);
    for (const char* name : {"link",
                             "scissors",
                             "camera.fill",
                             "video.fill",
                             "display",
                             "waveform",
                             "pip",
                             "xmark",
                             "arrow.left",
                             "arrow.right",
                             "arrow.up.left.and.arrow.down.right",
                             "trash",
                             "rectangle.3.group",
                             "play.rectangle.fill",
                             "iphone",
                             "square",
                             "apps.iphone",
                             "apps.ipad",
                             "film",
                             "film.fill",
                             "square.and.arrow.down",
                             "folder",
                             "gearshape",
                             "timer",
                             "pause.fill",
                             "chevron.right"}) {
        SCOPED_TRACE(name);
        // Stops at the first name that is not known, since the coverage of a missing symbol would
        // say nothing useful.
        ASSERT_TRUE(hasSymbol(name));
        const auto [inked, clear] = coverage(symbolPixmap(name, white, 32).toImage(), white);
        // Integer division makes this 25, so even a thin outline needs at least 26 solid pixels.
        EXPECT_GT(inked, 32 * 32 / 40);
        // More than 256 pixels must stay fully clear, which a filled square or an opaque
        // background would not leave.
        EXPECT_GT(clear, 32 * 32 / 4);
    }
}

// The limits match those for the timeline symbols. Outlines and filled shapes share them, so a new
// name has to leave a quarter of its square clear whichever kind it is.
TEST_F(UiAdaptersTest, PanelSymbolsAreDrawn) {
    const QColor white(Qt::white);
    for (const char* name : {"plus",
                             "plus.circle",
                             "xmark.circle.fill",
                             "heart",
                             "heart.fill",
                             "star.fill",
                             "sparkles",
                             "rectangle",
                             "rectangle.portrait",
                             "rectangle.split.2x1",
                             "rectangle.split.1x2",
                             "info.circle",
                             "arrow.clockwise",
                             "arrow.triangle.2.circlepath",
                             "square.and.arrow.up",
                             "photo",
                             "circle.hexagongrid",
                             "pip.enter",
                             "play.rectangle",
                             "sparkles.tv",
                             "desktopcomputer",
                             "person.crop.rectangle",
                             "camera.filters",
                             "aqi.medium",
                             "waveform.path",
                             "square.stack.3d.forward.dottedline",
                             "gauge.with.dots.needle.67percent",
                             "circle.bottomhalf.filled",
                             "circle.grid.3x3",
                             "rainbow",
                             "sun.max.fill",
                             "sparkle",
                             "bolt.fill",
                             "moon.fill",
                             "paintpalette.fill",
                             "rectangle.2.swap",
                             "rectangle.portrait.rotate",
                             "cube",
                             "square.3.layers.3d",
                             "arrow.up.square",
                             "arrow.up.and.down.square",
                             "circle.square"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hasSymbol(name));
        const auto [inked, clear] = coverage(symbolPixmap(name, white, 32).toImage(), white);
        EXPECT_GT(inked, 32 * 32 / 40);
        EXPECT_GT(clear, 32 * 32 / 4);
    }
}

TEST_F(UiAdaptersTest, SymbolsAreDrawnInTheirColourWithCutOuts) {
    // A colour with three different channels shows up a symbol painted in a fixed colour or with
    // its channels swapped, which white cannot.
    const QColor amber(0xFF, 0xBD, 0x2E);
    for (const char* name : {"checkmark", "checkmark.circle.fill", "exclamationmark.triangle.fill", "waveform",
                             "waveform.path.badge.minus", "slider.horizontal.3", "dial.medium", "music.note.list",
                             "speaker.wave.2.fill", "speaker.slash.fill", "mic.fill"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hasSymbol(name));
        // At a scale of 2 the pixmap has 64 x 64 real pixels but still takes up 32 x 32 in layout,
        // so the limits below are shares of 4096 pixels.
        const QPixmap pixmap = symbolPixmap(name, amber, 32, 2.0);
        ASSERT_EQ(pixmap.size(), QSize(64, 64));
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(32, 32));
        const auto [inked, clear] = coverage(pixmap.toImage(), amber);
        EXPECT_GT(inked, 64 * 64 / 20);
        // The clear share asked for is only a twentieth, 204 pixels, against a quarter in the
        // tests above.
        EXPECT_GT(clear, 64 * 64 / 20);
    }
    // The filled symbols keep their centre clear where the mark is cut out.
    const QImage triangle = symbolPixmap("exclamationmark.triangle.fill", amber, 32).toImage();
    // Drawn at scale 1, so coordinates are plain pixels: two points on the centre line fall in the
    // cut-out mark, and (8, 26) falls in the solid body at the lower left.
    EXPECT_EQ(triangle.pixelColor(16, 16).alpha(), 0);
    EXPECT_EQ(triangle.pixelColor(16, 24).alpha(), 0);
    EXPECT_EQ(triangle.pixelColor(8, 26).alpha(), 255);
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    // An unknown name gives a null pixmap, so a caller can test for it with isNull.
    EXPECT_TRUE(symbolPixmap("no.such.symbol", amber, 16).isNull());
    EXPECT_FALSE(symbolIcon("checkmark", amber).isNull());
}

TEST_F(UiAdaptersTest, PublishedChangesBecomeSignalsWhileTheContextLives) {
    dispatch::Published<std::string> title{"first"};
    // Held by a plain pointer because the test deletes it halfway through; that also deletes the
    // signal object, which is its child.
    auto* context = new QObject;
    std::vector<std::string> applied;
    // Binding calls back at once with the current value, which is why "first" appears in the list
    // before anything is set.
    bindPublished<std::string>(title, context, [&](const std::string& v) { applied.push_back(v); });
    int emitted = 0;
    auto* signal = new PublishedSignal(title, context);
    // The signal is connected after the object is built and counts changes only: setting "second"
    // twice gives one emission, as the repeated value is not published.
    QObject::connect(signal, &PublishedSignal::changed, [&] { ++emitted; });
    title.set("second");
    title.set("second");  // no change
    EXPECT_EQ(applied, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(emitted, 1);
    // Deleting the context must end both subscriptions, the bound callback and the signal object,
    // so the count falls to zero.
    delete context;
    EXPECT_EQ(title.subscriberCount(), 0u);
    title.set("third");
    // The list still holds two entries, so the callback did not run for "third".
    EXPECT_EQ(applied.size(), 2u);
}

}  // namespace
}  // namespace glimra::ui
