/*
 * Puts the camera, phone and screen preview cards in a small window, feeds them clicks, pictures
 * and state changes, and checks painted pixels and reported state. A Stage gives the card its
 * size, so it has to exist before a test reads the card's picture rectangle. Camera pictures go in
 * through the canvas sink or the frame callback, and draining the ManualDispatcher completes their
 * delivery; the same dispatcher times the focus ring. Stills for the screen card arrive when the
 * test calls the callback it kept from the request.
 */
#include <thread>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>

#include "Glimra/app/glimra_preview_card.h"
#include "Glimra/app/glimra_status_pill.h"
#include "Glimra/app/remote_camera_preview_card.h"
#include "Glimra/app/screen_capture_preview_card.h"
#include "Glimra/model/palette.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/app/app_test_support.h"
#include "tests/app/no_screens_platform.h"

namespace glimra::app {
namespace {

using namespace std::chrono_literals;

// Compares each colour channel on its own and leaves alpha out; the tolerance allows for small
// shifts from scaling and painting.
bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// One colour all over, `width` x `height`.
graphics::Frame solidFrame(int width, int height, uint32_t argb) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    frame.fill(argb);
    return frame;
}

// A backdrop on the window's colour holding one card at the size the recorder gives it, and
// counting the presses that reach it.
class Stage : public QWidget {
public:
    explicit Stage(QWidget* card, QSize size = {448, 200}) {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, toQColor(model::palette().appBackground));
        setPalette(colours);
        auto* layout = new QHBoxLayout(this);
        // These margins match what is added to the size below: 448 + 32 = 480 less 16 on either
        // side, and 200 + 20 = 220 less 10 above and below, leave the card exactly 448 x 200.
        layout->setContentsMargins(16, 10, 16, 10);
        // The layout makes the card a child of the stage, which then deletes it; that is why tests
        // create cards with a plain `new`.
        layout->addWidget(card);
        resize(size + QSize(32, 20));
        show();
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    int presses = 0;

protected:
    // Qt passes a press that a child ignores on to its parent, so a count here means the card let
    // the press through.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The point is in the coordinates of the widget passed in, so a rectangle taken from a card must
// be shifted before it is used on the stage.
QColor colourAt(QWidget& widget, QPointF point) {
    return widget.grab().toImage().pixelColor(point.toPoint());
}

void click(QWidget* widget, QPointF point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point.toPoint());
}

class PreviewCardsTest : public QtAppTest {
protected:
    // Lives in the base fixture so that it is built before the members of derived fixtures that
    // take it, and destroyed after them.
    dispatch::ManualDispatcher dispatcher_;
};

TEST_F(PreviewCardsTest, CameraCardClicksReachTheTapActionFromThePictureOnly) {
    int taps = 0;
    auto* card = new GlimraPreviewCard(dispatcher_.mainQueue(),
                                       {"FaceTime HD", "video.fill", nullptr, false, true, false, {}, [&] { ++taps; }});
    Stage stage(card);
    EXPECT_EQ(card->videoPreview(), nullptr);
    const QRectF picture = card->pictureRect();
    click(card, picture.center());  // on the placeholder
    // Near the corner, away from the placeholder: the whole picture area takes the tap.
    click(card, picture.topLeft() + QPointF(4, 4));
    EXPECT_EQ(taps, 2);
    click(card, QPointF(picture.center().x(), picture.top() - 10));  // the header
    EXPECT_EQ(taps, 2);
    saveScreenshot(stage, "camera_card_no_device");

    // Without a tap action the card takes no clicks: they go on to what is behind it.
    card->setContent({"FaceTime HD", "video.fill", nullptr, false, true, false, {}, {}});
    click(card, picture.center());
    EXPECT_EQ(stage.presses, 1);
    EXPECT_EQ(taps, 2);
}

TEST_F(PreviewCardsTest, CameraCardLetterboxesThePictureAndReportsOneLayerPerPreview) {
    std::vector<std::shared_ptr<capture::PreviewLayer>> layers;
    // The layer callback appends to `layers` on each report, so its length counts the reports and
    // its pointers tell whether a layer was kept or replaced.
    const auto content = [&](bool video, bool recording) {
        return GlimraPreviewCard::Content{
            "Desk Camera",
            "video.fill",
            nullptr,
            video,
            true,
            recording,
            [&](const std::shared_ptr<capture::PreviewLayer>& layer) { layers.push_back(layer); },
            {}};
    };
    auto* card = new GlimraPreviewCard(dispatcher_.mainQueue(), content(true, false));
    Stage stage(card);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->connection(), nullptr);

