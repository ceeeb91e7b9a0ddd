#include <random>

#include <gtest/gtest.h>

#include "platform/composition/image_generator.h"
#include "platform/composition/layer_drawing.h"
#include "platform/composition/video_renderer.h"
#include "tests/platform/composition/clips.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::composition {
namespace {

using namespace testclips;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kBlack = 0xFF000000;
constexpr int kTolerance = 10;  // what a round trip through the video codec may change

class VideoRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new std::filesystem::path(glimra::testing::makeTempFolder("renderer"));
        ASSERT_EQ(writeSolidClip(*folder / "red.mp4", kRed), "");
        ASSERT_EQ(writeSolidClip(*folder / "blue.mp4", kBlue), "");
    }
    static void TearDownTestSuite() { delete folder; }
    static std::string clip(const char* name) { return (*folder / name).string(); }

    // Red full-frame below a half-size blue picture-in-picture that slides from the top-left corner
    // to the bottom-right one during the first second and fades out during the next.
    void SetUp() override {
        auto c = std::make_shared<Composition>();
        red = *c->addTrack(MediaType::Video);
        blue = *c->addTrack(MediaType::Video);
        ASSERT_TRUE(c->insertTimeRange(red, clip("red.mp4"), -1, span(0, 2), sec(0)).ok());
        ASSERT_TRUE(c->insertTimeRange(blue, clip("blue.mp4"), -1, span(0, 2), sec(0)).ok());
        composition = c;

        auto v = std::make_shared<VideoComposition>();
        v->renderSize = {160, 120};
        v->frameDuration = {1, 30};
        const media::AffineTransform topLeft{0.5, 0, 0, 0.5, 0, 0}, bottomRight{0.5, 0, 0, 0.5, 80, 60};
        VideoInstruction slide{span(0, 1)};
        LayerInstruction pip(blue);
        pip.setTransformRamp(topLeft, bottomRight, span(0, 1));
        slide.layers = {pip, LayerInstruction(red)};
        VideoInstruction fade{span(1, 1)};
        LayerInstruction fading(blue);
        fading.setTransform(bottomRight, sec(1));
        fading.setOpacityRamp(1, 0, span(1, 1));
        fade.layers = {fading, LayerInstruction(red)};
        v->instructions = {slide, fade};
        video = v;
    }

    static std::filesystem::path* folder;
    std::shared_ptr<const Composition> composition;
    std::shared_ptr<const VideoComposition> video;
    TrackId red = 0, blue = 0;
};
std::filesystem::path* VideoRendererTest::folder = nullptr;

TEST_F(VideoRendererTest, LayersFollowTheirRamps) {
    auto sources = std::make_shared<CountingSources>();
    VideoRenderer renderer(composition, video, {sources});
    struct Probe {
        double time;
        int x, y;
        uint32_t expected;
    };
    const Probe probes[] = {
        {0.0, 20, 20, kBlue},        {0.0, 120, 100, kRed},  // the picture-in-picture starts top left
        {0.5, 20, 20, kRed},         {0.5, 60, 50, kBlue},   // halfway: offset by (40, 30)
        {0.5, 110, 80, kBlue},       {0.5, 130, 100, kRed},
        {1.0, 20, 20, kRed},         {1.0, 120, 100, kBlue},  // the end of the ramp is held
        {1.5, 120, 100, 0xFF800080},                          // half faded: blue half over red
        {1.99, 120, 100, kRed},
    };
    for (const Probe& p : probes) {
        auto frame = renderer.renderFrame(sec(p.time));
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        EXPECT_EQ(frame->width(), 160);
        EXPECT_LE(distance(frame->pixel(p.x, p.y), p.expected), kTolerance)
            << "t=" << p.time << " at " << p.x << "," << p.y << ": " << std::hex << frame->pixel(p.x, p.y);
    }
    // Going back for the second probe at 0.0 s and on through the timeline kept the two decoders.
    EXPECT_EQ(sources->videoOpens, 2);
    EXPECT_EQ(renderer.decoderOpenCount(), 2);
}

