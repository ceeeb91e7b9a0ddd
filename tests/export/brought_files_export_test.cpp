// Files as users bring them, imported into an editor by its real media intake and exported whole:
// camcorder and disc streams whose clock starts after zero, a browser recording without a stated
// length, and a download cut short.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/export/pip_export_job.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/asset_probe.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

// One exported frame at 30 frames a second, and the tracks' own small offset in the source.
constexpr double kSyncTolerance = 0.05;

class BroughtFilesExportTest : public ::testing::Test {
protected:
    // Imports the file as the import does, then exports the project from the editor.
    void importAndExport(const fs::path& source, const fs::path& destination) {
        auto editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, model::TimelineProject::makeNew("Brought"),
            editor::TimelineEditorOptions{&notifications,
                                          [](const std::string&) { return std::optional<std::string>(); }, &store});
        editor->setExporterFactory(makeExporterFactory(dispatcher));
        editor::ImportedVideos videos;
        videos.cameraFile = model::Url::fileUrl(source.string());
        editor->loadVideos(videos, [this] { mainExecutor.quit(); });
        mainExecutor.run();
        ASSERT_EQ(editor->currentProject().tracks.size(), 1u);
        clip = editor->currentProject().tracks.front().clips.front();
        editor->exportProject(model::Url::fileUrl(destination.string()), [this](editor::ExportOutcome ended) {
            outcome = std::move(ended);
            mainExecutor.quit();
        });
        mainExecutor.run();
        ASSERT_TRUE(outcome);
        editor.reset();
    }

    fs::path folder = ::glimra::testing::makeTempFolder("brought-export");
    dispatch::RunLoopMainExecutor mainExecutor;  // this thread is the main thread
    dispatch::RealDispatcher dispatcher{mainExecutor};
    NotificationCenter notifications;
    model::ProjectManager store{dispatcher, model::ProjectFolders(folder / "Movies")};
    model::TimelineClip clip;
    std::optional<editor::ExportOutcome> outcome;
};

TEST_F(BroughtFilesExportTest, StreamsThatStartAfterZeroExportWithPictureAndSoundTogether) {
    ::glimra::testing::FlashClipSpec avchd;
    avchd.output = {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "ac3", "-mpegts_m2ts_mode", "1"};
    const std::pair<const char*, ::glimra::testing::FlashClipSpec> cases[] = {
        {"camcorder.ts", {}}, {"disc.mpg", {}}, {"avchd.m2ts", avchd}};
    for (const auto& [name, spec] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::glimra::testing::writeFlashClip(folder / name, spec), "");
        const fs::path exported = folder / (std::string(name) + ".mp4");
        importAndExport(folder / name, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, spec.seconds, 0.1);

        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), spec.seconds, 0.1);
        const MediaTime flash = ::glimra::testing::firstFlashTime(exported.string());
        const double beep = ::glimra::testing::firstBeepSeconds(exported.string());
        EXPECT_NEAR(flash.seconds(), spec.flashAt, kSyncTolerance);
        EXPECT_NEAR(beep, spec.flashAt, kSyncTolerance);
    }
}

TEST_F(BroughtFilesExportTest, FilesWithoutAStatedLengthOrCutShortExportWhatCanBeRead) {
    ::glimra::testing::FlashClipSpec browser;
    browser.output = ::glimra::testing::browserWebm();
    ::glimra::testing::FlashClipSpec download;
    download.output = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart"};
    struct Case {
        const char* name;
        ::glimra::testing::FlashClipSpec spec;
        double keep;
        double length;
    };
    const Case cases[] = {{"browser.webm", browser, 1, 3}, {"download.mp4", download, 2.0 / 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::glimra::testing::writeFlashClip(folder / c.name, c.spec), "");
        if (c.keep < 1)
            ::glimra::testing::truncateFile(folder / c.name, c.keep);
        const fs::path exported = folder / (std::string(c.name) + ".mp4");
        importAndExport(folder / c.name, exported);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        EXPECT_NEAR(clip.endTime, c.length, 0.35);

        const auto written = media::probeAsset(exported.string());
        ASSERT_TRUE(written);
        EXPECT_NEAR(written->duration.seconds(), clip.endTime, 0.1);
        EXPECT_TRUE(written->hasVideo() && written->hasAudio());
    }
}

}  // namespace
}  // namespace glimra::exporter::testing
