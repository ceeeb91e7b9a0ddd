// The editor's export entry driving the real exporter: a project exported from the editor's main
// loop, with the exporter's progress and outcome arriving there.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/export/pip_export_job.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/asset_probe.h"
#include "tests/export/export_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

// The export runs on the real dispatcher while this thread serves as the main loop: exportProject
// starts it, run() then keeps the thread delivering main-queue work, and the completion callback
// calls quit() to let the test go on to its checks.
TEST(EditorExportTest, AnExportFromTheEditorWritesTheFileAndReportsOnMain) {
    const fs::path folder = ::glimra::testing::makeTempFolder("editor-export");
    ::glimra::testing::TestClipSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.seconds = 1.0;
    // writeTestClip answers with an empty string on success; other text fails the test here,
    // before an export is tried on a clip that is not there.
    ASSERT_EQ(::glimra::testing::writeTestClip(folder / "take.mov", spec), "");

    dispatch::RunLoopMainExecutor mainExecutor;  // this thread is the main thread
    dispatch::RealDispatcher dispatcher(mainExecutor);
    NotificationCenter notifications;
    // The store's folders lie inside the test's temporary folder, so nothing is kept among a
    // user's real projects.
    model::ProjectManager store(dispatcher, model::ProjectFolders(folder / "Movies"));
    model::TimelineProject project = model::TimelineProject::makeNew("Export");
    project.exportFormat = model::ExportFormat::mp4;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf((folder / "take.mov").string(), 0, 1.0)})};
    // Held by pointer so that the test can destroy the editor at a chosen moment, its last
    // statement, and not at the end of the scope.
    auto editor = std::make_unique<editor::TimelineEditor>(
        dispatcher, project,
        editor::TimelineEditorOptions{&notifications, [](const std::string&) { return std::optional<std::string>(); },
                                      &store});
    editor->setExporterFactory(makeExporterFactory(dispatcher));

    // Both lists are declared before the subscriptions that write to them through references, so
    // they are destroyed after those subscriptions.
    std::vector<double> progressSeen;
    std::vector<bool> exportingSeen;
    const dispatch::Subscription progressWatch =
        editor->exportProgress().subscribe([&](double value) { progressSeen.push_back(value); });
    const dispatch::Subscription exportingWatch =
        editor->isExporting().subscribe([&](bool value) { exportingSeen.push_back(value); });
    // Two optionals are nested here: the outer one stays empty until the callback has come, the
    // inner one is empty when the export succeeded.
    std::optional<editor::ExportOutcome> outcome;
    const fs::path destination = folder / "exported.mp4";
    editor->exportProject(model::Url::fileUrl(destination.string()), [&](editor::ExportOutcome ended) {
        EXPECT_TRUE(dispatcher.isMainThread());
        outcome = std::move(ended);
        // Without this call run() below would not return and the test would hang; it comes last,
        // after the outcome has been stored.
        mainExecutor.quit();
    });
    mainExecutor.run();

    // This must hold before the next line dereferences the outcome.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::nullopt);
    // The flag is idle, rises once and falls once; a second rise or a missing fall would change
    // the list.
    EXPECT_EQ(exportingSeen, (std::vector<bool>{false, true, false}));
    // At least two values are required, so a lone final 1.0 would not pass as progress.
    ASSERT_GE(progressSeen.size(), 2u);
    EXPECT_EQ(progressSeen.back(), 1.0);
    // The file is read back from disk, so the success reported above is checked against a movie
    // that really has a picture and sound.
    const media::MediaResult<media::AssetInfo> written = media::probeAsset(destination.string());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->hasVideo());
    EXPECT_TRUE(written->hasAudio());
    // Destroys the editor while the two subscriptions, the store, the notification center and the
    // dispatcher still exist.
    editor.reset();
}

// The export renames its finished file over the destination, so a destination that is one of the
// project's recordings, by its own name or through a link, is refused before anything starts.
TEST(EditorExportTest, ADestinationThatIsARecordingOfTheProjectIsRefusedBeforeTheExportStarts) {
    const fs::path folder = ::glimra::testing::makeTempFolder("editor-export-source");
    ::glimra::testing::TestClipSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.seconds = 1.0;
    const fs::path take = folder / "camera.mov";
    ASSERT_EQ(::glimra::testing::writeTestClip(take, spec), "");
    // Taken before the refusals, to compare with the size the recording has after them.
    const uintmax_t size = fs::file_size(take);
    fs::create_symlink(take, folder / "link.mov");
    // A hard link has no target path to follow: it is a second name of the same file, so comparing
    // resolved paths would not recognise it as the symbolic link can be.
    fs::create_hard_link(take, folder / "hard.mov");

    // The loop of this executor is not run in this test, so an outcome that had to be delivered
    // through it would not arrive.
    dispatch::RunLoopMainExecutor mainExecutor;
    dispatch::RealDispatcher dispatcher(mainExecutor);
    NotificationCenter notifications;
    model::ProjectManager store(dispatcher, model::ProjectFolders(folder / "Movies"));
    model::TimelineProject project = model::TimelineProject::makeNew("camera");
    // The project knows the recording by one path, camera.mov; neither link is mentioned in it.
    project.tracks = {trackOf(model::TrackType::primary, {clipOf(take.string(), 0, 1.0)})};
    editor::TimelineEditor editor(
        dispatcher, project,
        editor::TimelineEditorOptions{&notifications, [](const std::string&) { return std::optional<std::string>(); },
                                      &store});
    int exportersMade = 0;
    // Counts the request and then hands over to the real factory, so a refusal that failed to
    // happen would show up as a count above 0 and not as a broken factory.
    editor.setExporterFactory([&](model::TimelineProject copy) {
        ++exportersMade;
        return makeExporterFactory(dispatcher)(std::move(copy));
    });

    const struct {
        const char* name;
        fs::path destination;
        const char* sentence;
    } cases[] = {
        {"the recording itself", take,
         "\u201Ccamera.mov\u201D is a recording this project uses: exporting there would replace it. Choose another "
         "file name."},
        {"a link to it", folder / "link.mov",
         "\u201Clink.mov\u201D is the same file as \u201Ccamera.mov\u201D, a recording this project uses: exporting "
         "there would replace it. Choose another file name."},
        {"a hard link to it", folder / "hard.mov",
         "\u201Chard.mov\u201D is the same file as \u201Ccamera.mov\u201D, a recording this project uses: exporting "
         "there would replace it. Choose another file name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so an outcome left by the case before cannot satisfy the check.
        std::optional<editor::ExportOutcome> outcome;
        editor.exportProject(model::Url::fileUrl(c.destination.string()),
                             [&](editor::ExportOutcome ended) { outcome = std::move(ended); });
        ASSERT_TRUE(outcome) << "the refusal comes before anything starts";
        // The outer optional was checked above; this one asks that the inner one holds a failure,
        // which the next line reads.
        ASSERT_TRUE(*outcome);
        EXPECT_EQ((*outcome)->description, c.sentence);
        EXPECT_FALSE(editor.isExporting().value());
    }
    // Checked after the loop, so one count covers the three destinations.
    EXPECT_EQ(exportersMade, 0);
    // The same size and a file that still opens as media show that the recording was neither
    // replaced nor cut short.
    EXPECT_EQ(fs::file_size(take), size);
    EXPECT_TRUE(media::probeAsset(take.string()));
}

}  // namespace
}  // namespace glimra::exporter::testing