TEST_F(VideoRendererTest, TimesSnapToTheFrameGridAndGapsAreBlack) {
    auto c = std::make_shared<Composition>(*composition);
    c->track(red)->segments.clear();
    ASSERT_TRUE(c->insertTimeRange(red, clip("red.mp4"), -1, span(0, 1), sec(1)).ok());
    c->removeTrack(blue);
    c->track(red)->naturalSize = {160, 120};
    auto v = std::make_shared<VideoComposition>(makeDefaultVideoComposition(*c));
    VideoRenderer renderer(c, v);
    auto early = renderer.renderFrame(MediaTime{599, 600});  // inside the gap before the segment
    ASSERT_TRUE(early.ok());
    EXPECT_EQ(early->pixel(80, 60), kBlack);
    EXPECT_EQ(early->presentationTime(), (MediaTime{29, 30}));
    auto later = renderer.renderFrame(MediaTime{1210, 1200});
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->presentationTime(), (MediaTime{30, 30}));
    EXPECT_LE(distance(later->pixel(80, 60), kRed), kTolerance);
}

TEST_F(VideoRendererTest, CustomCompositorGetsTheFramesItNames) {
    auto v = std::make_shared<VideoComposition>(*video);
    std::vector<std::string> calls;
    v->customCompositor.render = [&](const CompositorRequest& request) {
        calls.push_back(std::to_string(request.sourceFrames.size()) + "@" + request.time.description());
        graphics::Frame out = graphics::Frame::allocate(request.renderSize.width, request.renderSize.height);
        // Left half from the red track, right half from the blue one.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                out.row(y)[x] = request.sourceFrames.at(x < 80 ? red : blue).pixel(x, y);
        return out;
    };
    int filtered = 0;
    v->filterHandler = [&](graphics::Frame frame, const MediaTime&) {
        ++filtered;
        return frame;
    };
    VideoRenderer renderer(composition, v);
    auto frame = renderer.renderFrame(sec(0.5));
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(calls, std::vector<std::string>{"2@15/30"});
    EXPECT_EQ(filtered, 1);
    EXPECT_LE(distance(frame->pixel(10, 10), kRed), kTolerance);
    EXPECT_LE(distance(frame->pixel(150, 110), kBlue), kTolerance);
}

// An error from the compositor reaches the caller instead of a black frame.
TEST_F(VideoRendererTest, CompositorErrorStopsTheFrame) {
    auto v = std::make_shared<VideoComposition>(*video);
    v->customCompositor.render = [](const CompositorRequest&) -> Result<graphics::Frame> {
        return Error{"Failed to create output buffer"};
    };
    VideoRenderer renderer(composition, v);
    auto frame = renderer.renderFrame(sec(0.5));
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().message, "Failed to create output buffer");
}

// A compositor that hands a source frame straight back: the renderer stamps its own copy with the
// composition time and leaves the decoder's frame (and frames handed out earlier) as they were.
TEST_F(VideoRendererTest, PassThroughCompositorKeepsSourceFramesIntact) {
    auto c = std::make_shared<Composition>();
    const TrackId track = *c->addTrack(MediaType::Video);
    // The clip's first second plays from 5 s on, after a gap.
    ASSERT_TRUE(c->insertTimeRange(track, clip("red.mp4"), -1, span(0, 1), sec(5)).ok());
    auto v = std::make_shared<VideoComposition>();
    v->renderSize = {160, 120};
    v->frameDuration = {1, 60};  // twice the clip's rate: each source frame shows twice
    VideoInstruction all{{MediaTime::zero(), c->duration()}};
    all.requiredTrackIds = {track};
    v->instructions = {all};
    v->customCompositor.render = [track](const CompositorRequest& request) {
        auto found = request.sourceFrames.find(track);
        return found == request.sourceFrames.end() ? graphics::Frame{} : found->second;
    };
    VideoRenderer renderer(c, v);
    std::vector<graphics::Frame> shown;
    for (int i = 0; i < 8; ++i) {
        auto frame = renderer.renderFrame(MediaTime{300 + i, 60});
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        EXPECT_EQ(frame->presentationTime(), (MediaTime{300 + i, 60}));
        EXPECT_LE(distance(frame->pixel(80, 60), kRed), kTolerance);
        shown.push_back(std::move(frame.value()));
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shown[i].presentationTime(), (MediaTime{300 + i, 60})) << "frame " << i;
}

// Playback steps, repeats, jumps within a group of pictures and across key frames (every 15
// frames), and steps back: each time shows its own frame, all from the one decoder.
TEST(VideoRendererOrderTest, EveryTimeShowsItsFrameWhateverTheOrder) {
    auto c = std::make_shared<Composition>();
    const TrackId track = *c->addTrack(MediaType::Video);
    c->track(track)->naturalSize = {160, 120};
    const std::string path = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
    ASSERT_TRUE(c->insertTimeRange(track, path, -1, span(0, 1), sec(0)).ok());
    VideoRendererOptions options;
    options.cachedFrames = 0;  // every time reaches the decoder
    VideoRenderer renderer(c, std::make_shared<VideoComposition>(makeDefaultVideoComposition(*c)), options);
    const int order[] = {0, 1, 2, 2, 3, 7, 8, 9, 14, 16, 17, 29, 12, 13, 0, 20, 21, 5};
    for (const int index : order) {
        auto frame = renderer.renderFrame(MediaTime{index, 30});
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        EXPECT_EQ(glimra::testing::frameIndexOf(*frame), index);
    }
    EXPECT_EQ(renderer.decoderOpenCount(), 1);
}

