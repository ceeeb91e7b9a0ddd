#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "Glimra/editor_window/composition_preview_view.h"
#include "platform/ui/frame_view.h"
#include "tests/editor/fake_preview_player.h"
#include "tests/editor_window/editor_window_fixture.h"

namespace glimra::editor_window {
namespace {

using editor::PreviewRebuildReason;
using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using PreviewAreaTest = testing::EditorWindowTest;

model::PanelLayout twoPanels() {
    model::PanelLayout layout;
    layout.renderSize = {1920, 1080};
    layout.panels = {{{{0, 0}, {960, 1080}}, 20, false, 0, 0}, {{{960, 0}, {960, 1080}}, 20, true, 12, 24}};
    return layout;
}

TEST_F(PreviewAreaTest, BuildsWhenShownWithTracksAndNoPlayer) {
    openTwoClips();
    EXPECT_EQ(preview->rebuilds, std::vector<PreviewRebuildReason>{PreviewRebuildReason::structural});

    open(model::TimelineProject::makeNew("Empty"));
    EXPECT_TRUE(preview->rebuilds.empty());
    EXPECT_TRUE(view->preview().noPreviewPlaceholder().isVisible());

    // Shown again with a player: no build.
    view->hide();
    editor->playback().attachPlayer(std::make_shared<editor::testing::FakePreviewPlayer>());
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.tracks.push_back(makeTrack(TrackType::primary, {})); });
    preview->rebuilds.clear();
    view->show();
    EXPECT_TRUE(preview->rebuilds.empty());
}

TEST_F(PreviewAreaTest, LoadPreviewAndRetryAskForAStructuralBuild) {
    open(model::TimelineProject::makeNew("Empty"));
    CompositionPreviewView& area = view->preview();
    QTest::mouseClick(&area.loadPreviewButton(), Qt::LeftButton);
    EXPECT_EQ(preview->rebuilds, std::vector<PreviewRebuildReason>{PreviewRebuildReason::structural});

    editor->errorMessage().set("Video file not found");
    EXPECT_TRUE(area.errorView().isVisible());
    EXPECT_EQ(area.errorText().text(), "Video file not found");
    QTest::mouseClick(&area.retryButton(), Qt::LeftButton);
    EXPECT_EQ(editor->errorMessage().value(), std::nullopt);
    EXPECT_FALSE(area.errorView().isVisible());
    EXPECT_EQ(preview->rebuilds.size(), 2u);
    EXPECT_TRUE(view->hasFocus());  // the buttons take no focus

    // With a player the error is not shown; once the player goes it is.
    editor->playback().attachPlayer(std::make_shared<editor::testing::FakePreviewPlayer>());
    editor->errorMessage().set("Video playback failed");
    EXPECT_FALSE(area.errorView().isVisible());
    editor->playback().detachPlayer(0);
    area.refresh();
    EXPECT_TRUE(area.errorView().isVisible());
}

TEST_F(PreviewAreaTest, ThePictureFollowsPlayersWithOneSinkAndACachedMask) {
    openTwoClips(true);
    CompositionPreviewView& area = view->preview();
    composition::VideoSink* sink = &area.videoSink();
    editor->panelLayout().set(twoPanels());
    editor->actualRenderSize().set({1920, 1080});
    EXPECT_EQ(area.scene().kind, PreviewContent::noPreviewPlaceholder);  // full screen without a player

    editor->playback().attachPlayer(std::make_shared<editor::testing::FakePreviewPlayer>());
    graphics::Frame red = graphics::Frame::allocate(192, 108);
    red.fill(0xFFFF0000);
    area.videoSink().present(red, MediaTime::zero());
    settle();
    area.refresh();
    EXPECT_EQ(area.scene().kind, PreviewContent::panelPlayer);
    EXPECT_EQ(area.scene().panels.size(), 2u);
    const QImage first = area.grab().toImage();
    const QPoint centre = area.scene().content.center().toPoint();
    EXPECT_EQ(first.pixelColor(centre - QPoint(area.scene().content.width() / 4, 0)).rgb(), QColor(Qt::red).rgb());
    area.grab();
    EXPECT_EQ(area.frameView().currentFrame().pixels(), red.pixels());

    // A new player keeps the same sink; clearing the player drops the picture.
    editor->playback().attachPlayer(std::make_shared<editor::testing::FakePreviewPlayer>());
    EXPECT_EQ(&area.videoSink(), sink);
    editor->playback().detachPlayer(10);
    area.refresh();
    EXPECT_FALSE(area.frameView().currentFrame());

    // Without a player, a stacked arrangement shows the source tiles.
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.layout.arrangement = model::Arrangement::stacked; });
    EXPECT_EQ(area.scene().kind, PreviewContent::stackedPlaceholders);
    ASSERT_EQ(area.scene().tiles.size(), 2u);
    EXPECT_EQ(area.scene().tiles[1].filename, "take.mov");
}

