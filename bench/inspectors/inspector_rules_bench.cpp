// The cost of the side panels' edits on a busy project: one intensity slider step (the write, the
// fingerprint and the queued rebuild) on 1,000 effect segments; one zoom slider step of the
// auto-zoom inspector, which regenerates the keyframes from 5,000 cursor events; and the import of a
// 3840 x 2160 PNG fitted to a 1920 x 1080 canvas. Targets: under 1 ms, 5 ms and 0.5 s on one core.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/core/auto_zoom_rules.h"
#include "Glimra/inspectors/core/background_rules.h"
#include "Glimra/inspectors/core/filter_layers.h"
#include "Glimra/model/background_library.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/file_system.h"
#include "platform/graphics/png.h"

namespace glimra::inspectors {
namespace {

namespace fs = std::filesystem;

// Counts the requests and does nothing else.
class CountingPreview final : public editor::PreviewController {
public:
    // Calls done at once, on the caller's stack, because there is no real rebuild to wait for. The
    // measured time thus holds the cost of asking for a preview but not of building one.
    void schedulePreviewRebuild(editor::PreviewRebuildReason, std::function<void()> done) override {
        ++requests;
        if (done)
            done();
    }
    void applyAudioOutputDevice(std::optional<std::string>) override {}
    void tearDownPreviewPlayer() override {}
    int requests = 0;
};

// A camera track of 400 ten-second clips, 1,000 filter and effect segments and 5,000 cursor events.
model::TimelineProject busyProject() {
    model::TimelineProject project = model::TimelineProject::makeNew("Busy");
    model::TimelineTrack camera{.type = model::TrackType::primary};
    for (int i = 0; i < 400; ++i) {
        model::TimelineClip clip;
        clip.sourceURL = model::Url::fileUrl("/media/clip-" + std::to_string(i) + ".mov");
        // Clips lie end to end, so 400 of them cover 0 to 4,000 s.
        clip.startTime = i * 10.0;
        clip.endTime = clip.startTime + 10;
        clip.sourceDuration = 10;
        camera.clips.push_back(clip);
    }
    project.tracks = {camera};
    for (int i = 0; i < 1000; ++i) {
        model::EffectSegment segment;
        // The types cycle through the values 0 to 13, and only segments of the filter type get a
        // filter id.
        segment.effectType = static_cast<model::EffectType>(i % 14);
        if (segment.effectType == model::EffectType::filter)
            segment.filterId = "cinema_01_master";
        // Each segment lasts 3 s but the next starts after 2 s, so neighbours overlap by 1 s:
        // segment 1 covers 2 to 5 s and segment 2 covers 4 to 7 s.
        segment.startTime = i * 2.0;
        segment.endTime = segment.startTime + 3;
        segment.layerOrder = i % 5;
        project.effectSegments.push_back(segment);
    }
    for (int i = 0; i < 5000; ++i) {
        // Events come in bursts of five, 0.1 s apart, with a new burst every 4 s: event 7 falls at
        // 1 * 4.0 + 2 * 0.1 = 4.2 s. The last one falls at 3,996.4 s, still within the camera
        // track. Every third event is a click and the others are key presses.
        project.cursorEvents.push_back(
            {(i / 5) * 4.0 + (i % 5) * 0.1,
             {double(i % 17) / 17, double(i % 11) / 11},
             i % 3 ? model::CursorEvent::EventType::keypress : model::CursorEvent::EventType::click});
    }
    project.autoZoomEnabled = true;
    return project;
}

// A complete editor on the busy project, with a manual dispatcher so that queued work runs inside
// the timed loop when the benchmark drains it. The random folder name keeps runs from sharing
// files.
struct Setup {
    Setup()
        : folder(fs::temp_directory_path() / ("glimra-inspectors-bench-" + Uuid::random().string())),
          store(dispatcher, model::ProjectFolders(folder)),
          editor(dispatcher, busyProject(), editor::TimelineEditorOptions{&notifications, {}, &store}) {
        auto fake = std::make_unique<CountingPreview>();
        // The plain pointer is taken before the move, which leaves fake empty. The editor receives
        // the ownership, so this pointer must not be deleted or used after the editor is gone.
        preview = fake.get();
        editor.setPreviewController(std::move(fake));
    }