    // A 9:16 picture in the wide card: bars of the window colour beside it, nothing cropped.
    card->canvas().sink().present(solidFrame(90, 160, 0xFFFF0000), MediaTime::zero());
    // Lets the picture presented above reach the canvas before any pixel is read.
    dispatcher_.drain();
    // Moves the rectangle from the card's coordinates to those of the stage, where the colours are
    // read.
    const QRectF picture = card->pictureRect().translated(card->pos());
    const QColor background = toQColor(model::palette().appBackground);
    EXPECT_TRUE(near(colourAt(stage, picture.center()), Qt::red));
    // Points 8 inside opposite corners lie in the side bars, while the red points 2 from the top
    // and bottom edges show that the picture fills the full height.
    EXPECT_TRUE(near(colourAt(stage, picture.topLeft() + QPointF(8, 8)), background));
    EXPECT_TRUE(near(colourAt(stage, picture.bottomRight() - QPointF(8, 8)), background));
    EXPECT_TRUE(near(colourAt(stage, QPointF(picture.center().x(), picture.top() + 2)), Qt::red));
    EXPECT_TRUE(near(colourAt(stage, QPointF(picture.center().x(), picture.bottom() - 2)), Qt::red));
    EXPECT_NEAR(layers[0]->rectOfInterestSize().height, 1.0, 0.02);
    // The size is measured in pictures: the area is one picture high and several wide. An area
    // twice as wide as it is high would give 2 / (9/16) = 3.6.
    EXPECT_GT(layers[0]->rectOfInterestSize().width, 3.0);
    saveScreenshot(stage, "camera_card_upright_picture");

    // Every update reports the same layer again; losing the video drops it, regaining makes a new one.
    card->setContent(content(true, true));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1], layers[0]);
    EXPECT_TRUE(card->livePill()->isVisible());
    saveScreenshot(stage, "camera_card_recording");
    card->setContent(content(false, true));
    EXPECT_EQ(card->videoPreview(), nullptr);
    // The last picture goes along with the layer, so it cannot reappear when the video comes back.
    EXPECT_FALSE(card->canvas().currentFrame());
    EXPECT_TRUE(card->livePill()->isVisible());  // "LIVE" stays while the active source records
    card->setContent(content(true, false));
    ASSERT_EQ(layers.size(), 3u);
    // `layers` still holds the first layer, so a new one cannot take over its address and unequal
    // pointers do mean a new object.
    EXPECT_NE(layers[2], layers[0]);
    EXPECT_FALSE(card->livePill()->isVisible());
}

TEST_F(PreviewCardsTest, HoverLiftsTheCardAndLeavingLowersIt) {
    auto* card = new GlimraPreviewCard(dispatcher_.mainQueue(),
                                       {"Desk Camera", "video.fill", nullptr, false, true, false, {}, {}});
    Stage stage(card);
    // The card is painted narrower than its widget at rest, which leaves a margin around it.
    EXPECT_LT(card->cardRect().width(), card->width());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // Sent straight to the card, so the result does not depend on where the real pointer is;
    // `sendEvent` returns after delivery, and the state can be read at once.
    QApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->isHovering());
    // The lift is animated, so its exact end value is waited for, at most two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->hoverProgress() == 1.0; }, 2000));
    saveScreenshot(stage, "camera_card_hover");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->isHovering());
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->hoverProgress() == 0.0; }, 2000));
}