TEST_F(VideoRendererTest, MissingSourceIsAnError) {
    auto c = std::make_shared<Composition>(*composition);
    c->track(red)->segments[0].sourcePath = clip("missing.mp4");
    VideoRenderer renderer(c, video);
    auto frame = renderer.renderFrame(sec(0));
    ASSERT_FALSE(frame.ok());
    EXPECT_NE(frame.error().message.find("missing.mp4"), std::string::npos);
}

// Without a compositor the layers are drawn over black; a bottom layer that covers the frame
// opaquely, unscaled and at full opacity may be taken as it is. Either way the bytes are those of
// drawing over black, and the source frame itself is never drawn on or retimed.
TEST(VideoRendererCompositeTest, LayersOverBlackWhateverTheBottomLayer) {
    constexpr int kWidth = 64, kHeight = 48;
    const TrackId bottom = 1, top = 2;
    struct Case {
        const char* name;
        uint32_t bottomPixel;
        bool markedOpaque;
        media::AffineTransform transform;
        float opacity;
        int bottomWidth;
        bool withTop;
    };
    const media::AffineTransform identity = media::AffineTransform::identity();
    const Case cases[] = {
        {"opaque, covering, picture in picture over it", 0xFF204060, true, identity, 1, kWidth, true},
        {"opaque, covering, alone", 0xFF204060, true, identity, 1, kWidth, false},
        {"shifted right", 0xFF204060, true, {1, 0, 0, 1, 10, 0}, 1, kWidth, true},
        {"half opacity", 0xFF204060, true, identity, 0.5f, kWidth, false},
        {"narrower than the frame", 0xFF204060, true, identity, 1, kWidth - 8, false},
        {"translucent pixels, not known opaque", 0x80400000, false, identity, 1, kWidth, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphics::Frame source = graphics::Frame::allocate(c.bottomWidth, kHeight);
        source.fill(c.bottomPixel);
        source.setPresentationTime(sec(5));
        graphics::Frame pip = graphics::Frame::allocate(16, 12);
        pip.fill(kBlue);

        auto v = std::make_shared<VideoComposition>();
        v->renderSize = {kWidth, kHeight};
        v->frameDuration = {1, 30};
        VideoInstruction all{span(0, 1)};
        LayerInstruction lower(bottom);
        lower.setTransform(c.transform, sec(0));
        lower.setOpacity(c.opacity, sec(0));
        LayerInstruction upper(top);
        upper.setTransform({1, 0, 0, 1, 40, 30}, sec(0));
        all.layers = {upper, lower};
        v->instructions = {all};

        SourceFrames sources;
        sources.videoComposition = v;
        sources.time = sec(0);
        sources.instruction = &v->instructions.front();
        sources.frames.emplace(bottom, source);
        if (c.withTop)
            sources.frames.emplace(top, pip);
        if (c.markedOpaque)
            sources.opaqueTracks.push_back(bottom);

        graphics::Frame expected = graphics::Frame::allocate(kWidth, kHeight);
        expected.fill(kBlack);
        drawLayer(expected, source, c.transform, c.opacity);
        if (c.withTop)
            drawLayer(expected, pip, {1, 0, 0, 1, 40, 30}, 1);

        VideoRenderer renderer(std::make_shared<Composition>(), v);
        Result<graphics::Frame> frame = renderer.composite(sources);
        ASSERT_TRUE(frame.ok()) << frame.error().message;
        EXPECT_EQ(frame->presentationTime(), sec(0));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(frame->pixel(x, y), expected.pixel(x, y)) << "at " << x << "," << y;
        EXPECT_EQ(source.presentationTime(), sec(5));
        EXPECT_EQ(source.pixel(45, 35), c.bottomPixel);
    }
}

// An overlay that draws in place after makeWritable() leaves the decoded frame under it untouched.
TEST(VideoRendererCompositeTest, OverlayDrawsOnItsOwnCopy) {
    const TrackId track = 1;
    graphics::Frame source = graphics::Frame::allocate(32, 24);
    source.fill(kRed);
    auto v = std::make_shared<VideoComposition>();
    v->renderSize = {32, 24};
    v->frameDuration = {1, 30};
    VideoInstruction all{span(0, 1)};
    all.layers = {LayerInstruction(track)};
    v->instructions = {all};
    v->overlay = [](graphics::Frame& frame, const MediaTime&) {
        frame.makeWritable();
        frame.row(0)[0] = kBlue;
    };
    SourceFrames sources;
    sources.videoComposition = v;
    sources.time = sec(0);
    sources.instruction = &v->instructions.front();
    sources.frames.emplace(track, source);
    sources.opaqueTracks = {track};
    VideoRenderer renderer(std::make_shared<Composition>(), v, {nullptr, true});
    Result<graphics::Frame> frame = renderer.composite(sources);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->pixel(0, 0), kBlue);
    EXPECT_EQ(frame->pixel(1, 0), kRed);
    EXPECT_EQ(source.pixel(0, 0), kRed);
}