    // Declaration order matters: members are initialised from top to bottom, and the store needs
    // the dispatcher and the folder, while the editor needs the dispatcher, the notifications and
    // the store. Destruction runs the other way, so the editor goes before what it was given.
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    fs::path folder;
    model::ProjectManager store;
    editor::TimelineEditor editor;
    CountingPreview* preview = nullptr;
};

void BM_FilterIntensityStep(benchmark::State& state) {
    Setup setup;
    const Uuid layer = setup.editor.currentProject().effectSegments[0].id;
    setup.editor.beginEffectLiveEdit(layer);
    float value = 0;
    for (auto _ : state) {
        // The value climbs by 0.01 and returns to 0 once it has passed 1.5, so every step writes a
        // value different from the one before.
        value = value > 1.5f ? 0 : value + 0.01f;
        setFilterLayerIntensity(setup.editor, layer, value);
        benchmark::DoNotOptimize(editor::projectFingerprint(setup.editor.currentProject()));
        setup.dispatcher.drainMain();  // the queued rebuild request reaches the preview
    }
    // The total shows whether the steps really led to rebuild requests.
    state.counters["requests"] = setup.preview->requests;
}
BENCHMARK(BM_FilterIntensityStep)->Unit(benchmark::kMicrosecond);

void BM_AutoZoomSliderStep(benchmark::State& state) {
    Setup setup;
    double scale = 1.1;
    for (auto _ : state) {
        // Sweeps from 1.1 to about 2.9 in steps of 0.01 and starts again, so no two steps in a row
        // ask for the same scale.
        scale = scale > 2.9 ? 1.1 : scale + 0.01;
        clickZoomScaleChanged(setup.editor, scale);
        setup.dispatcher.drainMain();
    }
    // Read after the loop, so it is the count left by the last scale tried.
    state.counters["keyframes"] = double(setup.editor.currentProject().zoomKeyframes.size());
}
BENCHMARK(BM_AutoZoomSliderStep)->Unit(benchmark::kMillisecond);

void BM_ImportUltraHDBackground(benchmark::State& state) {
    Setup setup;
    graphics::Frame frame = graphics::Frame::allocate(3840, 2160);
    // Opaque pixels with one channel growing along x and another along y. Integer division keeps
    // each within a byte: x = 1920 gives 127 and x = 3839 gives 254.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.row(y)[x] = 0xFF000000u | uint32_t((x * 255 / 3840) << 16) | uint32_t((y * 255 / 2160) << 8);
    const fs::path picked = setup.folder / "uhd.png";
    // The folder must exist before the picture can be written into it.
    fs::create_directories(setup.folder);
    if (!writeFileAtomically(picked, graphics::encodePng(frame).value())) {
        state.SkipWithError("could not write the picture");
        return;
    }
    // Set before the import, since this is the canvas size that the picture is fitted to.
    setup.editor.actualRenderSize().set({1920, 1080});
    BackgroundImageCleanup cleanup(setup.editor);
    for (auto _ : state) {
        // A result that tests true means failure here.
        if (importBackgroundImage(setup.editor, cleanup, picked)) {
            state.SkipWithError("import failed");
            return;
        }
        // The clock stops while the stored copy is deleted, so only the import is timed. The path
        // is read from the project after a successful import and is relative to the projects
        // folder.
        state.PauseTiming();
        // Each stored copy goes at once: one regular file of this run's own folder.
        const auto stored = setup.editor.currentProject().background.customImageRelativePath;
        fs::remove(setup.store.projectsDirectory() / *stored);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportUltraHDBackground)->Unit(benchmark::kMillisecond)->Iterations(5);

// The import's stages apart: decoding the picked picture, fitting it, encoding the stored one.
graphics::Frame gradientPicture(int width, int height) {
    // The same pattern as in the import benchmark, for any size. The products stay well within an
    // int: 3839 * 255 is 978,945.
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.row(y)[x] = 0xFF000000u | uint32_t((x * 255 / width) << 16) | uint32_t((y * 255 / height) << 8);
    return frame;
}

void BM_ImportStages(benchmark::State& state) {
    // The input of every stage is prepared here, so a run times its own stage and none of those
    // before it.
    const std::string bytes = graphics::encodePng(gradientPicture(3840, 2160)).value();
    const graphics::Frame decoded = graphics::decodePng(bytes).value();
    const graphics::Frame fitted = model::aspectFilledImage(decoded, 1920, 1080);
    const fs::path picked = fs::temp_directory_path() / ("glimra-stage-" + Uuid::random().string() + ".png");
    if (!writeFileAtomically(picked, bytes))
        return;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                benchmark::DoNotOptimize(graphics::decodePng(bytes));
                break;
            case 1:
                benchmark::DoNotOptimize(model::aspectFilledImage(decoded, 1920, 1080));
                break;
            case 3:
                benchmark::DoNotOptimize(readFile(picked));
                break;
            // Argument 2 lands here and encodes the fitted 1920 x 1080 picture, not the large one.
            default:
                benchmark::DoNotOptimize(graphics::encodePng(fitted));
        }
    }
    fs::remove(picked);
}
// Four separate runs, one per stage, each with a fixed five iterations instead of a count chosen
// by the library.
BENCHMARK(BM_ImportStages)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace glimra::inspectors

BENCHMARK_MAIN();