// The phone card with values the test sets.
class PhoneCardTest : public PreviewCardsTest {
protected:
    // Builds the card on sources that the test controls: later changes to the published values
    // reach it, focus points land in `sent_`, and the callback the card registers for pictures is
    // kept in `frames_`.
    PhoneCardTest() {
        source_ = std::make_unique<RemoteCameraPreviewSource>(RemoteCameraPreviewSource{
            name_, fps_, resolution_,
            [this](double x, double y) {
                sent_.push_back({x, y});
            },
            [this](remote_camera::RemoteCameraSource::FrameCallback callback) { frames_ = std::move(callback); },
            nullptr});
        card_ = new RemoteCameraPreviewCard(dispatcher_, *source_, recording_);
    }

    dispatch::Published<std::string> name_{"iPhone Camera"};
    dispatch::Published<double> fps_{0};
    dispatch::Published<remote_camera::FrameSize> resolution_{{1080, 1920}};
    dispatch::Published<bool> recording_{false};
    std::vector<model::Point> sent_;
    remote_camera::RemoteCameraSource::FrameCallback frames_;
    // Belongs to the fixture and so outlives the card, which goes with the Stage at the end of the
    // test body.
    std::unique_ptr<RemoteCameraPreviewSource> source_;
    RemoteCameraPreviewCard* card_;
};

TEST_F(PhoneCardTest, HeaderShowsTheWholeFrameRateAndTheLiveState) {
    Stage stage(card_);
    // A rate of 0 gives no label at all rather than "0 fps".
    EXPECT_EQ(card_->frameRateLabel(), std::nullopt);
    fps_.set(29.97);
    // The fraction is cut off, not rounded: 29.97 reads 29, where rounding would give 30.
    EXPECT_EQ(card_->frameRateLabel(), QStringLiteral("29 fps"));
    EXPECT_FALSE(card_->livePill()->isVisible());
    recording_.set(true);
    EXPECT_TRUE(card_->livePill()->isVisible());
    // The decoder's thread hands pictures straight to the view.
    ASSERT_TRUE(frames_);
    std::thread decoder([&] { frames_(solidFrame(90, 160, 0xFF2060C0)); });
    // Joined before draining, so the callback has finished on its thread by the time the queue is
    // run and the canvas read here.
    decoder.join();
    dispatcher_.drain();
    EXPECT_TRUE(card_->canvas().currentFrame());
    saveScreenshot(stage, "phone_card_recording");
}

TEST_F(PhoneCardTest, ClicksOnTheUprightPictureFocusThereAndBarsIgnoreThem) {
    Stage stage(card_);
    card_->canvas().sink().present(solidFrame(90, 160, 0xFF2060C0), MediaTime::zero());
    const QRectF area = card_->pictureRect();
    // Follows from the resolution of 1080 x 1920: an area 160 high holds a picture 90 wide,
    // centred between two bars.
    const double width = area.height() * 9 / 16;
    const QRectF picture(area.center().x() - width / 2, area.top(), width, area.height());

    click(card_, QPointF(area.left() + 6, area.center().y()));  // the bar on the left
    click(card_, QPointF(area.right() - 6, area.top() + 6));    // the bar on the right
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(card_->focusRingCenter());

    click(card_, area.center());
    ASSERT_EQ(sent_.size(), 1u);
    // Points are sent as fractions of the picture, counted from its top left corner, not of the
    // wider area around it.
    EXPECT_NEAR(sent_[0].x, 0.5, 0.01);
    EXPECT_NEAR(sent_[0].y, 0.5, 0.01);

    click(card_, picture.topLeft() + QPointF(1, 1));
    ASSERT_EQ(sent_.size(), 2u);
    // One pixel in from the corner is not quite 0: across a picture 90 wide it is 1/90 = 0.011,
    // within the tolerance.
    EXPECT_NEAR(sent_[1].x, 0, 0.02);
    EXPECT_NEAR(sent_[1].y, 0, 0.02);

    // The ring is drawn where the click was (y from the top), held 14 inside the picture's edge.
    const QPointF upper(picture.center().x(), picture.top() + picture.height() * 0.3);
    // Above the middle on purpose: with y counted from the bottom the ring would come out at 0.7
    // of the height, which a click at the centre could not reveal.
    click(card_, upper);
    ASSERT_TRUE(card_->focusRingCenter());
    EXPECT_NEAR(card_->focusRingCenter()->y(), upper.y(), 1.0);
    click(card_, QPointF(picture.left() + 2, picture.center().y()));
    EXPECT_NEAR(card_->focusRingCenter()->x(), picture.left() + 14, 1.0);
    // The ring's stroke (red, softened by the blue picture under its edges) where it should be.
    const QColor ring = colourAt(*card_, *card_->focusRingCenter() + QPointF(14, 0));
    EXPECT_GT(ring.red(), 150) << ring.name().toStdString();
    EXPECT_GT(ring.red(), ring.blue() + 60) << ring.name().toStdString();
    saveScreenshot(stage, "phone_card_focus_ring");

    // The ring's time runs on the dispatcher, so it goes without any real waiting.
    dispatcher_.advance(500ms);
    EXPECT_FALSE(card_->focusRingCenter());

    // Before the picture's size is known, the whole area counts.
    resolution_.set({0, 0});
    click(card_, QPointF(area.left() + 6, area.top() + 6));
    // The fifth point, after the centre, the corner and the two ring clicks. The same spot lay in
    // the left bar while the size was known.
    ASSERT_EQ(sent_.size(), 5u);
    EXPECT_LT(sent_[4].x, 0.05);
}

