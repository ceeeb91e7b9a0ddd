// A canvas batch on the real dispatcher (its queue, each export's build queue and session on
// threads of their own) stopped the way the program's quit stops it, while its second export is
// writing: the call returns once every thread of the batch has ended, the first movie stays, the
// half-written one is gone, no later job starts and the batch reports nothing more. Until the stop
// the batch counts as running, which the quit asks about.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"
#include "Glimra/smart_canvas/core/smart_canvas_renderer.h"
#include "platform/composition/media_sources.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/asset_probe.h"
#include "tests/remote_camera/pump.h"
#include "tests/smart_canvas/fake_canvas_dialogs.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/thread_names.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CanvasBatchStopTest, AStopWhileAnExportWritesEndsEveryThreadAndKeepsTheFinishedMovie) {
    const fs::path home = glimra::testing::makeTempFolder("canvas-stop");
    const fs::path source = home / "long.mp4";
    glimra::testing::TestClipSpec spec;
    spec.seconds = 60;
    spec.frameRate = 10;
    ASSERT_EQ(glimra::testing::writeTestClip(source, spec), "");
    const fs::path out = home / "out";
    fs::create_directories(out);

    dispatch::RunLoopMainExecutor main;
    dispatch::RealDispatcher dispatcher(main);
    testing::FakeCanvasDialogs dialogs;
    dialogs.folder = out;
    InMemoryUserDefaults store;
    model::AppSettings settings(store, FolderLocations::underHome(home));
    int jobsMade = 0;
    bool finished = false;
    CanvasBatchHandlers handlers;
    handlers.makeExportJob = [&](CanvasFormat format, const model::VideoLayout&) {
        CanvasExportJob job;
        job.format = format;
        job.layout = defaultLayout(format);
        job.id = *Uuid::parse("0C5A7B1" + std::to_string(jobsMade++) + "-0000-4000-8000-000000000000");
        // The first job is over in a moment; the second writes the whole minute.
        if (jobsMade == 1)
            job.trimRange = TrimRange{0, 0.3};
        return job;
    };
    handlers.onExportFinished = [&](CanvasBatchResults, fs::path) { finished = true; };
    model::TimelineProject project;
    model::TimelineTrack primary;
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(source.string());
    clip.sourceDuration = 60;
    clip.endTime = 60;
    primary.clips = {clip};
    project.tracks = {primary};

    // The application's exporter, on decoders of the test's own: the readers an export hands back
    // for reuse (and their threads) go with them at the end, not with the process.
    auto sources = std::make_shared<composition::MediaSources>();
    CanvasExporter exporter = [&dispatcher, sources](CanvasRenderRequest request, fs::path output, auto progress,
                                                     auto completion, auto control) {
        const std::optional<TrimRange> trim = request.job.trimRange;
        SmartCanvasRenderer::make(std::move(request), dispatcher, sources)
            ->exportCanvas(std::move(output), trim, std::move(progress), std::move(completion), std::move(control));
    };
    startBatchCanvasExport(project, {CanvasFormat::youtube, CanvasFormat::tiktok, CanvasFormat::instagramPost},
                           CanvasBackground{}, settings, dialogs, handlers, exporter, dispatcher);
    const std::string first = "glimra_youtube_0C5A7B10.mp4";
    // The second movie is being written beside its name once its hidden file has grown.
    const auto secondWriting = [&] {
        for (const auto& entry : fs::directory_iterator(out)) {
            std::error_code error;
            if (entry.path().filename().string().starts_with(".glimra_tiktok_0C5A7B11") &&
                fs::file_size(entry.path(), error) > 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(glimra::testing::pumpUntil([&] { main.runPending(); },
                                           [&] { return fs::exists(out / first) && secondWriting(); }, 300s))
        << "the second export never started writing";
    // The batch's queue, and the second export's build queue and session with the threads they
    // start, which take their names. (The drawing workers, made once for the process by the first
    // export, carry its name.)
    const auto batchThreads = [] {
        std::vector<std::string> named = glimra::testing::threadsNamed("canvas batch");
        for (std::string& name : glimra::testing::threadsNamed("canvas export t"))
            named.push_back(std::move(name));
        return named;
    };
    ASSERT_GE(batchThreads().size(), 3u);
    EXPECT_TRUE(canvasBatchRunning());

    stopCanvasBatches();
    EXPECT_FALSE(canvasBatchRunning());
    exporter = nullptr;
    sources.reset();
    EXPECT_EQ(batchThreads(), std::vector<std::string>{}) << "a thread of the batch outlived the stop";
    EXPECT_EQ(filesIn(out), std::vector<std::string>{first});
    const auto kept = media::probeAsset((out / first).string());
    ASSERT_TRUE(kept) << "the finished movie was not kept whole";
    EXPECT_NEAR(kept->duration.seconds(), 0.3, 0.15);
    main.runPending();
    EXPECT_FALSE(finished) << "a stopped batch reported its end";

    // Nothing is left to stop.
    stopCanvasBatches();
    EXPECT_EQ(filesIn(out), std::vector<std::string>{first});
}

}  // namespace
}  // namespace glimra::smart_canvas
