// The layout transition chain at the size of a long, busy project: 200 transitions, stored out of
// order and overlapping, so that the reconcile sorts, lays out and rewires all of them. The editor
// reconciles on opening and after every transition edit; the goal is under 0.2 ms.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/editor/layout_transition_chain.h"
#include "Glimra/editor/timeline_editor.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::editor {
namespace {

constexpr int kTransitions = 200;
constexpr int kClips = 100;

model::TimelineProject projectWithTransitions() {
    model::TimelineProject project = model::TimelineProject::makeNew("Transitions");
    model::TimelineTrack camera{.type = model::TrackType::primary};
    for (int i = 0; i < kClips; ++i) {
        model::TimelineClip clip;
        clip.sourceURL = model::Url::fileUrl("/media/take-" + std::to_string(i) + ".mov");
        clip.startTime = i * 20.0;
        clip.endTime = clip.startTime + 20;
        clip.sourceDuration = 20;
        camera.clips.push_back(clip);
    }
    project.tracks = {camera, camera};
    project.tracks[1].type = model::TrackType::screen;
    const model::LayoutState states[] = {
        {model::VideoLayout::LayoutMode::sideBySide, 0.5, model::VideoLayout::StackOrder::screenOnTop, false},
        {model::VideoLayout::LayoutMode::vertical, 0.9, model::VideoLayout::StackOrder::cameraOnTop, false},
        {model::VideoLayout::LayoutMode::fullscreen, 0.6, model::VideoLayout::StackOrder::screenOnTop, true},
    };
    for (int i = 0; i < kTransitions; ++i) {
        // Every seventh slot backwards in time, each long enough to run into the next.
        const int slot = (i * 7) % kTransitions;
        project.layoutTransitions.push_back({.time = slot * 9.5,
                                             .duration = 12,
                                             .style = model::LayoutTransitionStyle::morph,
                                             .toLayout = states[i % 3]});
    }
    return project;
}

void BM_ReconcileTwoHundredTransitions(benchmark::State& state) {
    const model::TimelineProject project = projectWithTransitions();
    for (auto _ : state)
        benchmark::DoNotOptimize(reconciledLayoutChain(project));
}
BENCHMARK(BM_ReconcileTwoHundredTransitions)->Unit(benchmark::kMicrosecond);

// The editor's reconcile of a chain that is continuous already: it compares and writes nothing.
void BM_EditorReconcileOfAContinuousChain(benchmark::State& state) {
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("glimra-transitions-bench-" + Uuid::random().string());
    model::ProjectManager store(dispatcher, model::ProjectFolders(folder));
    TimelineEditor editor(dispatcher, projectWithTransitions(), TimelineEditorOptions{&notifications, {}, &store});
    for (auto _ : state)
        editor.reconcileLayoutTransitions();
    state.counters["transitions"] = static_cast<double>(editor.currentProject().layoutTransitions.size());
}
BENCHMARK(BM_EditorReconcileOfAContinuousChain)->Unit(benchmark::kMicrosecond);

// What the preview asks per layout segment: the layout in force at a time.
void BM_LayoutStateAtATime(benchmark::State& state) {
    model::TimelineProject project = projectWithTransitions();
    reconcileLayoutTransitions(project);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(layoutStateAt(project, t));
        t = t > 1900 ? 0 : t + 13;
    }
}
BENCHMARK(BM_LayoutStateAtATime)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimra::editor
