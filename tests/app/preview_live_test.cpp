/*
 * Drives the real preview widgets end to end and checks the picture, the titles and the mapping of
 * clicks. Each test builds its widget on a manually driven dispatcher, then waits in a loop that
 * drains queued work and runs Qt's events until a condition holds. Work from the sources reaches a
 * card through that loop, so a test waits for a result before it reads the widget. The camera and
 * phone loops also move the dispatcher's clock along with the real one, while the screen test only
 * drains.
 */
#include <QApplication>
#include <QStyleFactory>
#include <QTest>

#include "Glimra/app/glimra_preview_card.h"
#include "Glimra/app/preview_area.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/remote_camera_preview_card.h"
#include "Glimra/app/screen_capture_preview_card.h"
#include "Glimra/model/app_settings.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "tests/app/no_screens_platform.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/support/qt_widget_test.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"
#include "tests/support/x11_fixtures.h"

// The preview row on live sources: cameras on lavfi test pictures through the recording engine,
// and the phone camera fed by the test peer over loopback.
namespace glimra::app {
namespace {

using namespace std::chrono_literals;

void useAppLook() {
    glimra::testing::qtTestApplication();
    // QApplication takes ownership of the style and deletes the one it replaces, so calling this
    // from every test leaks nothing.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(glimraPalette());
}

// The frame view's newest picture has come.
bool hasPicture(QWidget* card) {
    // qobject_cast gives null for a null pointer as well as for another widget type, so a card
    // that does not exist yet counts as having no picture.
    auto* surface = qobject_cast<PreviewCardSurface*>(card);
    return surface && surface->canvas().currentFrame();
}

class PreviewAreaLiveTest : public ::testing::Test {
protected:
    PreviewAreaLiveTest() {
        useAppLook();
        capture::CaptureDevice desk = capture::makeTestCamera("Desk Camera", {{640, 360}});
        // Distinct IDs keep the two cameras apart; side_ is a member because the test later hands
        // the same device to the engine.
        desk.uniqueID = "camera-1";
        side_ = capture::makeTestCamera("Side Camera", {{320, 240}});
        side_.uniqueID = "camera-2";
        devices_.setDevices({desk, side_}, {});
        home_ = glimra::testing::makeTempFolder("preview_home");
        settings_ = std::make_unique<model::AppSettings>(defaults_, FolderLocations::underHome(home_));
        // Dereferences settings_, so the settings must be built before the engine.
        engine_ = std::make_unique<capture::RecordingManager>(capture::RecordingManager::Dependencies{
            dispatcher_, devices_, *settings_, {}, std::make_shared<testing::NoScreensPlatform>(), {}, {}, {}});
    }
    ~PreviewAreaLiveTest() override {
        // Users go before what they use: the area was built on the engine. The drain then runs
        // whatever both left queued while the devices, settings and dispatcher still exist.
        area_.reset();
        engine_.reset();
        dispatcher_.drain();
    }

    template <typename Predicate>
    bool live(Predicate predicate) {
        return glimra::testing::pumpUntil(
            [this] {
                // Delayed work comes due by real time. The order matters within a pass: due work
                // is drained first, then Qt handles the events that work posted.
                dispatcher_.advanceTo(std::chrono::steady_clock::now().time_since_epoch());
                dispatcher_.drain();
                QApplication::processEvents();
            },
            predicate, 20s);
    }

