// The editor's cost per edit on a large project: a linked trim with its undo step and the three
// preview fingerprints, each fingerprint alone, and the heap held by a full undo history.
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/editor/timeline_editor.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::editor {
namespace {

// Every benchmark works on the same synthetic project. The edit and memory benchmarks wrap it in
// Setup, which joins a dispatcher, a notification center, a project store and an editor, and they
// reach the project through the editor; the signature benchmarks read a plain copy with no editor
// at all. Each body finishes its set-up before the part it measures, and the dispatcher is drained
// by hand, so the benchmark decides when that work happens.
constexpr int kClipsPerTrack = 500;
constexpr int kEffectSegments = 1000;
constexpr int kCursorEvents = 100000;

// Two tracks of 500 clips each, linked in pairs, 1,000 effect segments and 100,000 cursor events.
model::TimelineProject largeProject() {
    // All the lists cover the same 5,000 seconds: 500 clips of 10 s, 1,000 segments placed every 5
    // s, and 100,000 events placed every 0.05 s.
    model::TimelineProject project = model::TimelineProject::makeNew("Large");
    model::TimelineTrack camera{.type = model::TrackType::primary};
    model::TimelineTrack screen{.type = model::TrackType::screen};
    for (int i = 0; i < kClipsPerTrack; ++i) {
        model::TimelineClip clip;
        clip.sourceURL = model::Url::fileUrl("/media/take-" + std::to_string(i) + ".mov");
        clip.startTime = i * 10.0;
        clip.endTime = clip.startTime + 10;
        // The clip shows 10 s from second 2 of a 14 s source, so 2 s of media stay unused at
        // either end and a trim of half a second has material to reach into.
        clip.trimStart = 2;
        clip.sourceDuration = 14;
        clip.linkGroupId = Uuid::random();
        camera.clips.push_back(clip);
        // The camera copy is already stored, so a new id here makes the screen clip a separate
        // clip while both keep the same linkGroupId.
        clip.id = Uuid::random();
        screen.clips.push_back(clip);
    }
    project.tracks = {camera, screen};
    for (int i = 0; i < kEffectSegments; ++i) {
        model::EffectSegment segment;
        segment.startTime = i * 5.0;
        segment.endTime = segment.startTime + 4;
        project.effectSegments.push_back(segment);
    }
    for (int i = 0; i < kCursorEvents; ++i)
        project.cursorEvents.push_back({i * 0.05, {0.5, 0.5}, model::CursorEvent::EventType::click});
    return project;
}

// Member order matters: store is built from dispatcher and folder, and editor holds pointers to
// notifications and store, so those must be declared before it. Destruction runs in reverse and
// ends the editor first.
struct Setup {
    Setup()
        : folder(std::filesystem::temp_directory_path() / ("glimra-editor-bench-" + Uuid::random().string())),
          store(dispatcher, model::ProjectFolders(folder)),
          editor(dispatcher, largeProject(), TimelineEditorOptions{&notifications, {}, &store}) {}
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove(folder / "Glimra" / "Projects" / "recent_projects.json", ignored);
    }

    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    std::filesystem::path folder;
    model::ProjectManager store;
    TimelineEditor editor;
};

void BM_LinkedTrimWithUndoAndFingerprints(benchmark::State& state) {
    Setup setup;
    const Uuid clipId = setup.editor.currentProject().tracks[0].clips[kClipsPerTrack / 2].id;
    // Read once before the loop, so the targets do not drift: clip 250 starts at 2500, and the
    // calls ask for 2499.5, 2500.5, 2499.5 and so on.
    const double start = setup.editor.currentProject().tracks[0].clips[kClipsPerTrack / 2].startTime;
    int step = 0;
    for (auto _ : state) {
        // Alternating edges, so every trim changes the clip and records a step.
        setup.editor.trimClip(clipId, start + ((step++ % 2) ? 0.5 : -0.5), std::nullopt);
        const model::TimelineProject& project = setup.editor.currentProject();
        benchmark::DoNotOptimize(projectFingerprint(project));
        benchmark::DoNotOptimize(audioSignature(project));
        benchmark::DoNotOptimize(visualSignature(project));
        // The drain runs with the clock stopped, so its cost stays out of the time per edit.
        state.PauseTiming();
        setup.dispatcher.drainMain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinkedTrimWithUndoAndFingerprints)->Unit(benchmark::kMicrosecond);

// The function is a template argument, so one body serves all three signatures, and the project is
// built once outside the timed loop.
template <int64_t (*Signature)(const model::TimelineProject&)>
void BM_Signature(benchmark::State& state) {
    const model::TimelineProject project = largeProject();
    for (auto _ : state)
        benchmark::DoNotOptimize(Signature(project));
}
BENCHMARK(BM_Signature<projectFingerprint>)->Name("BM_ProjectFingerprint")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Signature<audioSignature>)->Name("BM_AudioSignature")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Signature<visualSignature>)->Name("BM_VisualSignature")->Unit(benchmark::kMicrosecond);

// Heap held by a full history: the growth from an empty history to 50 recorded moves.
void BM_UndoHistoryMemory(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup;
        const Uuid clipId = setup.editor.currentProject().tracks[1].clips[0].id;
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        // Counting starts at 1 because the clip starts at 0: every call then asks for a position
        // different from the one before.
        for (int i = 1; i <= static_cast<int>(TimelineEditor::kMaxUndoLevels); ++i)
            setup.editor.moveClip(clipId, i);
        setup.dispatcher.drainMain();
        const size_t after = mallinfo2().uordblks;
        state.counters["history_MB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
        // Reported beside the size so a reader can see how many steps the figure covers.
        state.counters["levels"] = static_cast<double>(setup.editor.undoStack().size());
    }
}
// The counters are the result here, not the time, and each pass overwrites them, so one pass is
// enough.
BENCHMARK(BM_UndoHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::editor