TEST_F(PreviewAreaTest, PiPOutlineFollowsThePlayhead) {
    openTwoClips(true);
    CompositionPreviewView& area = view->preview();
    editor->addPiPSegment(TrackType::primary, TrackType::secondary, 2, 4);
    editor->playback().seek(4);
    ASSERT_TRUE(area.scene().pip);
    editor->playback().seek(5);
    EXPECT_FALSE(area.scene().pip);
    editor->playback().seek(3);
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.pipOverlayEnabled = false; });
    EXPECT_FALSE(area.scene().pip);
}

// A scene whose canvas and content fill the area.
PreviewScene filledScene(QSizeF area, PreviewContent kind) {
    PreviewScene scene;
    scene.area = area;
    scene.canvas = scene.content = QRectF(QPointF(0, 0), area);
    scene.kind = kind;
    return scene;
}

TEST(PreviewPainter, MasksThePictureToThePanelsAndKeepsTheBackground) {
    testing::application();
    PreviewScene scene = filledScene({800, 450}, PreviewContent::panelPlayer);
    scene.panels = twoPanels().scaledTo({800, 450}).panels;
    scene.panels[1].isDeviceFrame = false;
    PreviewPainter painter;
    QImage target(800, 450, QImage::Format_ARGB32_Premultiplied);
    graphics::Frame frame = graphics::Frame::allocate(160, 90);
    frame.fill(0xFF00FF00);
    for (int i = 0; i < 3; ++i) {
        QPainter p(&target);
        painter.paint(p, scene, frame);
    }
    EXPECT_EQ(painter.backgroundBuilds(), 1);
    EXPECT_EQ(painter.maskBuilds(), 1);
    // Between the panels' rounded corners the background shows, not the picture.
    EXPECT_EQ(target.pixelColor(400, 1).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(target.pixelColor(200, 225).rgb(), QColor(Qt::green).rgb());
    scene.canvas = {0, 0, 400, 450};
    QPainter p(&target);
    painter.paint(p, scene, frame);
    EXPECT_EQ(painter.backgroundBuilds(), 2);
    EXPECT_EQ(painter.maskBuilds(), 1);  // same panels, same content
}

// A single picture drawn by Qt straight into the painter's output without one: the smooth scaled
// draw under the content's rounded clip.
// An image of the scene's area at the pixel ratio, white.
QImage areaImage(const PreviewScene& scene, double ratio) {
    QImage target((scene.area * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    target.fill(Qt::white);
    return target;
}

QImage directDraw(PreviewPainter& painter, const PreviewScene& scene, const graphics::Frame& frame, double ratio) {
    QImage target = areaImage(scene, ratio);
    QPainter p(&target);
    painter.paint(p, scene, graphics::Frame());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(scene.content, scene.shape.cornerRadius, scene.shape.cornerRadius);
    p.setClipPath(rounded);
    ui::FrameView::paintFrame(p, frame, scene.content, ui::FrameView::Gravity::aspectFill);
    return target;
}

// The largest difference between two paints over the pixels whose 3 x 3 neighbourhood lies wholly
// inside or wholly outside the rounded content, and over the pixels on its rim.
std::pair<int, int> insideAndRimDifferences(const QImage& a, const QImage& b, const PreviewScene& scene) {
    const double ratio = a.devicePixelRatio();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(scene.content.topLeft() * ratio, scene.content.size() * ratio),
                           scene.shape.cornerRadius * ratio, scene.shape.cornerRadius * ratio);
    int inside = 0, rim = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRectF around(x - 1, y - 1, 3, 3);
            const bool onRim = rounded.intersects(around) && !rounded.contains(around);
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int(a.pixel(x, y) >> shift & 0xFF) - int(b.pixel(x, y) >> shift & 0xFF));
                (onRim ? rim : inside) = std::max(onRim ? rim : inside, d);
            }
        }
    }
    return {inside, rim};
}

