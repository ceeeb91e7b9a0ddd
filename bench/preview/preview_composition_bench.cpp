// Building the preview compositions of a long project, the overlay's playhead tick, and playing the
// side-by-side composition of two 1080p30 clips through the renderer at 1280 x 720.
//
// The clips come from GLIMRA_BENCH_CLIPS (camera.mp4 and screen.mp4, as
// run_composition_comparison.sh makes them); without it two 4 s clips are written once into the
// temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/preview/layout_video_composition.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/preview/panel_compositions.h"
#include "Glimra/preview/panel_layout_tracker.h"
#include "Glimra/preview/pip_preview_composition.h"
#include "bench/support/render_all_frames.h"
#include "platform/composition/video_renderer.h"
#include "platform/foundation/log.h"
#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace glimra;
using preview::PreviewBuildInput;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// The project clip built below lasts this long, while the spacing of the transitions, keyframes
// and segments, and the 3600 s track length in BM_Build, are written out separately. Changing the
// hour means changing those too.
constexpr double kHour = 3600;

// The editor's answers worked out from the project as the editor does: the share between sorted
// keyframes, the layout reached by the transitions ended at a time.
class ProjectQueries : public preview::PreviewEditorQueries {
public:
    // Keeps a reference, not a copy: the project must outlive this object, and later edits to it
    // show up in the answers.
    explicit ProjectQueries(const model::TimelineProject& project) : project_(project) {}
    model::LayoutState effectiveLayoutState(double time) const override {
        model::LayoutState state{Mode::sideBySide, 0.5, Order::cameraOnTop, false};
        for (const auto& t : project_.layoutTransitions) {
            // Stopping at the first unfinished transition relies on the list being in time order.
            // A transition counts from the moment it ends: with longProject's first one, from 5 s
            // to 6 s, 5.5 s still gives the starting side-by-side layout and 6 s gives the
            // vertical one.
            if (t.time + t.duration > time)
                break;
            state = t.toLayout;
        }
        return state;
    }
    double sideBySideRatio(double time) const override {
        const auto& keys = project_.sideBySideRatioKeyframes;
        if (keys.empty())
            return project_.layout.sideBySideRatio;
        // Finds the first keyframe at or after the time by binary search, so the keyframes must be
        // sorted by time.
        const auto next =
            std::lower_bound(keys.begin(), keys.end(), time, [](const auto& k, double t) { return k.time < t; });
        // Up to and including the first keyframe its share holds. This also keeps std::prev below
        // from stepping before the start.
        if (next == keys.begin())
            return keys.front().ratio;
        // Past the last keyframe its share holds, and the end iterator is never dereferenced.
        if (next == keys.end())
            return keys.back().ratio;
        // Linear between the neighbours: with 0.3 at 0 s and 0.7 at 3.6 s, 0.9 s gives 0.3 + 0.4 *
        // 0.9 / 3.6 = 0.4. The floor on the divisor matters only for keyframes less than 0.1 ms
        // apart.
        const auto& a = *std::prev(next);
        const auto& b = *next;
        return a.ratio + (b.ratio - a.ratio) * (time - a.time) / std::max(b.time - a.time, 0.0001);
    }
    std::vector<model::EffectSegment> effectiveEffectSegments() const override { return project_.effectSegments; }
    model::Size previewBaseRenderSize() const override { return {1280, 720}; }
    model::Size previewRenderSize() const override { return {1280, 720}; }

private:
    const model::TimelineProject& project_;
};

