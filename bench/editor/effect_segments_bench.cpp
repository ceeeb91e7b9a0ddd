// The cost of one effect-panel slider step on a busy project: one parameter setter (with and without
// its undo step) followed by the visual signature the preview compares, on 1,000 effect segments and
// 200 layout transitions.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/editor/timeline_editor.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::editor {
namespace {

constexpr int kClips = 200;
constexpr int kEffects = 1000;
constexpr int kTransitions = 200;

// One camera track of 200 ten-second clips, 1,000 effect segments and 200 layout transitions.
model::TimelineProject busyProject() {
    model::TimelineProject project = model::TimelineProject::makeNew("Busy");
    model::TimelineTrack camera{.type = model::TrackType::primary};
    for (int i = 0; i < kClips; ++i) {
        model::TimelineClip clip;
        clip.sourceURL = model::Url::fileUrl("/media/clip-" + std::to_string(i) + ".mov");
        clip.startTime = i * 10.0;
        clip.endTime = clip.startTime + 10;
        clip.sourceDuration = 10;
        camera.clips.push_back(clip);
    }
    project.tracks = {camera};
    for (int i = 0; i < kEffects; ++i) {
        model::EffectSegment segment;
        segment.effectType = static_cast<model::EffectType>(i % 14);
        segment.startTime = i * 2.0;
        segment.endTime = segment.startTime + 3;
        segment.layerOrder = i % 5;
        project.effectSegments.push_back(segment);
    }
    for (int i = 0; i < kTransitions; ++i) {
        model::LayoutTransitionSegment transition;
        transition.time = i * 10.0 + 4;
        transition.duration = 0.5;
        transition.toLayout.mode =
            i % 2 ? model::VideoLayout::LayoutMode::sideBySide : model::VideoLayout::LayoutMode::fullscreen;
        project.layoutTransitions.push_back(transition);
    }
    return project;
}

struct Editor {
    Editor()
        : folder(std::filesystem::temp_directory_path() / ("glimra-effects-bench-" + Uuid::random().string())),
          store(dispatcher, model::ProjectFolders(folder)),
          editor(dispatcher, busyProject(), TimelineEditorOptions{&notifications, {}, &store}) {}

    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    std::filesystem::path folder;
    model::ProjectManager store;
    TimelineEditor editor;
};

// `inGesture`: the slider's live edit is open, as while it is dragged; otherwise every step offers
// its undo step (which the unchanged clips turn into no new entry after the first).
void runSetterSteps(benchmark::State& state, bool inGesture) {
    Editor setup;
    const Uuid target = setup.editor.currentProject().effectSegments[kEffects / 2].id;
    if (inGesture)
        setup.editor.beginEffectLiveEdit(target);
    float value = 0;
    for (auto _ : state) {
        value = value > 0.9f ? 0 : value + 0.01f;
        setup.editor.setVignetteIntensity(target, PreviewRebuildReason::visualStyle, true, value);
        benchmark::DoNotOptimize(visualSignature(setup.editor.currentProject()));
        state.PauseTiming();
        setup.dispatcher.drainMain();
        state.ResumeTiming();
    }
}

void BM_EffectSetterAndVisualSignature(benchmark::State& state) {
    runSetterSteps(state, false);
}
BENCHMARK(BM_EffectSetterAndVisualSignature)->Unit(benchmark::kMicrosecond);

void BM_EffectSetterAndVisualSignatureInGesture(benchmark::State& state) {
    runSetterSteps(state, true);
}
BENCHMARK(BM_EffectSetterAndVisualSignatureInGesture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimra::editor
