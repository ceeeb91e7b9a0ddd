// The main-thread cost of loading a long recording into the editor: 200 takes of three files each
// with 100,000 cursor events, the files answered at once by a probe that reads nothing, so the
// figure is the load's own work (placing clips, switch points and events, the finishing steps).
// Goal: under 20 ms per load.
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/editor/timeline_editor.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::editor {
namespace {

constexpr int kTakes = 200;
constexpr int kCursorEvents = 100000;

class InstantProbe final : public MediaProbe {
public:
    bool fileExists(const std::string&) override { return true; }
    MediaFacts probe(const std::string& path) override {
        const bool screen = path.find("screen") != std::string::npos;
        return MediaFacts{screen ? 30.5 : 30.2, screen ? model::Size{2880, 1800} : model::Size{1920, 1080},
                          std::nullopt};
    }
};

std::vector<model::RecordingSegment> longRecording() {
    std::vector<model::RecordingSegment> takes;
    const int eventsPerTake = kCursorEvents / kTakes;
    for (int i = 0; i < kTakes; ++i) {
        model::RecordingSegment take;
        take.index = kTakes - i;  // handed over backwards, so the sort has work to do
        const std::string n = std::to_string(i);
        take.primaryURL = model::Url::fileUrl("/media/camera-" + n + ".mov");
        take.secondaryURL = model::Url::fileUrl("/media/camera2-" + n + ".mov");
        take.screenURL = model::Url::fileUrl("/media/screen-" + n + ".mov");
        take.primaryTrimStart = 0.2;
        take.switchPoints = {{5, 0, 1, "cut"}, {15, 1, 0, "cut"}};
        for (int e = 0; e < eventsPerTake; ++e)
            take.cursorEvents.push_back(
                {e * 30.0 / eventsPerTake, {0.3 + (e % 7) * 0.05, 0.5}, model::CursorEvent::EventType::click});
        takes.push_back(std::move(take));
    }
    return takes;
}

// One recording opened in the editor: its own dispatcher, store and editor, so nothing carries over
// from one measured load to the next.
struct Setup {
    Setup()
        : folder(std::filesystem::temp_directory_path() / ("glimra-intake-bench-" + Uuid::random().string())),
          store(dispatcher, model::ProjectFolders(folder)) {}
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove(folder / "Glimra" / "Projects" / "recent_projects.json", ignored);
    }
    std::unique_ptr<TimelineEditor> makeEditor() {
        auto editor = std::make_unique<TimelineEditor>(dispatcher, model::TimelineProject::makeNew("Bench"),
                                                       TimelineEditorOptions{&notifications, {}, &store});
        editor->setMediaProbe(probe);
        return editor;
    }

    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    std::filesystem::path folder;
    model::ProjectManager store;
    std::shared_ptr<MediaProbe> probe = std::make_shared<InstantProbe>();
};

void BM_LoadRecordingOf200Takes(benchmark::State& state) {
    const std::vector<model::RecordingSegment> takes = longRecording();
    size_t clips = 0;
    for (auto _ : state) {
        // A fresh dispatcher, store and editor each time, as for one recording opened in the editor.
        state.PauseTiming();
        auto setup = std::make_unique<Setup>();
        std::unique_ptr<TimelineEditor> editor = setup->makeEditor();
        std::vector<model::RecordingSegment> copy = takes;
        setup->dispatcher.drain();
        state.ResumeTiming();
        bool done = false;
        editor->loadRecording(std::move(copy), [&done] { done = true; });
        setup->dispatcher.drain();
        state.PauseTiming();
        if (!done)
            state.SkipWithError("the load did not finish");
        clips = editor->currentProject().tracks.size() * editor->currentProject().tracks.front().clips.size();
        editor.reset();
        setup->dispatcher.drain();
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["clips"] = static_cast<double>(clips);
}
BENCHMARK(BM_LoadRecordingOf200Takes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::editor
