/*
 * Checks the compositor on small solid frames, where a few pixels or log lines tell which path a
 * request took. A request with a multi-track instruction is drawn from its layers and background;
 * one without is answered with the source frame of its first required track, or an error if there
 * is none. Diagnostic output is captured through the process-wide log writer and switched on by an
 * environment variable, so a test that reads it must set up the capture before it makes the
 * compositor. The last tests go through a whole video composition, up to a real export that is
 * decoded again.
 */
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Glimra/render/compositor_error.h"
#include "Glimra/render/video_compositor.h"
#include "platform/composition/export_session.h"
#include "platform/composition/image_generator.h"
#include "platform/foundation/log.h"
#include "tests/render/compositor_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::render {
namespace {

using namespace testpixels;
using Layer = GlimraMultiTrackInstruction::TrackLayer;

model::VideoBackground solidBackground(const char* colour) {
    model::VideoBackground background;
    background.style = model::VideoBackground::BackgroundStyle::solid;
    background.primaryColor = colour;
    return background;
}

// Collects the diagnostic lines written while it lives.
class LogCapture {
public:
    // The writer holds a pointer to this object, so the capture must stay where it was made. The
    // writer it replaces is kept for the destructor to put back.
    LogCapture() {
        previous_ = setLogWriter([this](LogStream, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // Puts back the writer found at construction, so captures that overlap must end in the reverse
    // order of their making.
    ~LogCapture() { setLogWriter(std::move(previous_)); }
    int count(std::string_view prefix) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        // Searching backwards from position 0 can match only at the start of the line, so this
        // tests for a prefix. A short prefix therefore also counts the lines that longer ones
        // match.
        for (const std::string& line : lines_)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> lines() const {
        // The lines are copied under the lock, so the caller can read the result while other
        // threads go on logging.
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    LogWriter previous_;
    // Guards lines_, which render threads append to while a test may be counting. It is mutable
    // because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A compositor made with the diagnostics variable set to `value` (unset for null).
std::unique_ptr<GlimraVideoCompositor> compositorWithLogs(const char* value) {
    // The variable is present only while the constructor runs, so the compositor has to read it
    // there and remember the answer. The environment belongs to the whole process: call this
    // before starting threads.
    if (value)
        ::setenv("GLIMRA_COMPOSITOR_LOGS", value, 1);
    else
        ::unsetenv("GLIMRA_COMPOSITOR_LOGS");
    auto compositor = std::make_unique<GlimraVideoCompositor>();
    ::unsetenv("GLIMRA_COMPOSITOR_LOGS");
    return compositor;
}

// Passes the instruction inside the request and null as the multi-track one, which sends the
// compositor down its pass-through path. Tracks 5 and 6 both have frames at first, and the order
// of requiredTrackIds decides which is returned.
TEST(VideoCompositorTest, OtherInstructionsPassTheFirstSourceThrough) {
    GlimraVideoCompositor compositor;
    composition::VideoInstruction plain{{at(0), at(1)}};
    plain.requiredTrackIds = {5, 6};
    const graphics::Frame five = solid(4, 4, kRed);
    composition::CompositorRequest request{&plain, at(0.5), {4, 4}, {{5, five}, {6, solid(4, 4, kBlue)}}};
    Result<graphics::Frame> frame = compositor.startVideoCompositionRequest(request, nullptr);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->pixels(), five.pixels());  // the very frame, unchanged
    request.sourceFrames.erase(5);              // the first track has no frame
    // Track 6 still has its blue frame here, so the failure shows that a later track does not
    // stand in for the first. A null instruction names no track at all and ends in the same error.
    for (composition::VideoInstruction* instruction : {&plain, static_cast<composition::VideoInstruction*>(nullptr)}) {
        request.instruction = instruction;
        const Result<graphics::Frame> failed = compositor.startVideoCompositionRequest(request, nullptr);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().message, "No source frame");
        EXPECT_EQ(failed.error().code.value(), -1);
        EXPECT_STREQ(failed.error().code.category().name(), "GlimraCompositor");
    }
    compositor.cancelAllPendingVideoCompositionRequests();
}

// Any value but "1" leaves the lines off, "true" included. The capture is made before the
// compositor, so a line written by the constructor would be caught as well.
TEST(VideoCompositorTest, DiagnosticsOnlyWithTheVariableSetToOne) {
    GlimraMultiTrackInstruction instruction({at(0), at(10)}, {layer(1, {{0, 0}, {8, 8}})}, {8, 8});
    const composition::CompositorRequest request{nullptr, at(1), {8, 8}, {{1, solid(8, 8, kRed)}}};
    // The cast gives the null the same type as the strings, without which the braced list would
    // have no single element type.
    for (const char* value : {static_cast<const char*>(nullptr), "true", "0"}) {
        SCOPED_TRACE(value ? value : "unset");
        LogCapture capture;
        auto compositor = compositorWithLogs(value);
        EXPECT_FALSE(compositor->verboseCompositorLogsEnabled());
        // Five frames are rendered to go past the limit of three: the counter must stop at 3 and
        // not reach 5, even with the lines switched off.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(compositor->startVideoCompositionRequest(request, &instruction).ok());
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(compositor->exportLogCount(), 3);  // counted all the same
    }
}

// Eight threads share one compositor and make 200 requests between them, yet the counts of lines
// are exact. A limit checked and raised in separate, unguarded steps could let extra blocks
// through here.
TEST(VideoCompositorTest, DiagnosticLinesAreBoundedAcrossThreads) {
    LogCapture capture;
    auto compositor = compositorWithLogs("1");
    GlimraMultiTrackInstruction instruction({at(0), at(10)},
                                            {layer(1, {{0, 0}, {16, 16}}), layer(2, {{8, 8}, {4, 4}}, 2)}, {16, 16});
    // These target layers make the instruction a transition: two layers going over to one.
    // Progress follows the time range, so the request at 2.5 s in 0 to 10 s is at 0.25.
    instruction.transitionToLayers = std::vector<Layer>{layer(1, {{0, 0}, {8, 16}})};
    instruction.background = solidBackground("#123456");
    // Only track 1 has a frame. The layer of track 2 is still logged, with hasSource=false, and
    // the request succeeds without it.
    const composition::CompositorRequest request{nullptr, at(2.5), {16, 16}, {{1, solid(4, 4, kRed)}}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                EXPECT_TRUE(compositor->startVideoCompositionRequest(request, &instruction).ok());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(capture.count("🎨 GlimraVideoCompositor INIT (new instance created)"), 1);
    // Nothing has called renderContextChanged directly yet, so this line comes from the requests
    // themselves: 200 of them at one size report the context once.
    EXPECT_EQ(capture.count("🎨 GlimraVideoCompositor renderContextChanged: size=(16.0, 16.0)"), 1);
    EXPECT_EQ(capture.count("🎨🟢 COMPOSITOR frame #"), 3);
    // Frame blocks stop at three and each lists the two layers, which makes 6. Transition blocks
    // have a limit of their own, five, each with two effective layers, which makes 10.
    EXPECT_EQ(capture.count("🎨🟢   layer["), 6);
    EXPECT_EQ(capture.count("🎨🔄 TRANSITION frame #"), 5);
    EXPECT_EQ(capture.count("🎨🔄   effective["), 10);
    EXPECT_EQ(capture.count("🎨🔄   from: [(0.0, 0.0, 16.0, 16.0), (8.0, 8.0, 4.0, 4.0)]"), 5);
    EXPECT_EQ(capture.count("🎨🔄   to:   [(0.0, 0.0, 8.0, 16.0)]"), 5);
    EXPECT_EQ(capture.count("🎨🟢 COMPOSITOR frame #1: time=2.5s, layers=2, hasTransition=true, bg=Solid Color, "
                            "renderSize=(16.0, 16.0)"),
              1);
    EXPECT_EQ(
        capture.count("🎨🟢   layer[1]: trackID=2, rect=(8.0, 8.0, 4.0, 4.0), cornerRadius=2.0, filter=false, "
                      "hasSource=false"),
        3);
    EXPECT_EQ(capture.count("🎨🔄 TRANSITION frame #1: time=2.500s, progress=0.250, timeRange=0.000\u201310.000"), 1);

    // A new render context: three more frame blocks.
    compositor->renderContextChanged({16, 16});
    // Ten requests are enough to use up both limits again. The capture still holds the earlier
    // lines, so the totals double: 3 + 3 frame blocks and 5 + 5 transition blocks.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(compositor->startVideoCompositionRequest(request, &instruction).ok());
    EXPECT_EQ(capture.count("🎨🟢 COMPOSITOR frame #"), 6);
    EXPECT_EQ(capture.count("🎨🔄 TRANSITION frame #"), 10);

    // The pass-through path counts against the same limit.
    compositor->renderContextChanged({16, 16});
    composition::VideoInstruction plain{{at(0), at(1)}};
    plain.requiredTrackIds = {1, 3};
    const composition::CompositorRequest other{&plain, at(0.5), {16, 16}, {{1, solid(4, 4, kRed)}}};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(compositor->startVideoCompositionRequest(other, nullptr).ok());
    // Four requests leave three lines. The IDs listed are those the instruction requires, so 3
    // appears although the request has no frame for it.
    EXPECT_EQ(capture.count("🎨 COMPOSITOR FALLBACK: instruction type=VideoInstruction, sourceTrackIDs=[1, 3]"), 3);
}

// Both instructions share one compositor, and a request carries only a pointer to the
// composition's own entry. The composition must lead from that entry back to the right layers and
// background.
TEST(VideoCompositorTest, CompositionHandsEachRequestItsOwnInstruction) {
    GlimraMultiTrackInstruction first({at(0), at(1)}, {layer(1, {{0, 0}, {8, 8}})}, {8, 8});
    first.background = solidBackground("#FF0000");
    GlimraMultiTrackInstruction second({at(1), at(1)}, {layer(2, {{0, 0}, {8, 8}})}, {8, 8});
    second.background = solidBackground("#0000FF");
    composition::VideoComposition video =
        makeVideoComposition({first, second}, {8, 8}, {1, 30}, std::make_shared<GlimraVideoCompositor>());
    ASSERT_EQ(video.instructions.size(), 2u);
    EXPECT_EQ(video.instructions[1].timeRange, second.timeRange);
    EXPECT_EQ(video.instructions[1].requiredTrackIds, std::vector<composition::TrackId>{2});
    EXPECT_TRUE(video.customCompositor.supportsConcurrentRendering);
    // The requests bring no source frames, so the background alone is drawn and its colour tells
    // which instruction was used: red at 0.5 s, blue at 1.5 s.
    for (int i = 0; i < 2; ++i) {
        const composition::CompositorRequest request{&video.instructions[i], at(i + 0.5), {8, 8}, {}};
        Result<graphics::Frame> frame = video.customCompositor.render(request);
        ASSERT_TRUE(frame.ok());
        EXPECT_EQ(frame->pixel(4, 4), i == 0 ? kRed : kBlue);
    }
    // An instruction the composition gained later takes the pass-through.
    composition::VideoInstruction added{{at(2), at(1)}};
    added.requiredTrackIds = {7};
    const graphics::Frame seven = solid(8, 8, kGreen);
    Result<graphics::Frame> passed = video.customCompositor.render({&added, at(2.5), {8, 8}, {{7, seven}}});
    ASSERT_TRUE(passed.ok());
    EXPECT_EQ(passed->pixels(), seven.pixels());
}

// Two generated tracks exported through the compositor: the bars full size on the left over a
// solid background, and the same bars as a rounded picture in picture at the bottom right.
TEST(VideoCompositorTest, ExportsTwoTracksThroughTheCompositor) {
    const std::filesystem::path folder = glimra::testing::makeTempFolder("compositor-export");
    const std::string clip = glimra::testing::standardClip(glimra::testing::StandardClip::VideoOnly).string();
    auto c = std::make_shared<composition::Composition>();
    const composition::TrackId main = *c->addTrack(composition::MediaType::Video);
    const composition::TrackId pip = *c->addTrack(composition::MediaType::Video);
    const MediaTimeRange second{at(0), at(1)};
    ASSERT_TRUE(c->insertTimeRange(main, clip, -1, second, at(0)).ok());
    ASSERT_TRUE(c->insertTimeRange(pip, clip, -1, second, at(0)).ok());

    // The picture in picture is listed first and the two rectangles overlap from (200, 150) to
    // (240, 180). Row 170, sampled below, crosses that overlap and must show the front layer's
    // bars.
    GlimraMultiTrackInstruction instruction(
        second, {layer(pip, {{200, 150}, {100, 75}}, 12), layer(main, {{0, 0}, {240, 180}})}, {320, 240});
    instruction.background = solidBackground("#202080");
    // The picture in picture spans y 150 to 225, so the samples at y 143 and 232 lie 7 px outside
    // it. At x 280 they are past the main picture's right edge at 240, over the background.
    instruction.panelShadow = true;
    auto video = std::make_shared<composition::VideoComposition>(
        makeVideoComposition({instruction}, {320, 240}, {1, 30}, std::make_shared<GlimraVideoCompositor>()));

    composition::ExportSession session(c);
    session.setVideoComposition(video);
    const std::string output = (folder / "two-tracks.mp4").string();
    session.setOutputPath(output);
    // Blocks until the export has ended, so the status can be checked and the file opened straight
    // after.
    session.exportSynchronously();
    ASSERT_EQ(session.status(), composition::ExportStatus::Completed)
        << (session.error() ? session.error()->detail : std::string());

    auto generator = composition::ImageGenerator::forFile(output);
    ASSERT_TRUE(generator.ok());
    Result<graphics::Frame> frame = (*generator)->imageAt(at(0.5));
    ASSERT_TRUE(frame.ok());
    constexpr int kCodec = 24;  // what the encoder's 4:2:0 round trip may change
    for (int bar = 0; bar < glimra::testing::kBarCount; ++bar) {
        SCOPED_TRACE(bar);
        const uint32_t expected = glimra::testing::barColour(bar);
        // Bar centres are worked out for the width each picture is drawn at, 240 here and 100 for
        // the inset, which is why the inset's are then moved right by 200.
        EXPECT_LE(distance(frame->pixel(glimra::testing::barCentreX(bar, 240), 30), expected), kCodec);
        EXPECT_LE(distance(frame->pixel(200 + glimra::testing::barCentreX(bar, 100), 170), expected), kCodec);
    }
    EXPECT_LE(distance(frame->pixel(300, 20), 0xFF202080u), kCodec);  // background beside the main picture
    // The shadow falls down: 7 px below the picture is darker than 7 px above it.
    EXPECT_LT(blueOf(frame->pixel(280, 232)), blueOf(frame->pixel(280, 143)) - 16);
}

}  // namespace
}  // namespace glimra::render