    // Declared first, so it is destroyed after everything built on it.
    dispatch::ManualDispatcher dispatcher_;
    capture::TestCaptureDeviceProvider devices_;
    capture::CaptureDevice side_;
    InMemoryUserDefaults defaults_;
    std::filesystem::path home_;
    std::unique_ptr<model::AppSettings> settings_;
    std::unique_ptr<capture::RecordingManager> engine_;
    dispatch::Published<ContentView::SecondSourceMode> mode_{ContentView::SecondSourceMode::none};
    std::unique_ptr<PreviewArea> area_;
};

TEST_F(PreviewAreaLiveTest, CamerasReachTheirCardsAndTheRowFollowsTheEngine) {
    area_ = std::make_unique<PreviewArea>(PreviewArea::Services{dispatcher_, *engine_, mode_, {}});
    area_->resize(448, 200);
    area_->show();
    // The engine has not been set up yet, so the card carries a general title instead of a
    // device's name.
    EXPECT_EQ(area_->plan().mainCamera->title, "Camera");
    EXPECT_EQ(area_->secondCard(), nullptr);

    engine_->setupCapture();
    // Waits for both, since the engine reporting video does not by itself mean that a frame has
    // reached the card.
    ASSERT_TRUE(live([&] { return engine_->hasPrimaryVideo().value() && hasPicture(area_->mainCard()); }));
    EXPECT_EQ(area_->plan().mainCamera->title, "Desk Camera");

    engine_->setSecondaryVideoDevice(side_);
    ASSERT_TRUE(live([&] { return area_->secondCard() != nullptr && hasPicture(area_->secondCard()); }));
    EXPECT_EQ(area_->plan().secondCamera->title, "Side Camera");
    EXPECT_EQ(area_->height(), 200);
    glimra::testing::saveWidgetScreenshot(*area_, "preview_row_two_cameras");

    // The screen as second source without a chosen display keeps the second camera's card.
    mode_.set(ContentView::SecondSourceMode::screen);
    // Read without pumping, so the plan has to follow the mode at once.
    EXPECT_EQ(area_->plan().second, SecondPreviewCard::camera);
    // The mode is still screen here: with no second camera left, that mode alone must not keep a
    // second card.
    engine_->setSecondaryVideoDevice(std::nullopt);
    ASSERT_TRUE(live([&] { return area_->secondCard() == nullptr; }));
}

class PhoneCardLiveTest : public glimra::testing::DiscoveryHarness {
protected:
    void SetUp() override {
        useAppLook();
        // live() lets the test clock follow the real one; starting it there keeps the first step
        // small, so the connection's idle watch does not see hours pass at once.
        dispatcher_.advanceTo(std::chrono::steady_clock::now().time_since_epoch());
        remote_camera::ReceiverOptions options;
        const auto folder = glimra::testing::makeTempFolder("phone_card");
        options.temporaryFolder = folder;
        options.backupsFolder = folder / "Backups";
        source_ = remote_camera::RemoteCameraSource::make(
            dispatcher_, remote_camera::CameraStreamReceiver::make(dispatcher_, options), makeDiscovery());
        source_->start();
        // The tests dereference the advertised port, so setup waits for advertising; a failure
        // here skips the test body.
        ASSERT_TRUE(pump([&] { return source_->peerDiscovery().isAdvertising().value(); }));
    }
    void TearDown() override {
        // The card goes before the source it shows, and work queued by the stop is drained before
        // the harness is taken down.
        card_.reset();
        source_->stopRemoteCamera();
        dispatcher_.drain();
        DiscoveryHarness::TearDown();
    }

    template <typename Predicate>
    bool live(Predicate predicate) {
        // The source reads the picture's size and rate on its half-second watch, on the dispatcher's
        // clock: let it follow the real one.
        return pump([&] {
            // The harness's pump is given only a predicate, so the clock step and Qt's events run
            // inside it, ahead of each check.
            dispatcher_.advanceTo(std::chrono::steady_clock::now().time_since_epoch());
            QApplication::processEvents();
            return predicate();
        });
    }