TEST(LayerDrawingTest, BilinearEdgesAndOpacity) {
    graphics::Frame destination = graphics::Frame::allocate(8, 8);
    destination.fill(kBlack);
    graphics::Frame white = graphics::Frame::allocate(2, 2);
    white.fill(0xFFFFFFFF);
    // Half a pixel off the grid: the covered pixel is exact, its neighbours get half coverage.
    drawLayer(destination, white, {1, 0, 0, 1, 2.5, 2}, 1.0f);
    EXPECT_EQ(destination.pixel(3, 2), 0xFFFFFFFFu);
    EXPECT_LE(distance(destination.pixel(2, 2), 0xFF808080), 2);
    EXPECT_LE(distance(destination.pixel(4, 3), 0xFF808080), 2);
    EXPECT_EQ(destination.pixel(5, 2), kBlack);
    // Scaled by 2 with a quarter opacity over black.
    graphics::Frame faded = graphics::Frame::allocate(8, 8);
    faded.fill(kBlack);
    drawLayer(faded, white, {2, 0, 0, 2, 0, 0}, 0.25f);
    EXPECT_LE(distance(faded.pixel(1, 1), 0xFF404040), 1);
    // A transform that flattens everything draws nothing.
    drawLayer(faded, white, {0, 0, 0, 0, 1, 1}, 1.0f);
    EXPECT_EQ(faded.pixel(6, 6), kBlack);
}

// Red and blue channel of a grey pixel drawn white over black.
int grey(uint32_t pixel) {
    return static_cast<int>(pixel & 0xFF);
}