// 60 minutes with 300 layout transitions, 1,000 share keyframes and 500 picture-in-picture segments.
model::TimelineProject longProject() {
    model::TimelineProject project = model::TimelineProject::makeNew("Bench");
    model::TimelineTrack track;
    model::TimelineClip clip;
    clip.endTime = kHour;
    clip.sourceDuration = kHour;
    track.clips = {clip};
    project.tracks = {track};
    project.layout.arrangement = model::Arrangement::sideBySide;
    const model::LayoutState states[] = {{Mode::sideBySide, 0.5, Order::cameraOnTop, false},
                                         {Mode::vertical, 0.6, Order::screenOnTop, false},
                                         {Mode::fullscreen, 0.5, Order::cameraOnTop, true}};
    // Starts run from 5 s to 3593 s, so the last transition ends at 3594 s, inside the hour. Each
    // starts from the layout the one before it reached, and the first from the side-by-side state
    // that effectiveLayoutState begins with.
    for (int i = 0; i < 300; ++i) {
        model::LayoutTransitionSegment t;
        t.time = 5 + i * 12.0;
        t.duration = 1;
        t.fromLayout = states[i % 3];
        t.toLayout = states[(i + 1) % 3];
        project.layoutTransitions.push_back(t);
    }
    project.sideBySideRatioAutomationEnabled = true;
    // A keyframe every 3.6 s, alternating 0.3 and 0.7, so the share is moving at any time up to
    // the last one at 3596.4 s.
    for (int i = 0; i < 1000; ++i)
        project.sideBySideRatioKeyframes.push_back({Uuid::random(), i * 3.6, 0.3 + 0.4 * (i % 2)});
    // Segments of 3 s with 4.2 s between them, in time order and without overlap; the last ends at
    // 3595.8 s.
    for (int i = 0; i < 500; ++i) {
        model::PiPSegment s;
        s.startTime = i * 7.2;
        s.endTime = s.startTime + 3;
        project.pipSegments.push_back(s);
    }
    return project;
}

composition::Composition twoTracks(const std::string& camera, const std::string& screen, MediaTime length) {
    composition::Composition c;
    // Both clips start at zero and run for the same length, so they overlap throughout. The size
    // is stated here rather than read from the files, so supplied clips should be 1920 x 1080 as
    // well.
    for (const std::string& path : {camera, screen}) {
        const auto id = c.addTrack(composition::MediaType::Video);
        c.track(*id)->naturalSize = {1920, 1080};
        (void)c.insertTimeRange(*id, path, -1, {MediaTime::zero(), length}, MediaTime::zero());
    }
    return c;
}

// The per-segment lines of the multi-segment build are not part of what is measured.
struct QuietLog {
    // Swaps in a writer that drops every line and keeps the one it replaced, which the destructor
    // puts back. Nested instances must therefore end in reverse order, as scopes make them do.
    QuietLog() {
        previous = setLogWriter([](LogStream, std::string_view) {});
    }
    ~QuietLog() { setLogWriter(std::move(previous)); }
    LogWriter previous;
};

void BM_Build(benchmark::State& state) {
    QuietLog quiet;
    model::TimelineProject project = longProject();
    const ProjectQueries queries(project);
    const composition::Composition c = twoTracks("/bench/camera.mp4", "/bench/screen.mp4", MediaTime{3600, 1});
    const int which = static_cast<int>(state.range(0));
    // Only the second variant turns the overlay on, and it does so before the input is put
    // together.
    if (which == 1)
        project.pipOverlayEnabled = true;
    const PreviewBuildInput input{c, project, 1800, queries};
    for (auto _ : state) {
        // Made anew in each pass, so destroying the previous result is part of the measured time.
        preview::PreviewVideoBuild build;
        switch (which) {
            case 0:
                build = preview::buildMultiSegmentPreview(input);
                break;
            case 1:
                build = preview::buildLayoutVideoComposition(input);  // replaced by the 500 segments
                break;
            case 2:
                build = preview::buildSideBySideComposition(input);
                break;
        }
        benchmark::DoNotOptimize(build);
    }
    // Indexed by the same number as the switch, so a new variant needs its case, its name here and
    // its Arg below.
    static const char* const kNames[] = {"multi-segment", "layout with picture in picture", "side by side"};
    state.SetLabel(kNames[which]);
}
BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PlaybackTickWithLiveShare(benchmark::State& state) {
    model::TimelineProject project = longProject();
    const ProjectQueries queries(project);
    dispatch::Published<std::optional<model::PanelLayout>> panelLayout;
    dispatch::Published<double> currentTime{0.0};
    // The tracker is given the published values, the project and the queries declared above it;
    // being declared last, it is destroyed before them.
    preview::PanelLayoutTracker tracker(
        {panelLayout, currentTime, [&]() -> const model::TimelineProject& { return project; }, queries});
    tracker.previewSizes = {{1280, 720}, {1920, 1080}, {1920, 1080}};
    double t = 0.5;
    for (auto _ : state) {
        tracker.handlePlaybackTick(t);
        // Between keyframes the share changes by 0.4 over 3.6 s, about 0.011 per tick, so
        // successive ticks do not see the same value.
        t += 0.1;
        if (t > 10)
            t = 0.5;  // inside the first side-by-side stretch, the share moving
    }
}
BENCHMARK(BM_PlaybackTickWithLiveShare)->Unit(benchmark::kMicrosecond);

