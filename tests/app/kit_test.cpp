/*
 * Shows the app's own widgets in a real window and checks their sizes, texts and colours in each
 * state. A test creates a widget, puts it on a Stage, which lays it out and waits until the window
 * is exposed, then changes its state or sends it input and reads the result from its accessors or
 * from a grabbed image. Values that are animated are waited for, while targets and fixed values
 * are read at once. Screenshots are saved along the way and are not compared with anything here.
 */
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/glimra_card.h"
#include "Glimra/app/glimra_notice_banner.h"
#include "Glimra/app/glimra_record_button.h"
#include "Glimra/app/glimra_section_header.h"
#include "Glimra/app/glimra_status_pill.h"
#include "Glimra/app/sources_widgets.h"
#include "Glimra/model/palette.h"
#include "tests/app/app_test_support.h"

namespace glimra::app {
namespace {

// Compares red, green and blue separately and leaves opacity out. The limit is inclusive: with the
// default, 200 matches 206 but not 207.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A dark backdrop with the widget on it, as the window shows it.
struct Stage {
    // Adding the child to the layout makes the backdrop its parent, which deletes it when the
    // Stage ends; the child must therefore be made with new and not be used after that. A default
    // QSize is invalid and leaves the window's size to the layout. With {300, 120} the margins
    // leave 276 by 96 for the child.
    explicit Stage(QWidget* child, QSize size = {}) {
        backdrop.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&backdrop);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(child);
        if (size.isValid())
            backdrop.resize(size);
        backdrop.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    }
    QWidget backdrop;
};

using KitTest = QtAppTest;

TEST_F(KitTest, RecordButtonSizeAndCentreFollowTheState) {
    auto* button = new GlimraRecordButton;
    Stage stage(button);
    const QColor accent = toQColor(model::palette().accent);
    // Recording wins over preparing: with both set, the button has the size and the filled centre
    // of recording.
    struct Case {
        const char* name;
        bool recording, preparing;
        int size;
        bool accentCentre;
    } const cases[] = {
        {"record-button-idle", false, false, 68, true},
        {"record-button-preparing", false, true, 68, false},  // the spinner turns around an empty middle
        {"record-button-recording", true, false, 80, true},
        {"record-button-recording-and-preparing", true, true, 80, true},
    };
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->setState(c.recording, c.preparing);
        // Lets pending layout and paint events run, so that the size and the pixels below belong
        // to the new state.
        QApplication::processEvents();
        EXPECT_EQ(button->size(), QSize(c.size, c.size));
        const QImage image = button->grab().toImage();
        // The middle is taken from the image's own size, which differs from the button's where the
        // display scales its pixels.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(near(centre, accent), c.accentCentre) << centre.name().toStdString();
        saveScreenshot(stage.backdrop, c.name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // One click per row, so the clicks made while preparing were counted too.
    EXPECT_EQ(clicks, 4) << "the button never disables itself";
    EXPECT_TRUE(button->isGlowing());
}

TEST_F(KitTest, CardBorderByHighlightAndHover) {
    const model::Palette& colors = model::palette();
    auto* card = new GlimraCard(new QLabel(QStringLiteral("Camera")));
    Stage stage(card, {300, 120});
    EXPECT_EQ(card->borderColor(), toQColor(colors.border));
    saveScreenshot(stage.backdrop, "card");

    // The event is sent straight to the card, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(card, &enter);
    // The target changes at once, while the drawn colour moves towards it and has to be waited
    // for.
    EXPECT_EQ(card->targetBorderColor(), toQColor(colors.borderHover));
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->borderColor() == toQColor(colors.borderHover); }));
    saveScreenshot(stage.backdrop, "card-hover");

    card->setHighlight(true);
    EXPECT_EQ(card->borderColor(), toQColor(colors.accentGlow)) << "the glow holds under the pointer";
    saveScreenshot(stage.backdrop, "card-highlight");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    // Leaving would normally aim for the plain border; while the highlight is set it must not.
    EXPECT_EQ(card->targetBorderColor(), toQColor(colors.accentGlow));
}

TEST_F(KitTest, SectionHeaderInCapitalsWithOptionalSubtitle) {
    auto* plain = new GlimraSectionHeader(QStringLiteral("Sources straße"));
    auto* withSubtitle = new GlimraSectionHeader(QStringLiteral("camera"), QStringLiteral("Pick a Device"));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(plain);
    layout->addWidget(withSubtitle);
    Stage stage(column, {300, 120});
    // The letter ß becomes two letters in capitals, so the text grows by one; converting it letter
    // by letter in place would not give this.
    EXPECT_EQ(plain->titleLabel()->text(), QStringLiteral("SOURCES STRASSE"));
    EXPECT_EQ(plain->subtitleLabel(), nullptr);
    // Without a subtitle no room may be kept for one, not even spacing.
    EXPECT_EQ(plain->sizeHint().height(), plain->titleLabel()->sizeHint().height());
    EXPECT_EQ(withSubtitle->subtitleLabel()->text(), QStringLiteral("Pick a Device"));
    EXPECT_GT(withSubtitle->sizeHint().height(), plain->sizeHint().height());
    saveScreenshot(stage.backdrop, "section-headers");
}