TEST(LayerDrawingTest, ClippedPicturesKeepSharpEdgesAndRoundCorners) {
    graphics::Frame white = graphics::Frame::allocate(4, 4);
    white.fill(0xFFFFFFFF);
    // Scaled by 4 into its clip: the border pixels are the picture's own, not faded by sampling past it.
    graphics::Frame square = graphics::Frame::allocate(24, 24);
    square.fill(kBlack);
    drawLayer(square, white, {4, 0, 0, 4, 2, 2}, 1.0f, LayerClip{2, 2, 16, 16, 0});
    EXPECT_EQ(square.pixel(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(square.pixel(17, 17), 0xFFFFFFFFu);
    EXPECT_EQ(square.pixel(1, 2), kBlack);
    EXPECT_EQ(square.pixel(18, 10), kBlack);

    // A clip edge half way through a pixel covers half of it; the picture's edge inside the clip too.
    graphics::Frame half = graphics::Frame::allocate(24, 24);
    half.fill(kBlack);
    drawLayer(half, white, {4, 0, 0, 4, 2, 2.5}, 1.0f, LayerClip{2.5, 0, 20, 24, 0});
    EXPECT_NEAR(grey(half.pixel(2, 10)), 128, 2);
    EXPECT_NEAR(grey(half.pixel(10, 2)), 128, 2);
    EXPECT_EQ(half.pixel(10, 10), 0xFFFFFFFFu);

    // A radius of half the side makes a disc: corners stay black, the outline is antialiased.
    graphics::Frame disc = graphics::Frame::allocate(40, 40);
    disc.fill(kBlack);
    drawLayer(disc, white, {10, 0, 0, 10, 0, 0}, 1.0f, LayerClip{0, 0, 40, 40, 20});
    EXPECT_EQ(disc.pixel(0, 0), kBlack);
    EXPECT_EQ(disc.pixel(4, 4), kBlack);
    EXPECT_EQ(disc.pixel(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(disc.pixel(20, 1), 0xFFFFFFFFu);
    int partial = 0;
    for (int x = 0; x < 40; ++x)
        partial += grey(disc.pixel(x, 3)) > 20 && grey(disc.pixel(x, 3)) < 235;
    EXPECT_GE(partial, 2);  // the rim of row 3 is neither black nor white

    // Empty or non-finite clips draw nothing; a rotation still draws inside the clip only.
    graphics::Frame none = graphics::Frame::allocate(8, 8);
    none.fill(kBlack);
    drawLayer(none, white, {1, 0, 0, 1, 0, 0}, 1.0f, LayerClip{0, 0, 0, 8, 0});
    drawLayer(none, white, {1, 0, 0, 1, 0, 0}, 1.0f, LayerClip{0, 0, std::nan(""), 8, 0});
    EXPECT_EQ(none.pixel(1, 1), kBlack);
    const double c = std::cos(0.3), s = std::sin(0.3);
    drawLayer(none, white, {2 * c, 2 * s, -2 * s, 2 * c, 4, 0}, 1.0f, LayerClip{0, 0, 4, 8, 0});
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(none.pixel(5, y), kBlack);
}

// A layer framed in render pixels keeps its rounded corners and its border wherever its transform
// takes it: scaled to half its size and moved, the frame follows the picture.
TEST(LayerDrawingTest, AFramedLayerCarriesItsBorderAndRoundCornersWithItsTransform) {
    constexpr uint32_t kGreen = 0xFF00FF00;
    graphics::Frame red = graphics::Frame::allocate(8, 8);
    red.fill(kRed);
    // 8 x 8 scaled by 10 onto (20, 20, 80, 80), framed with corners of 16 and a border of 4.
    const media::AffineTransform placed{10, 0, 0, 10, 20, 20};
    const media::AffineTransform away{5, 0, 0, 5, 120, 60};  // (120, 60, 40, 40): half of everything
    const std::optional<LayerFrame> frame =
        LayerFrame::inRenderPixels(20, 20, 80, 80, 16, 4, {0.0f, 1.0f, 0.0f, 1.0f}, placed);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->width, 8, 1e-9);
    EXPECT_NEAR(frame->cornerRadius, 1.6, 1e-9);
    LayerInstruction layer(1);
    layer.setTransformRamp(placed, away, {MediaTime{0, 600}, MediaTime{600, 600}});
    layer.setFrame(frame);

    struct Case {
        const char* where;
        MediaTime time;
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {"centre", MediaTime{0, 600}, 60, 60, kRed},
        {"left edge, in the border", MediaTime{0, 600}, 21, 60, kGreen},
        {"top edge, in the border", MediaTime{0, 600}, 60, 22, kGreen},
        {"inside the border", MediaTime{0, 600}, 26, 60, kRed},
        {"outside the rounded corner", MediaTime{0, 600}, 21, 21, kBlack},
        {"past the right edge", MediaTime{0, 600}, 101, 60, kBlack},
        {"moved: centre", MediaTime{600, 600}, 140, 80, kRed},
        {"moved: left edge, in the border", MediaTime{600, 600}, 120, 80, kGreen},
        {"moved: outside the rounded corner", MediaTime{600, 600}, 120, 60, kBlack},
        {"moved: where it was", MediaTime{600, 600}, 60, 60, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        graphics::Frame destination = graphics::Frame::allocate(200, 120);
        destination.fill(kBlack);
        drawLayer(destination, red, layer, c.time);
        EXPECT_LE(distance(destination.pixel(c.x, c.y), c.expected), 2);
    }

    // The border fades with the layer: half green over half red.
    graphics::Frame faded = graphics::Frame::allocate(200, 120);
    faded.fill(kBlack);
    LayerInstruction half(1);
    half.setTransform(placed, MediaTime{0, 600});
    half.setOpacity(0.5f, MediaTime{0, 600});
    half.setFrame(frame);
    drawLayer(faded, red, half, MediaTime{0, 600});
    EXPECT_LE(distance(faded.pixel(21, 60), 0xFF408000), 3);
}

// Random premultiplied pixels: every channel at most the pixel's alpha.
graphics::Frame noiseFrame(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t a = random() % 4 == 0 ? 255 : random() % 256;
            uint32_t p = a << 24;
            for (int shift = 0; shift < 24; shift += 8)
                p |= (a == 0 ? 0 : random() % (a + 1)) << shift;
            frame.row(y)[x] = p;
        }
    }
    return frame;
}

int differingPixels(const graphics::Frame& a, const graphics::Frame& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

TEST(LayerDrawingTest, WideRunsMatchPixelByPixelDrawing) {
    // Drawn through one wide clip, whole rows take the batched path; drawn through one-pixel columns,
    // every pixel takes the single-pixel path. Both must give the same bytes.
    const graphics::Frame source = noiseFrame(45, 23, 1);
    const graphics::Frame background = noiseFrame(40, 20, 2);
    struct Case {
        const char* name;
        media::AffineTransform transform;
        float opacity;
    };
    const Case cases[] = {
        {"translated", {1, 0, 0, 1, -3, -2}, 1.0f},
        {"translated, faded", {1, 0, 0, 1, -3, -2}, 0.6f},
        {"scaled", {0.93, 0, 0, 0.87, 1.25, 0.5}, 1.0f},
        {"scaled, faded", {1.7, 0, 0, 1.3, -2.5, -1.75}, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphics::Frame whole = background.clone(), columns = background.clone();
        drawLayer(whole, source, c.transform, c.opacity, LayerClip{0, 0, 40, 20, 0});
        for (int x = 0; x < 40; ++x)
            drawLayer(columns, source, c.transform, c.opacity, LayerClip{double(x), 0, 1, 20, 0});
        EXPECT_EQ(differingPixels(whole, columns), 0);
        EXPECT_NE(whole.pixel(20, 10), background.pixel(20, 10));
    }
}

TEST(LayerDrawingTest, LayersDrawnBandByBandMatchWholeLayersInTurn) {
    // A frame's layers finished one band of rows at a time, each band in layer order, must give the
    // bytes of drawing each whole layer over the frame in turn, for every kind of transform.
    const graphics::Frame source = noiseFrame(45, 23, 3);
    graphics::Frame dot = graphics::Frame::allocate(1, 1);
    dot.fill(0xC0402010u);
    const graphics::Frame background = noiseFrame(40, 30, 4);
    const double c = std::cos(0.3), s = std::sin(0.3);
    struct Layer {
        const graphics::Frame& source;
        media::AffineTransform transform;
        float opacity;
        LayerClip clip;
    };
    const Layer layers[] = {
        {source, {1, 0, 0, 1, -3, 2}, 1.0f, {0, 1, 40, 27, 6}},
        {source, {0.71, 0, 0, 0.63, 3.25, 4.5}, 0.8f, {3.5, 4.25, 30, 14, 5}},
        {source, {c, s, -s, c, 12, -4}, 1.0f, {8, 0, 30, 30, 3}},
        {dot, {9, 0, 0, 11, 20.5, 9.5}, 0.5f, {20.5, 9.5, 9, 11, 4}},
    };
    graphics::Frame whole = background.clone(), banded = background.clone();
    std::vector<ClippedLayer> prepared;
    for (const Layer& layer : layers) {
        drawLayer(whole, layer.source, layer.transform, layer.opacity, layer.clip);
        prepared.emplace_back(layer.source, layer.transform, layer.opacity, layer.clip, 40, 30);
    }
    for (int begin = 30 - 7; begin > -7; begin -= 7)
        for (const ClippedLayer& layer : prepared)
            layer.drawRows(banded, begin, begin + 7);
    EXPECT_EQ(differingPixels(whole, banded), 0);
    EXPECT_NE(whole.pixel(20, 10), background.pixel(20, 10));
    // Nothing to draw gives no rows.
    const ClippedLayer clear(source, {1, 0, 0, 1, 0, 0}, 0.0f, {0, 0, 40, 30, 0}, 40, 30);
    EXPECT_GE(clear.firstRow(), clear.endRow());
}

TEST(LayerDrawingTest, LayerDrawnOverAnUnderFrameMatchesCopyingItInFirst) {
    // Whatever the destination held, it must end up as the under frame copied in with the layer drawn
    // over it: opaque samples written straight, translucent ones laid over the under frame's pixels,
    // every row and column outside the layer taken from it.
    graphics::Frame translucent = noiseFrame(45, 23, 6);
    graphics::Frame opaque = noiseFrame(45, 23, 7);
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.row(y)[x] |= 0xFF000000u;
    graphics::Frame dot = graphics::Frame::allocate(1, 1);
    dot.fill(0xC0402010u);
    const graphics::Frame under = noiseFrame(40, 30, 8);
    const double c = std::cos(0.3), s = std::sin(0.3);
    struct Case {
        const char* name;
        const graphics::Frame& source;
        media::AffineTransform transform;
        float opacity;
        LayerClip clip;
    };
    const Case cases[] = {
        {"opaque, scaled, rounded", opaque, {0.83, 0, 0, 0.91, 2.25, 3.5}, 1.0f, {2.25, 3.5, 35, 20, 6}},
        {"translucent, scaled", translucent, {0.83, 0, 0, 0.91, 2.25, 3.5}, 1.0f, {2.25, 3.5, 35, 20, 6}},
        {"opaque, faded", opaque, {1.1, 0, 0, 1.2, -1.5, -2}, 0.6f, {0, 0, 40, 30, 4}},
        {"translated", translucent, {1, 0, 0, 1, -3, 2}, 1.0f, {0, 1, 40, 27, 6}},
        {"turned", opaque, {c, s, -s, c, 12, -4}, 1.0f, {8, 0, 30, 30, 3}},
        {"one pixel stretched", dot, {9, 0, 0, 11, 20.5, 9.5}, 0.5f, {20.5, 9.5, 9, 11, 4}},
        {"off the frame", opaque, {1, 0, 0, 1, 50, 40}, 1.0f, {50, 40, 45, 23, 0}},
        {"invisible", opaque, {1, 0, 0, 1, 0, 0}, 0.0f, {0, 0, 40, 30, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        graphics::Frame expected = under.clone();
        drawLayer(expected, k.source, k.transform, k.opacity, k.clip);
        graphics::Frame drawn = noiseFrame(40, 30, 9);
        drawLayerOver(drawn, under, k.source, k.transform, k.opacity, k.clip);
        EXPECT_EQ(differingPixels(expected, drawn), 0);
    }
}

// One channel of the exact bilinear mix at a sample position in 16.16 fixed point (source pixel
// units, less half a pixel), with the sampler's 8-bit fractions; past the picture its edge columns
// and rows are held, or with `fading` its surroundings are transparent.
double exactMix(const graphics::Frame& source, int64_t u, int64_t v, int channel, bool fading) {
    const auto fraction = [](int64_t fixed, int& whole) {
        whole = static_cast<int>(fixed >> 16);
        const int f = static_cast<int>((fixed >> 8) & 0xFF);
        return (f + (f >> 7)) / 256.0;
    };
    int ix = 0, iy = 0;
    const double fx = fraction(u, ix), fy = fraction(v, iy);
    const auto at = [&](int x, int y) {
        if (fading && (x < 0 || y < 0 || x >= source.width() || y >= source.height()))
            return 0.0;
        x = std::clamp(x, 0, source.width() - 1), y = std::clamp(y, 0, source.height() - 1);
        return static_cast<double>(source.pixel(x, y) >> (8 * channel) & 0xFF);
    };
    return (1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
           fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1));
}

double exactMix(const graphics::Frame& source, double u, double v, int channel) {
    return exactMix(source, std::llround(u * 65536.0), std::llround(v * 65536.0), channel, false);
}

TEST(LayerDrawingTest, ScaledLayersStayWithinACodeOfTheExactMix) {
    // Opaque noise drawn over the whole destination: every pixel is a sample. A width that is no
    // multiple of 4 or 8 takes the wide runs and their tails.
    graphics::Frame source = noiseFrame(240, 80, 5);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.row(y)[x] |= 0xFF000000u;
    struct Case {
        const char* name;
        media::AffineTransform transform;
    };
    const Case cases[] = {
        {"smaller", {0.83, 0, 0, 0.83, -2.3, -1.6}},
        {"larger", {1.7, 0, 0, 1.45, -5.25, -3.5}},
        {"flipped", {-1.3, 0, 0, 1.1, 70, -2}},
        {"much smaller, reading only the columns it needs", {0.3, 0, 0, 0.3, -1.5, -0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphics::Frame destination = graphics::Frame::allocate(61, 20);
        destination.fill(kBlack);
        drawLayer(destination, source, c.transform, 1.0f, LayerClip{0, 0, 61, 20, 0});
        const media::AffineTransform& t = c.transform;
        double worst = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 61; ++x) {
                const double u = (x + 0.5 - t.tx) / t.a - 0.5, v = (y + 0.5 - t.ty) / t.d - 0.5;
                for (int channel = 0; channel < 4; ++channel) {
                    const double got = destination.pixel(x, y) >> (8 * channel) & 0xFF;
                    worst = std::max(worst, std::abs(got - exactMix(source, u, v, channel)));
                }
            }
        }
        // Truncated once per pass: within a code and the sliver the first pass's last bit loses.
        EXPECT_LE(worst, 1.01);
    }

    // A picture whose rows fill their stride, sampled up to its last column and row, grown and
    // shrunk: the last pixel is its own, and nothing past the rows is read.
    graphics::Frame narrow = noiseFrame(16, 4, 6);
    ASSERT_EQ(narrow.stride(), 64);
    for (const media::AffineTransform& t : {media::AffineTransform{2, 0, 0, 2, 0, 0}, {0.25, 0, 0, 0.25, -0.4, -0.4}}) {
        graphics::Frame destination = graphics::Frame::allocate(32, 8);
        destination.clear();
        drawLayer(destination, narrow, t, 1.0f, LayerClip{0, 0, 32, 8, 0});
        if (t.a == 2) {
            EXPECT_EQ(destination.pixel(31, 7), narrow.pixel(15, 3));
        }
    }
}

TEST(LayerDrawingTest, UnclippedUprightLayersFadeAtTheirEdgesWithinACodeOfTheExactMix) {
    // Drawn over a transparent destination every pixel is the sample itself: inside the picture the
    // four-pixel mix, on its rim (one pixel beyond its footprint) the mix with the transparent
    // pixels around it, past that nothing.
    const graphics::Frame noise = noiseFrame(240, 80, 7);
    graphics::Frame tiny = noiseFrame(2, 2, 8);
    struct Case {
        const char* name;
        const graphics::Frame& source;
        media::AffineTransform transform;
    };
    const Case cases[] = {
        {"shrunk inside the frame, reading only the columns it needs", noise, {0.3, 0, 0, 0.3, 3.25, 2.5}},
        {"shrunk to most of its width", noise, {0.8, 0, 0, 0.3, -60.4, 1.75}},
        {"grown past the frame's left and top", noise, {1.7, 0, 0, 1.45, -5.25, -3.5}},
        {"flipped", noise, {-0.7, 0, 0, 0.6, 150.5, 3}},
        {"two by two, grown", tiny, {13.3, 0, 0, 9.6, 7.5, 4.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphics::Frame destination = graphics::Frame::allocate(91, 33);
        destination.clear();
        drawLayer(destination, c.source, c.transform, 1.0f);
        const media::AffineTransform& t = c.transform;
        // Positions step along the row from its first pixel centre, as the drawing steps them.
        const int64_t du = std::llround(65536.0 / t.a);
        const int64_t u0 = std::llround(((0.5 - t.tx) / t.a - 0.5) * 65536.0);
        double worst = 0;
        int drawn = 0, premultiplied = 0;
        const auto rim = [](double at, double scale, int size, int i) {
            const double low = std::min(at, at + scale * size), high = std::max(at, at + scale * size);
            return i >= std::floor(low) - 1 && i < std::ceil(high) + 1;
        };
        for (int y = 0; y < destination.height(); ++y) {
            const int64_t v = std::llround(((y + 0.5 - t.ty) / t.d - 0.5) * 65536.0);
            for (int x = 0; x < destination.width(); ++x) {
                const uint32_t got = destination.pixel(x, y);
                drawn += got != 0;
                const bool inside = rim(t.tx, t.a, c.source.width(), x) && rim(t.ty, t.d, c.source.height(), y);
                for (int channel = 0; channel < 4; ++channel) {
                    const double mixed = inside ? exactMix(c.source, u0 + du * x, v, channel, true) : 0.0;
                    worst = std::max(worst, std::abs((got >> (8 * channel) & 0xFF) - mixed));
                    premultiplied += channel < 3 && (got >> (8 * channel) & 0xFF) > got >> 24;
                }
            }
        }
        EXPECT_LE(worst, 1.01);
        EXPECT_EQ(premultiplied, 0);
        EXPECT_GT(drawn, 200);
    }
}

TEST(ImageGeneratorTest, FramesOfAFile) {
    auto generator =
        ImageGenerator::forFile(glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string());
    ASSERT_TRUE(generator.ok()) << generator.error().message;
    auto frame = (*generator)->imageAt(sec(0.5));
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(glimra::testing::frameIndexOf(*frame), 15);
    auto small = (*generator)->imageAt(sec(0.2), {40, 40});
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->width(), 40);
    EXPECT_EQ(small->height(), 30);

    auto rotated =
        ImageGenerator::forFile(glimra::testing::standardClip(glimra::testing::StandardClip::Rotated).string());
    ASSERT_TRUE(rotated.ok());
    auto upright = (*rotated)->imageAt(sec(0.1));
    ASSERT_TRUE(upright.ok());
    EXPECT_EQ(upright->width(), 120);
    EXPECT_EQ(upright->height(), 160);

    EXPECT_FALSE(ImageGenerator::forFile((glimra::testing::throwawayRoot() / "none.mov").string()).ok());
}

}  // namespace
}  // namespace glimra::composition