class ScreenCardTest : public PreviewCardsTest {
protected:
    ScreenCardTest() {
        capture::DisplayInfo display;
        display.displayID = 1;
        display.width = 1920;
        display.height = 1080;
        // Chosen before a card is made, so that the card has a source to ask a still for as soon
        // as it is shown.
        manager_.selectedSource.set(capture::ScreenCaptureSource::display(display));
    }

    capture::ScreenCaptureManager manager_{dispatcher_, std::make_shared<testing::NoScreensPlatform>()};
    dispatch::Published<bool> recording_{false};
    std::vector<ScreenCapturePreviewModel::StillDone> requests_;
    // Keeps each request's callback instead of answering it, so a test decides when a still
    // arrives and can deliver one late.
    ScreenCapturePreviewModel::StillCapturer capturer_ = [this](const capture::ScreenCaptureSource&, bool,
                                                                ScreenCapturePreviewModel::StillDone done) {
        requests_.push_back(std::move(done));
    };
};

TEST_F(ScreenCardTest, LoadsUntilTheStillArrivesAndMarksTheTakeLive) {
    auto* card = new ScreenCapturePreviewCard(dispatcher_, manager_, recording_, capturer_);
    Stage stage(card);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(card->showsLoading());
    saveScreenshot(stage, "screen_card_loading");

    graphics::Frame still = solidFrame(480, 270, 0xFF30A050);
    // White lines every 30 rows give the picture some structure. Rows 120 and 150 lie on either
    // side of the middle row 135, so a sample near the centre meets plain green.
    for (int y = 0; y < 270; y += 30)
        for (int x = 0; x < 480; ++x)
            still.row(y)[x] = 0xFFFFFFFF;
    requests_[0](still);
    EXPECT_FALSE(card->showsLoading());
    const QRectF picture = card->pictureRect();
    EXPECT_TRUE(near(colourAt(*card, picture.center() + QPointF(0, 5)), QColor(0x30, 0xA0, 0x50)));
    saveScreenshot(stage, "screen_card_still");

    recording_.set(true);
    EXPECT_TRUE(card->livePill()->isVisible());
    saveScreenshot(stage, "screen_card_recording");

    // Hidden (another source mode, the editor): the still under way is dropped.
    recording_.set(false);
    // Starts another request, which is still unanswered when the card is hidden.
    card->model().refreshScreenPreview();
    card->hide();
    // The latest request is answered in red after the hiding. Finding the earlier green below
    // shows that the late still did not replace it; `grab` can paint a hidden widget too.
    requests_.back()(solidFrame(480, 270, 0xFFFF0000));
    EXPECT_TRUE(near(colourAt(*card, picture.center() + QPointF(0, 5)), QColor(0x30, 0xA0, 0x50)));
}

}  // namespace
}  // namespace glimra::app