TEST(PreviewPainter, ANewFrameIsScaledOnceAndLooksLikeQtsOwnDraw) {
    testing::application();
    graphics::Frame frame = graphics::Frame::allocate(160, 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            frame.row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / 159) << 16 | static_cast<uint32_t>(y * 2);
    PreviewScene scene = filledScene({400, 300}, PreviewContent::player);
    PreviewPainter painter;
    const auto paint = [&](const graphics::Frame& picture, double ratio = 1) {
        QImage target = areaImage(scene, ratio);
        QPainter p(&target);
        painter.paint(p, scene, picture);
        return target;
    };

    // On whole pixels the picture matches Qt's smooth draw within a code or two everywhere; off them
    // and rounded, or on a display of twice the pixels, inside the rim. On the rim Qt takes both the
    // clip's and the picture's cover of a pixel, so a half-covered pixel shows a quarter; here it
    // shows half.
    struct Case {
        const char* name;
        QRectF content;
        double radius;
        double ratio;
        int rimBound;
    };
    const Case cases[] = {
        {"on the pixel grid", {10, 20, 301, 170}, 0, 1, 2},
        {"off the grid, rounded", {10.5, 20.25, 301.5, 170.25}, 12, 1, 255},
        {"twice the pixels, rounded", {10.5, 20.25, 301.5, 170.25}, 12, 2, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.content = c.content;
        scene.shape.cornerRadius = c.radius;
        const QImage composed = paint(frame, c.ratio);
        const auto [inside, rim] = insideAndRimDifferences(composed, directDraw(painter, scene, frame, c.ratio), scene);
        EXPECT_LE(inside, 2);
        EXPECT_LE(rim, c.rimBound);
    }
    const QImage offGrid = paint(frame);
    EXPECT_EQ(painter.pictureScales(), 4);  // each case, and again back at one pixel a point
    EXPECT_NEAR(qBlue(offGrid.pixel(10, 150)), qBlue(offGrid.pixel(11, 150)) / 2.0, 2);

    // A repaint of the same frame (a spinner turning) draws no picture; a new frame, a moved
    // rectangle or new panels draw it once; no frame shows the black bed.
    const int scales = painter.pictureScales();
    scene.rebuilding = true;
    for (double angle : {0.0, 45.0})
        scene.spinnerAngle = angle, paint(frame);
    EXPECT_EQ(painter.pictureScales(), scales);
    scene.rebuilding = false;
    EXPECT_EQ(paint(frame), offGrid);
    graphics::Frame other = frame.clone();
    other.fill(0xFF0000FF);
    EXPECT_EQ(paint(other).pixelColor(150, 100).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(painter.pictureScales(), scales + 1);
    scene.content = {0, 0, 400, 300};
    EXPECT_EQ(paint(other).pixelColor(5, 150).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(paint(other).pixelColor(5, 150).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(painter.pictureScales(), scales + 2);
    scene.kind = PreviewContent::panelPlayer;
    scene.panels = twoPanels().scaledTo({400, 300}).panels;
    const QImage panels = paint(other);
    EXPECT_EQ(painter.pictureScales(), scales + 3);
    EXPECT_EQ(panels.pixelColor(100, 150).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(panels.pixelColor(300, 150).rgb(), QColor(Qt::blue).rgb());
    // The second panel's bezel lies over the picture.
    EXPECT_EQ(panels.pixelColor(199, 150).rgb(), QColor::fromRgbF(0.12f, 0.12f, 0.12f).rgb());
    EXPECT_EQ(paint(graphics::Frame()).pixelColor(100, 150).rgb(), QColor(Qt::black).rgb());
}

// Under a painter that scales, the picture is drawn by Qt directly and nothing is kept.
TEST(PreviewPainter, AScaledPainterDrawsThePictureDirectly) {
    testing::application();
    const PreviewScene scene = filledScene({200, 150}, PreviewContent::player);
    graphics::Frame frame = graphics::Frame::allocate(16, 9);
    frame.fill(0xFF00FF00);
    PreviewPainter painter;
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    p.scale(2, 2);
    painter.paint(p, scene, frame);
    p.end();
    EXPECT_EQ(painter.pictureScales(), 0);
    EXPECT_EQ(target.pixelColor(300, 200).rgb(), QColor(Qt::green).rgb());
}

}  // namespace
}  // namespace glimra::editor_window