    std::shared_ptr<remote_camera::RemoteCameraSource> source_;
    dispatch::Published<bool> recording_{false};
    std::unique_ptr<RemoteCameraPreviewCard> card_;
};

TEST_F(PhoneCardLiveTest, ThePhonesPictureShowsAndAClickSendsFocusAtTheMappedPoint) {
    glimra::testing::TestPhonePeer peer(320, 180);
    ASSERT_FALSE(peer.connect(*source_->peerDiscovery().port()));
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return source_->isActive().value(); }));
    card_ = std::make_unique<RemoteCameraPreviewCard>(dispatcher_, RemoteCameraPreviewSource::of(source_), recording_);
    card_->resize(448, 140);
    card_->show();
    ASSERT_FALSE(peer.sendCameraInfo(30, "landscape"));
    // The phone keeps sending while the card waits, so the rate stays current.
    const bool shown = live([&] {
        // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a lambda
        // that returns a bool.
        EXPECT_FALSE(peer.sendVideo(1));
        return card_->canvas().currentFrame() && source_->resolution().value().width == 320 &&
               source_->fps().value() > 0;
    });
    ASSERT_TRUE(shown) << "frame " << bool(card_->canvas().currentFrame()) << " width "
                       << source_->resolution().value().width << " fps " << source_->fps().value();
    EXPECT_EQ(card_->frameRateLabel(), QString::fromStdString(*frameRateText(source_->fps().value())));
    glimra::testing::saveWidgetScreenshot(*card_, "phone_card_live");

    // A 16:9 picture in the 140-high card: a click a quarter across and down the picture.
    const QRectF area = card_->pictureRect();
    // If the area were the whole 448 by 140 card, the picture would be 248.9 wide with its left
    // edge at 99.6, and the click would land near (162, 35).
    const double width = area.height() * 16 / 9;
    const QRectF picture(area.center().x() - width / 2, area.top(), width, area.height());
    QTest::mouseClick(card_.get(), Qt::LeftButton, {},
                      (picture.topLeft() + QPointF(picture.width() / 4, picture.height() / 4)).toPoint());
    ASSERT_TRUE(peer.waitForCommands(1));
    const auto commands = peer.commands();
    // Waiting for one command does not say which came, so the focus command is looked up by type.
    const auto focus = std::find_if(commands.begin(), commands.end(),
                                    [](const remote_camera::ControlCommand& c) { return c.type == "focus_at"; });
    ASSERT_NE(focus, commands.end());
    // The tolerance covers rounding the click to whole pixels, yet catches a mapping that ignores
    // the side bars: 162 / 448 would give 0.36.
    EXPECT_NEAR(*focus->focusX, 0.25, 0.02);
    EXPECT_NEAR(*focus->focusY, 0.25, 0.02);
}

TEST(ScreenCardLiveTest, TheChosenWindowsStillReplacesTheSpinner) {
    if (!glimra::testing::displayAvailable())
        GTEST_SKIP() << glimra::testing::kNoDisplayMessage;
    useAppLook();
    glimra::testing::TestWindowSpec spec;
    spec.width = 400;
    spec.height = 300;
    // Alpha, red, green, blue: the last three bytes are the values the pixel checks expect.
    spec.colour = 0xFF20A040;
    spec.title = "Slides";
    glimra::testing::TestWindow window(spec);
    dispatch::ManualDispatcher dispatcher;
    capture::ScreenCaptureManager manager(dispatcher, std::make_shared<testing::NoScreensPlatform>());
    capture::WindowInfo info;
    // The real window's ID goes straight into the selection, so nothing has to be listed by the
    // platform, which has no screens.
    info.windowID = window.id();
    info.title = "Slides";
    manager.selectedSource.set(capture::ScreenCaptureSource::window(info));
    manager.showCursor.set(false);
    dispatch::Published<bool> recording{false};

    ScreenCapturePreviewCard card(dispatcher, manager, recording, makeScreenStillCapturer(dispatcher));
    card.resize(448, 200);
    card.show();
    ASSERT_TRUE(glimra::testing::pumpUntil(
        [&] {
            dispatcher.drain();
            QApplication::processEvents();
        },
        [&] { return !card.showsLoading(); }));
    // The middle of the picture lies inside the window's plain colour, whatever margins the card
    // leaves around it.
    const QColor centre = card.grab().toImage().pixelColor(card.pictureRect().center().toPoint());
    // A margin of 8 allows for small colour shifts on the way: red 0x20 is 32, so 24 to 40 passes.
    EXPECT_NEAR(centre.red(), 0x20, 8);
    EXPECT_NEAR(centre.green(), 0xA0, 8);
    EXPECT_NEAR(centre.blue(), 0x40, 8);
    glimra::testing::saveWidgetScreenshot(card, "screen_card_window_still");
}

}  // namespace
}  // namespace glimra::app