TEST_F(KitTest, PillKeepsItsTextOnOneLineHoweverNarrow) {
    const QColor accent = toQColor(model::palette().accent);
    auto* pill = new GlimraStatusPill(QStringLiteral("REC"), accent);
    // The window asked for is narrower than the layout's two side margins together, so nothing but
    // the pill's own minimum keeps its width.
    Stage stage(pill, {10, 40});
    const QFontMetrics metrics(pill->font());
    // The pill needs 27 pixels beside its text: if "REC" measures 25, it must be at least 52 wide.
    // The height limit below leaves room for a single line, so wrapped text would fail it.
    EXPECT_GE(pill->width(), metrics.horizontalAdvance(QStringLiteral("REC")) + 8 + 6 + 5 + 8);
    EXPECT_LE(pill->height(), metrics.height() + 8);
    EXPECT_TRUE(pill->isPulsing());
    auto* live = new GlimraStatusPill(QStringLiteral("LIVE"), accent, false);
    Stage still(live);
    EXPECT_FALSE(live->isPulsing());
    EXPECT_EQ(live->dotOpacity(), 1.0);
    saveScreenshot(still.backdrop, "status-pill");
}

TEST_F(KitTest, APickerNarrowerThanItsChoiceCutsItWithAnEllipsis) {
    const std::string name = "Built-in Display 2560 x 1440 at 60 Hz (Primary)";
    auto* picker = new SourcesPicker(160);
    picker->setItems({{"a", name}, {"b", "Side"}}, "a");
    Stage stage(picker);
    EXPECT_TRUE(picker->shownText().endsWith(QChar(0x2026))) << picker->shownText().toStdString();
    // The text must really have been shortened, not just have an ellipsis added to its end.
    EXPECT_LT(picker->shownText().size(), QString::fromStdString(name).size());
    picker->setItems({{"a", name}, {"b", "Side"}}, "b");
    EXPECT_EQ(picker->shownText(), QStringLiteral("Side"));  // a short choice is shown whole
    saveScreenshot(stage.backdrop, "picker-ellipsis");
}

TEST_F(KitTest, ButtonsShrinkWhilePressed) {
    auto* primary = new GlimraButton(GlimraButton::Style::primary, QStringLiteral("Start Recording"));
    auto* secondary = new GlimraButton(GlimraButton::Style::secondary, QStringLiteral("Cancel"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(primary);
    layout->addWidget(secondary);
    Stage stage(row);
    saveScreenshot(stage.backdrop, "buttons");
    QTest::mousePress(primary, Qt::LeftButton);
    // The scale is animated, so the test polls until it has reached exactly the end value;
    // comparing with == works because the steps in between are simply waited out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return primary->scale() == 0.97; }));
    QTest::mouseRelease(primary, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return primary->scale() == 1.0; }));
    EXPECT_GE(primary->width(), QFontMetrics(primary->font()).horizontalAdvance(primary->text()) + 40);
}

TEST_F(KitTest, BannerIconAndOutlineByStyle) {
    const model::Palette& colors = model::palette();
    // The banners start without a parent, and their size hints can be compared before they are
    // shown. Each one is put on a Stage further down, which then owns it.
    auto* success = new GlimraNoticeBanner({Uuid::random(), "High-quality iPhone video applied",
                                            std::string("Mic audio preserved"), GlimraNoticeStyle::success});
    auto* warning = new GlimraNoticeBanner({Uuid::random(), "iPhone video was not applied",
                                            std::string("The timeline clip no longer matched the backup"),
                                            GlimraNoticeStyle::warning});
    auto* titleOnly = new GlimraNoticeBanner({Uuid::random(), "Saved", std::nullopt, GlimraNoticeStyle::success});
    EXPECT_EQ(success->symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(warning->symbolName(), "exclamationmark.triangle.fill");
    EXPECT_EQ(success->outlineColor(), withOpacity(colors.success, 0.35));
    EXPECT_EQ(warning->outlineColor(), withOpacity(colors.warning, 0.35));
    EXPECT_LT(titleOnly->sizeHint().height(), success->sizeHint().height());

    // The window asked for is smaller than the banner, which must still get its full size hint.
    Stage successStage(success, {120, 60});
    EXPECT_EQ(success->size(), success->sizeHint()) << "never squeezed by its container";
    saveScreenshot(successStage.backdrop, "banner-success");
    Stage warningStage(warning);
    saveScreenshot(warningStage.backdrop, "banner-warning");
    Stage titleStage(titleOnly);
    const QRect icon = titleOnly->iconLabel()->geometry(), title = titleOnly->titleLabel()->geometry();
    // Both rectangles are read after the Stage has laid the banner out. One pixel is allowed
    // because centres are rounded to whole pixels.
    EXPECT_LE(std::abs(icon.center().y() - title.center().y()), 1) << "the icon stays centred on the title";
    saveScreenshot(titleStage.backdrop, "banner-title-only");

    // A detail that names a folder wraps within the recorder window rather than running past it.
    auto* folder = new GlimraNoticeBanner(
        {Uuid::random(), "Settings not saved",
         std::string("Cannot create folder /home/alexandra/Documents/Some Long Folder Name/.config/glimra: Not a "
                     "directory"),
         GlimraNoticeStyle::warning});
    // The size hint includes the margins for the shadow, so they are taken off before the visible
    // box is held to 480: with margins of 10 on each side, a hint of 500 would just pass.
    EXPECT_LE(folder->sizeHint().width() - folder->shadowMargins().left() - folder->shadowMargins().right(), 480);
    EXPECT_GT(folder->sizeHint().height(), warning->sizeHint().height()) << "the long detail was not wrapped";
    Stage folderStage(folder);
    EXPECT_EQ(folder->size(), folder->sizeHint());
    saveScreenshot(folderStage.backdrop, "banner-long-detail");

    const QImage image = warning->grab().toImage();
    const QMargins shadow = warning->shadowMargins();
    // The first column inside the shadow, at half height, lies on the left outline and clear of
    // the rounded corners. The outline is translucent and blends with what is under it, so the
    // test asks only for clearly more red than blue instead of an exact colour.
    const QColor edge = image.pixelColor(shadow.left(), image.height() / 2);
    EXPECT_GT(edge.red(), edge.blue() + 20) << "an amber outline";
}

}  // namespace
}  // namespace glimra::app