// ---- Rendering.

void writeClip(const fs::path& path, uint32_t tint) {
    media::AssetWriterSettings settings;
    settings.path = path.string();
    media::VideoEncoderSettings video;
    video.size = {1920, 1080};
    video.preset = "ultrafast";
    settings.video = video;
    settings.sessionStart = MediaTime::zero();
    // Without a writer no file is made; BM_RenderSideBySide then fails to probe the clip and skips
    // with an error.
    auto writer = media::AssetWriter::create(settings);
    if (!writer)
        return;
    // 120 frames at 30 per second make 4 s.
    for (int i = 0; i < 120; ++i) {
        graphics::Frame frame = graphics::Frame::allocate(1920, 1080);
        for (int y = 0; y < 1080; ++y) {
            uint32_t* row = frame.row(y);
            // Opaque pixels: the tint fills bits 16 to 23, a ramp along x bits 8 to 15 and a ramp
            // along y the lowest byte. The ramps shift by 8 and 4 per frame and wrap at 256, so in
            // frame 10 column 200 has (200 + 80) & 0xFF = 24.
            for (int x = 0; x < 1920; ++x)
                row[x] = 0xFF000000u | tint | (((x + i * 8) & 0xFF) << 8) | ((y + i * 4) & 0xFF);
        }
        // The writer must report that it is ready before each frame is appended, so this polls
        // every millisecond.
        while (!(*writer)->isReadyForMoreData())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*writer)->appendVideo(frame, MediaTime{i, 30});
    }
    (void)(*writer)->finish();
}

fs::path clipFolder() {
    // A folder given this way is used as it is; nothing is created or checked in it.
    if (const char* given = std::getenv("GLIMRA_BENCH_CLIPS"))
        return given;
    const fs::path folder = fs::temp_directory_path() / "glimra_bench_preview_composition";
    fs::create_directories(folder);
    // Only the file's existence is tested, so after a change to writeClip the old clips must be
    // deleted to be made again.
    if (!fs::exists(folder / "camera.mp4"))
        writeClip(folder / "camera.mp4", 0x00400000);
    if (!fs::exists(folder / "screen.mp4"))
        writeClip(folder / "screen.mp4", 0x00C00000);
    return folder;
}

// Every frame of the clips' overlap in order, decoding included; counters: ms per frame and frames
// per second.
void BM_RenderSideBySide(benchmark::State& state) {
    const fs::path folder = clipFolder();
    const std::string camera = (folder / "camera.mp4").string(), screen = (folder / "screen.mp4").string();
    const auto cameraInfo = media::probeAsset(camera);
    const auto screenInfo = media::probeAsset(screen);
    if (!cameraInfo || !screenInfo) {
        state.SkipWithError("no clips");
        return;
    }
    // The shorter length, so that neither track runs out before the last frame.
    const MediaTime length = minTime(cameraInfo.value().duration, screenInfo.value().duration);
    auto c = std::make_shared<composition::Composition>(twoTracks(camera, screen, length));
    model::TimelineProject project = model::TimelineProject::makeNew("Bench");
    model::TimelineClip clip;
    clip.endTime = length.seconds();
    clip.sourceDuration = clip.endTime;
    project.tracks = {model::TimelineTrack{}};
    project.tracks[0].clips = {clip};
    project.layout.stackOrder = Order::cameraOnTop;
    // With no transitions or keyframes in this project, the queries answer one fixed layout and
    // the project's own share at every time.
    const ProjectQueries queries(project);
    auto video = std::make_shared<composition::VideoComposition>(
        preview::buildSideBySideComposition({*c, project, 0, queries}).videoComposition);
    // The frame count is cut to a whole number: 4 s gives 120 frames, 3.99 s gives 119.
    glimra::bench::renderAllFrames(state, c, video, static_cast<int>(length.seconds() * 30));
}
BENCHMARK(BM_RenderSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Stands outside the unnamed namespace because it defines the program's main, which runs the
// benchmarks registered above.
BENCHMARK_MAIN();
