/*
 * Drives the overlay stage of an export and checks the layer tree, the log lines and the pixels it
 * draws. The fixture keeps one project and one export state built on it; a test edits the project
 * and then calls stage(), which decides the flags, prepares the background, builds a tree to
 * inspect and attaches a drawing callback to the video composition. Structure is read from that
 * tree, while pixels come from calling the callback on a mostly blue frame. The state outlives a
 * stage() call, so some tests reset parts of it between rounds. The last tests build text layers
 * directly.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_log_text.h"
#include "Glimra/export/export_overlay_layers.h"
#include "platform/graphics/drawing.h"
#include "tests/editor/captured_log.h"

namespace glimra::exporter::testing {
namespace {

using Style = model::VideoBackground::BackgroundStyle;

constexpr const char* kPrepared = "✅ Prepared background for combined export overlays";
constexpr const char* kApplied = "✅ Applied combined background + overlays to export composition";

// Position is a fraction of the frame counted from the top left, so {0.25, 0.1} on 1920 x 1080
// means the point (480, 108). The style keeps its defaults unless the test sets it.
model::TextOverlay textAt(std::string text, double start, double duration, model::Point position = {0.5, 0.5}) {
    model::TextOverlay overlay;
    overlay.text = std::move(text);
    overlay.startTime = start;
    overlay.duration = duration;
    overlay.position = position;
    return overlay;
}

// A layer-instruction export of 1920 x 1080 over 10 s; the test sets up the project before stage().
class ExportOverlayLayersTest : public ::testing::Test {
protected:
    ExportOverlayLayersTest() {
        composition::Composition& composition = *state.composition;
        const composition::TrackId video = *composition.addTrack(composition::MediaType::Video, 1);
        EXPECT_TRUE(composition.insertTimeRange(video, "/media/take.mov", 0,
                                                {MediaTime::zero(), MediaTime::fromSeconds(10)}, MediaTime::zero()));
        state.renderSize = {1920, 1080};
        state.videoComposition.renderSize = {1920, 1080};
        project.background.style = Style::none;
    }

    // The overlay stage as the finisher runs it, with flags decided from the project.
    void stage() {
        state.flags = decideFlags(project, false, false);
        // Preparation fills the state's background, and for frosted glass its still, which the
        // tree is then built from, so it has to come before makeOverlayTree().
        prepareOverlayBackground(state,
                                 [this](std::shared_ptr<const composition::Composition>, const MediaTime& time,
                                        double radius, int width, int height) -> Result<graphics::Frame> {
                                     // Recorded before the failure check, so a request that fails
                                     // is listed as well. An entry such as 0.5 r30.0 1920x1080
                                     // gives seconds, blur radius and size.
                                     stillRequests.push_back(decimal(time.seconds()) + " r" + decimal(radius) + " " +
                                                             std::to_string(width) + "x" + std::to_string(height));
                                     if (stillFails)
                                         return Error{"Failed to render blurred frame", {}};
                                     return still;
                                 });
        tree = makeOverlayTree(state);
        attachOverlayLayers(state);
    }
    // The overlays are expected as the last child of the root. Check that tree holds a value
    // before calling this, since the optional is dereferenced unchecked.
    const render::Layer& overlayLayer() const { return tree->root.sublayers.back(); }

    model::TimelineProject project;
    // Built from project, so it must be declared after it: members are initialised in declaration
    // order. Tests change the project later and the state sees the change.
    ExportState state{project, "/out/movie.mp4"};
    graphics::Frame still = graphics::Frame::allocate(1920, 1080);
    bool stillFails = false;
    std::vector<std::string> stillRequests;
    std::optional<render::LayerTree> tree;
    editor::testing::CapturedLog log;
};

TEST_F(ExportOverlayLayersTest, NothingToOverlayAttachesNothing) {
    struct Case {
        const char* name;
        bool highlightOn;
        bool events;
    };
    for (const Case& c : {Case{"highlight off", false, true}, Case{"no cursor events", true, false}}) {
        SCOPED_TRACE(c.name);
        project.cursorHighlight.enabled = c.highlightOn;
        // assign() replaces the whole list, so the two events of the first case are gone in the
        // second.
        project.cursorEvents.assign(c.events ? 2 : 0, model::CursorEvent{});
        editor::testing::CapturedLog caseLog;
        stage();
        EXPECT_FALSE(tree);
        EXPECT_FALSE(state.videoComposition.overlay);
        EXPECT_EQ(caseLog.outputContaining("✅"), std::vector<std::string>{});
    }
}

TEST_F(ExportOverlayLayersTest, TextWithoutBackgroundGetsThePlainTree) {
    project.textOverlays = {textAt("One", 0, 2), textAt("Two", 1, 2)};
    project.cursorHighlight.enabled = true;
    project.cursorEvents = {model::CursorEvent{1, {0.5, 0.5}, model::CursorEvent::EventType::click}};
    stage();

    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->root.sublayers.size(), 2u);
    const render::Layer& video = tree->root.sublayers.front();
    ASSERT_TRUE(video.as<render::VideoContent>());
    EXPECT_EQ(video.frame().width, 1920);
    EXPECT_EQ(video.frame().height, 1080);
    const render::Layer& overlay = overlayLayer();
    ASSERT_EQ(overlay.sublayers.size(), 3u) << "two texts, then the highlight on top";
    EXPECT_EQ(overlay.sublayers[0].sublayers.front().as<render::TextContent>()->text, "One");
    EXPECT_EQ(overlay.sublayers[1].sublayers.front().as<render::TextContent>()->text, "Two");
    EXPECT_FALSE(overlay.sublayers[2].sublayers.empty()) << "the highlight's glow";
    EXPECT_TRUE(state.videoComposition.overlay);
    EXPECT_EQ(log.outputContaining("✅"), std::vector<std::string>{});
}

TEST_F(ExportOverlayLayersTest, ABackgroundGoesBehindTheOverlays) {
    project.textOverlays = {textAt("Title", 0, 2)};
    for (const Style style : {Style::solid, Style::gradient, Style::meshGradient, Style::wallpaper,
                              Style::animatedGradient, Style::frostedGlass}) {
        SCOPED_TRACE(static_cast<int>(style));
        project.background.style = style;
        // Clears any still kept from an earlier round, so the frosted round has to request its
        // own.
        state.frostedBackgroundImage = {};
        stillRequests.clear();
        editor::testing::CapturedLog caseLog;
        stage();
        ASSERT_TRUE(tree);
        EXPECT_EQ(overlayLayer().name, "overlay") << "the overlays lie above everything the builder made";
        EXPECT_TRUE(tree->videoLayer());
        EXPECT_EQ(caseLog.outputContaining("✅"), (std::vector<std::string>{kPrepared, kApplied}));
        // Only frosted glass asks for a frame of the video, exactly one, taken at 0.5 s with blur
        // radius 30 and at the render size.
        EXPECT_EQ(stillRequests, style == Style::frostedGlass ? std::vector<std::string>{"0.5 r30.0 1920x1080"}
                                                              : std::vector<std::string>{});
    }
}

// state.overlayBackground is the copy used for the layers: it keeps the inset for a full frame,
// loses inset and radius side by side, and is absent when the custom compositor draws.
TEST_F(ExportOverlayLayersTest, TheBackgroundForTheLayersFollowsTheDrawingPath) {
    project.textOverlays = {textAt("Title", 0, 2)};
    project.background.style = Style::solid;
    project.background.insetPercent = 0.1;
    project.background.cornerRadius = 24;

    stage();
    ASSERT_TRUE(state.overlayBackground);
    EXPECT_EQ(state.overlayBackground->insetPercent, 0.1);

    project.layout.arrangement = model::Arrangement::sideBySide;
    stage();
    ASSERT_TRUE(state.overlayBackground) << "split layouts keep their background";
    EXPECT_EQ(state.overlayBackground->insetPercent, 0);
    EXPECT_EQ(state.overlayBackground->cornerRadius, 0);
    EXPECT_EQ(project.background.insetPercent, 0.1) << "the project is not changed";

    state.usesCustomCompositor = true;
    // Called directly, without stage(), while the copy from the side-by-side round is still set,
    // so this shows that preparing also clears an old value. The style is solid, so no still
    // function is needed.
    prepareOverlayBackground(state, {});
    EXPECT_FALSE(state.overlayBackground) << "the compositor draws it";
}

TEST_F(ExportOverlayLayersTest, AFrostedStillThatCannotBeMadeLeavesTheStandardTree) {
    project.textOverlays = {textAt("Title", 0, 2)};
    project.background.style = Style::frostedGlass;
    // The lambda receives itself as an argument because it has no name to call itself by inside
    // its own body. It searches depth first and stops at the first layer whose contents match the
    // still.
    const auto showsStill = [this](const render::Layer& layer, const auto& self) -> bool {
        if (layer.contents && layer.contents.pixels() == still.pixels())
            return true;
        for (const render::Layer& sub : layer.sublayers)
            if (self(sub, self))
                return true;
        return false;
    };
    stage();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(showsStill(tree->root, showsStill));

    stillFails = true;
    // Drops the still from the first round, so nothing kept can stand in for the one that now
    // fails.
    state.frostedBackgroundImage = {};
    stage();
    ASSERT_TRUE(tree);
    EXPECT_FALSE(state.frostedBackgroundImage);
    EXPECT_FALSE(showsStill(tree->root, showsStill));
}

// The project has no text and no highlight, so the tree exists here just because of the flag and
// the background.
TEST_F(ExportOverlayLayersTest, ABackgroundTheCompositorCouldNotTakeIsDrawnWithoutOverlays) {
    project.background.style = Style::gradient;
    state.backgroundNeedsLayerTree = true;
    stage();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->videoLayer());
    EXPECT_TRUE(state.videoComposition.overlay);
    EXPECT_EQ(log.outputContaining("✅"), (std::vector<std::string>{kPrepared, kApplied}));
}

// The attached tree drawn around a plain blue video frame at export time t.
graphics::Frame drawnAt(const ExportState& state, double t) {
    graphics::Frame frame = graphics::Frame::allocate(1920, 1080);
    // Pixels are 0xAARRGGBB, so this is opaque blue; blue in a result means that the video shows
    // there.
    frame.fill(0xFF0000FFu);
    EXPECT_TRUE(state.videoComposition.overlay);
    if (state.videoComposition.overlay)
        state.videoComposition.overlay(frame, MediaTime::fromSeconds(t));
    return frame;
}

// Shift 16 reads red, 8 green and 0 blue: 0xFF00FF00 shifted by 8 gives 255.
uint32_t channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

// Pixels in the rectangle whose channel at `shift` stands above `level` while blue does not.
int countWhere(const graphics::Frame& frame, int x0, int y0, int x1, int y1, int shift, uint32_t level) {
    int count = 0;
    // x1 and y1 are excluded, and the rectangle is cut to the frame so that pixel() is never asked
    // for a point outside it.
    for (int y = std::max(0, y0); y < std::min(frame.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(frame.width(), x1); ++x)
            count += channel(frame.pixel(x, y), shift) > level && channel(frame.pixel(x, y), 0) < 128;
    return count;
}

TEST_F(ExportOverlayLayersTest, DrawnFramesShowEachOverlayAtItsPlaceAndTime) {
    model::TextOverlay title = textAt("HHHH", 2, 3, {0.5, 0.5});
    title.style.fontName = "DejaVu Sans";
    title.style.fontSize = 120;
    title.style.textColor = "FF0000";
    title.style.shadow = false;
    project.textOverlays = {title};
    project.cursorHighlight.enabled = true;
    project.cursorHighlight.glowColor = "00FF00";
    project.cursorHighlight.glowOpacity = 1;
    project.cursorHighlight.glowRadius = 20;
    project.cursorHighlight.clickRippleColor = "FF0000";
    project.cursorHighlight.clickRippleMaxRadius = 200;
    using Type = model::CursorEvent::EventType;
    // The glow rests a quarter across and a tenth down, where a click lands at 3 s.
    project.cursorEvents = {model::CursorEvent{0, {0.25, 0.1}, Type::keypress},
                            model::CursorEvent{3, {0.25, 0.1}, Type::click},
                            model::CursorEvent{10, {0.25, 0.1}, Type::scroll}};
    stage();

    // A box of 400 x 200 around the frame's centre (960, 540). The ripple is red as well, but its
    // radius of 200 takes it only to about x 680, clear of this box.
    const auto textPixels = [&](double t) { return countWhere(drawnAt(state, t), 760, 440, 1160, 640, 16, 200); };
    EXPECT_EQ(textPixels(1.9), 0);
    EXPECT_GT(textPixels(2.0), 500) << "shown from its start";
    EXPECT_GT(textPixels(4.9), 500);
    EXPECT_EQ(textPixels(5.0), 0) << "gone at its end";

    // At 1 s neither the title nor the click has begun, so only the glow is drawn. Row 972 is 1080
    // - 108, where the glow would land if y counted up from the bottom.
    const graphics::Frame frame = drawnAt(state, 1);
    EXPECT_GT(channel(frame.pixel(480, 108), 8), 200) << "the glow, 108 px from the top";
    EXPECT_LT(channel(frame.pixel(480, 972), 8), 50) << "not mirrored to the bottom";

    // The red ring right of the click: invisible before it, flashing 0.15 s after it, gone by 0.5 s.
    const auto ringPixels = [&](double t) { return countWhere(drawnAt(state, t), 560, 88, 700, 128, 16, 100); };
    EXPECT_EQ(ringPixels(2.9), 0);
    EXPECT_GT(ringPixels(3.15), 20);
    EXPECT_EQ(ringPixels(3.6), 0);
}

// A composed frame (the picture-in-picture plan) with a strip along its bottom edge, where the
// overlay box sits: fitted into the inset it keeps that strip, with the background beside it; the
// primary track alone still fills the inset.
TEST_F(ExportOverlayLayersTest, AComposedFrameIsFittedIntoTheInsetNotCropped) {
    project.background.style = Style::solid;
    project.background.primaryColor = "FF0000";
    project.background.insetPercent = 0.1;  // 108 px: an inset of 1704 x 864, wider than 16:9
    project.background.cornerRadius = 0;
    project.background.shadowEnabled = false;
    project.textOverlays = {textAt("x", 0, 0.1)};  // over by the frame drawn
    const auto drawn = [&] {
        graphics::Frame frame = graphics::Frame::allocate(1920, 1080);
        frame.fill(0xFF0000FFu);
        for (int y = 1060; y < 1080; ++y)  // the bottom 20 rows green
            for (int x = 0; x < 1920; ++x)
                frame.row(y)[x] = 0xFF00FF00u;
        state.videoComposition.overlay(frame, MediaTime::fromSeconds(1));
        return frame;
    };
    struct Case {
        const char* name;
        bool composed;
        bool stripShows;   // green just above the inset's bottom edge (y 964 ... 971)
        bool besideShows;  // the red background left of a centred 1536 x 864 picture (x 150)
    };
    for (const Case& c :
         {Case{"composed frame", true, true, true}, Case{"the primary track alone", false, false, false}}) {
        SCOPED_TRACE(c.name);
        state.backgroundNeedsLayerTree = c.composed;
        state.flags = decideFlags(project, false, false);
        prepareOverlayBackground(state, nullptr);
        // Cleared so that the second round cannot pass on the callback left by the first.
        state.videoComposition.overlay = nullptr;
        attachOverlayLayers(state);
        ASSERT_TRUE(state.videoComposition.overlay);
        const graphics::Frame frame = drawn();
        // Fitted, the picture is scaled by 0.8, so y 966 comes from row (966 - 108) / 0.8 =
        // 1072.5, inside the green strip. Filled, it is scaled by 1704 / 1920 = 0.8875 about the
        // centre, and y 966 comes from row 540 + 426 / 0.8875 = 1020, above the strip, whose rows
        // are cropped away.
        EXPECT_EQ(channel(frame.pixel(960, 966), 8) > 200, c.stripShows) << std::hex << frame.pixel(960, 966);
        // x 150 lies between the inset's left edge at 108 and the fitted picture's at 192, so red
        // shows there only when the frame is fitted.
        EXPECT_EQ(channel(frame.pixel(150, 540), 16) > 200, c.besideShows) << std::hex << frame.pixel(150, 540);
        EXPECT_GT(channel(frame.pixel(960, 540), 0), 200) << "the picture in the middle";
        EXPECT_GT(channel(frame.pixel(40, 40), 16), 200) << "the background in the margin";
    }
}

// The point (20, 20) lies within the 108 px margin of a full-frame inset, so it is red there;
// split layouts drop the inset and the blue video reaches the corner.
TEST_F(ExportOverlayLayersTest, ASplitLayoutShowsTheVideoWithoutInset) {
    project.textOverlays = {textAt("x", 0, 0.1)};
    project.background.style = Style::solid;
    project.background.primaryColor = "FF0000";
    project.background.insetPercent = 0.1;
    struct Case {
        model::Arrangement arrangement;
        bool backgroundShows;
    };
    for (const Case& c : {Case{model::Arrangement::fullscreen, true}, Case{model::Arrangement::sideBySide, false},
                          Case{model::Arrangement::stacked, false}}) {
        SCOPED_TRACE(static_cast<int>(c.arrangement));
        project.layout.arrangement = c.arrangement;
        stage();
        const uint32_t corner = drawnAt(state, 1).pixel(20, 20);
        EXPECT_EQ(channel(corner, 16) > 200, c.backgroundShows);
        EXPECT_EQ(channel(corner, 0) > 200, !c.backgroundShows);
    }
}

// Position, size, colour and shadow are set on the inner text layer, while showing and hiding is
// done by the container's opacity over time.
TEST(TextOverlayLayerTest, TheTextIsCentredOnItsPositionAndShowsOnlyWhileItRuns) {
    model::TextOverlay overlay = textAt("Hello", 2, 3, {0.25, 0.1});
    overlay.style.fontName = "DejaVu Sans";
    overlay.style.fontSize = 40;
    overlay.style.textColor = "3B82F6";
    overlay.style.shadowColor = "FFF";
    overlay.style.shadowRadius = 6;
    const std::optional<render::Layer> container = makeTextOverlayLayer(overlay, 1920, 1080);
    ASSERT_TRUE(container);

    graphics::TextStyle style;
    style.fontFamily = "DejaVu Sans";
    style.sizePx = 40;
    const graphics::TextSize size = graphics::measureText("Hello", style);
    const render::Layer& text = container->sublayers.at(0);
    EXPECT_NEAR(text.frame().x, 480 - size.width / 2, 1e-9);
    EXPECT_NEAR(text.frame().y, 108 - size.height / 2, 1e-9) << "y counts down from the top";
    EXPECT_NEAR(text.frame().width, size.width + 20, 1e-9);
    EXPECT_NEAR(text.frame().height, size.height + 10, 1e-9);
    const render::TextContent* content = text.as<render::TextContent>();
    ASSERT_TRUE(content);
    EXPECT_NEAR(content->color.r, 59 / 255.0, 1e-6);
    EXPECT_NEAR(content->color.g, 130 / 255.0, 1e-6);
    EXPECT_NEAR(content->color.b, 246 / 255.0, 1e-6);
    EXPECT_EQ(content->alignment, graphics::TextAlignment::kCenter);
    ASSERT_TRUE(text.shadow);
    EXPECT_EQ(text.shadow->color.r, 1.0f) << "three digits read as the model's colours do";
    EXPECT_EQ(text.shadow->radius, 6);
    EXPECT_EQ(text.shadow->opacity, 1.0);

    // The start is included and the end is not: the opacity is 1 at 2 and at 4.999, and 0 again at
    // 5, which is 2 + 3.
    for (const auto& [t, opacity] :
         std::vector<std::pair<double, double>>{{0, 0}, {1.999, 0}, {2, 1}, {4.999, 1}, {5, 0}, {9, 0}}) {
        EXPECT_EQ(container->opacity.at(t), opacity) << "t=" << t;
    }
    // A layer is still made for a zero duration; its start and end coincide, so no instant lies
    // between them and the opacity is 0 even at t = 2.
    overlay.duration = 0;
    EXPECT_EQ(makeTextOverlayLayer(overlay, 1920, 1080)->opacity.at(2), 0) << "a text of no length never shows";
}

TEST(TextOverlayLayerTest, OverlaysWithNumbersThatAreNotFiniteAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    model::TextOverlay good = textAt("x", 0, 1, {0.5, 0.5});
    EXPECT_TRUE(makeTextOverlayLayer(good, 1920, 1080));
    EXPECT_TRUE(makeTextOverlayLayer(textAt("x", 0, 1, {1.5, -0.2}), 1920, 1080)) << "outside the frame is kept";
    // Five copies of a good overlay, each spoilt in one field, so a failure's index names the
    // field that was let through.
    std::vector<model::TextOverlay> bad(5, good);
    bad[0].startTime = nan;
    bad[1].duration = inf;
    bad[2].position.x = nan;
    bad[3].style.fontSize = inf;
    bad[4].style.fontSize = 0;
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_FALSE(makeTextOverlayLayer(bad[i], 1920, 1080)) << "case " << i;
}

}  // namespace
}  // namespace glimra::exporter::testing
