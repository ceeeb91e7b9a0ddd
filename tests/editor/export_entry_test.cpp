/*
 * Checks how the editor starts, reports and ends an export, using a fake exporter that only stores
 * what it is given. The editor's factory builds the fake, which writes the project, destination
 * and callbacks into a shared record; the test then calls those callbacks in the exporter's place.
 * Their effects show in the editor only after settle(), while a refusal is in outcomes as soon as
 * exportProject returns.
 */
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/media_fixtures.h"

namespace glimra::editor::testing {
namespace {

// What the fake exporters of one test saw; the test plays the exporter's part through it.
struct ExporterRecord {
    int made = 0;
    // Counted in the destructor, so a test can tell that the editor has let go of its exporter.
    int destroyed = 0;
    std::optional<model::TimelineProject> project;
    std::optional<model::Url> destination;
    // Kept here rather than in the exporter, so a test can still call them once the exporter is
    // destroyed.
    ProjectExporter::Progress progress;
    ProjectExporter::Completion completion;
};

class FakeExporter : public ProjectExporter {
public:
    FakeExporter(std::shared_ptr<ExporterRecord> record, model::TimelineProject project) : record_(std::move(record)) {
        ++record_->made;
        record_->project = std::move(project);
    }
    ~FakeExporter() override { ++record_->destroyed; }
    void start(model::Url destination, Progress progress, Completion completion) override {
        record_->destination = std::move(destination);
        record_->progress = std::move(progress);
        record_->completion = std::move(completion);
    }

private:
    // Shared with the fixture, so the record outlives the exporter that fills it.
    std::shared_ptr<ExporterRecord> record_;
};

class ExportEntryTest : public EditorFixture {
protected:
    void openWithFactory(std::vector<model::TimelineTrack> tracks) {
        open(std::move(tracks));
        // The lambda copies the shared pointer as it is now. A test that replaces the record must
        // do so before this call, or the exporter would write to the old one.
        editor->setExporterFactory([record = record](model::TimelineProject project) {
            return std::make_unique<FakeExporter>(record, std::move(project));
        });
    }
    void exportTo(const std::string& path) {
        editor->exportProject(model::Url::fileUrl(path),
                              [this](ExportOutcome outcome) { outcomes.push_back(outcome); });
    }
    // Reports from a thread of the exporter's own, as the real one does.
    void reportFromWorker(double fraction) {
        // The join means the callback has returned before the test goes on, so whatever has not
        // changed by then is waiting for the main queue.
        std::thread([progress = record->progress, fraction] { progress(fraction); }).join();
    }
    void completeFromWorker(ExportOutcome outcome) {
        std::thread([completion = record->completion, outcome] { completion(outcome); }).join();
    }

    // One record serves every exporter built by the same factory, so made counts across requests.
    std::shared_ptr<ExporterRecord> record = std::make_shared<ExporterRecord>();
    std::vector<ExportOutcome> outcomes;
};

TEST_F(ExportEntryTest, AProjectWithoutContentIsRefusedAfterItsLinesAndChangesNothing) {
    CapturedLog log;
    openWithFactory({});
    // An arbitrary value that a started export would reset to 0; finding it unchanged below shows
    // that the refusal came before the reset.
    editor->exportProgress().set(0.25);
    exportTo("/out/movie.mp4");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], ExportFailure::of(ExportError::exportFailed));
    EXPECT_EQ(outcomes[0]->description, "Export failed");
    EXPECT_EQ(
        log.outputContaining("🚀🚀🚀 EXPORT TRIGGERED: url=movie.mp4, duration=0.0s, tracks=0, transitions=0").size(), 1u);
    EXPECT_FALSE(editor->isExporting().value());
    EXPECT_EQ(editor->exportProgress().value(), 0.25);
    // The factory is not even called for an empty project.
    EXPECT_EQ(record->made, 0);
}

TEST_F(ExportEntryTest, PrintsEveryTrackAndClipWithWhetherItsFileExists) {
    const std::filesystem::path present = ::glimra::testing::makeTempFolder("export-entry") / "take1.mov";
    ::glimra::testing::writeTextFile(present, "x");
    model::TimelineClip there = makeClip(0, 12.5, 0.5, 0, 13);
    there.sourceURL = model::Url::fileUrl(present.string());
    // The only clip of its track starts at 12.5, so the expected track duration of 20.0 is the
    // clip's end and not its length of 7.5.
    model::TimelineClip gone = makeClip(12.5, 20);
    gone.sourceURL = model::Url::fileUrl("/nowhere/take2.mov");
    model::TimelineTrack screen = makeTrack(model::TrackType::screen, {gone});
    screen.isMuted = true;
    CapturedLog log;
    openWithFactory({makeTrack(model::TrackType::primary, {there}), screen});
    exportTo("/out/final.mov");

    const std::vector<std::string> expected = {
        "🚀🚀🚀 EXPORT TRIGGERED: url=final.mov, duration=20.0s, tracks=2, transitions=0",
        "🚀   track[Primary]: 1 clips, duration=12.5s, muted=false",
        "🚀     clip: start=0.0, end=12.5, trim=0.5, file=take1.mov exists=true",
        "🚀   track[Screen]: 1 clips, duration=20.0s, muted=true",
        "🚀     clip: start=12.5, end=20.0, trim=0.0, file=take2.mov exists=false",
    };
    // Compares the whole list, so a missing, extra or reordered line fails as well.
    EXPECT_EQ(log.outputContaining("🚀"), expected);
    // The missing file does not stop the request.
    EXPECT_EQ(record->made, 1);
}

TEST_F(ExportEntryTest, ProgressReachesTheEditorOnMainAndTheOutcomeEndsTheExport) {
    openWithFactory({makeTrack(model::TrackType::primary, {makeClip(0, 10)})});
    // Left over from an earlier export, as it were; starting a new one must bring it back to 0.
    editor->exportProgress().set(0.5);
    exportTo("/out/movie.mp4");
    EXPECT_TRUE(editor->isExporting().value());
    EXPECT_EQ(editor->exportProgress().value(), 0.0);
    EXPECT_EQ(record->destination, model::Url::fileUrl("/out/movie.mp4"));

    reportFromWorker(0.4);
    EXPECT_EQ(editor->exportProgress().value(), 0.0) << "set only by a main-queue task";
    settle();
    EXPECT_EQ(editor->exportProgress().value(), 0.4);

    // Both reports are queued with no settle() between them. The final 0.98 shows that the last
    // progress still arrives when the completion follows at once.
    reportFromWorker(0.98);
    completeFromWorker(std::nullopt);
    EXPECT_TRUE(outcomes.empty());
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::nullopt);
    EXPECT_FALSE(editor->isExporting().value());
    EXPECT_EQ(editor->exportProgress().value(), 0.98) << "neither reset nor forced to 1";
    // The exporter is released once the outcome is delivered, not when the editor goes away.
    EXPECT_EQ(record->destroyed, 1);
}

TEST_F(ExportEntryTest, TheExportersErrorReachesTheCallerUnchanged) {
    const ExportOutcome failures[] = {ExportFailure::of(ExportError::noVideoTrack),
                                      ExportFailure::of(ExportError::exportCancelled),
                                      ExportFailure::mediaError("The file is damaged or incomplete.", "moov atom")};
    for (const ExportOutcome& failure : failures) {
        SCOPED_TRACE(failure->description);
        // A fresh record starts the destroyed count at zero for each failure, and has to be in
        // place before openWithFactory captures it.
        record = std::make_shared<ExporterRecord>();
        outcomes.clear();
        openWithFactory({makeTrack(model::TrackType::primary, {makeClip(0, 10)})});
        exportTo("/out/movie.mp4");
        completeFromWorker(failure);
        settle();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0], failure);
        EXPECT_FALSE(editor->isExporting().value());
        // The failure goes to the caller's completion alone; the editor's own error message stays
        // unset.
        EXPECT_EQ(editor->errorMessage().value(), std::nullopt);
        EXPECT_EQ(record->destroyed, 1);
    }
}

TEST_F(ExportEntryTest, TheExporterWorksOnACopyAndASecondRequestIsRefused) {
    openWithFactory({makeTrack(model::TrackType::primary, {makeClip(0, 10)})});
    exportTo("/out/first.mp4");
    // Copied out of the record, to compare with the exporter's project again after the edits
    // below.
    const model::TimelineProject exported = *record->project;
    EXPECT_EQ(exported, editor->currentProject());

    editor->exportProgress().set(0.3);
    CapturedLog log;
    exportTo("/out/second.mp4");
    // This single outcome belongs to the second request; the first export is still running and has
    // reported nothing.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], ExportFailure::of(ExportError::exportFailed));
    EXPECT_EQ(record->made, 1);
    EXPECT_EQ(record->destination, model::Url::fileUrl("/out/first.mp4"));
    EXPECT_TRUE(editor->isExporting().value());
    EXPECT_EQ(editor->exportProgress().value(), 0.3);
    // Unlike the refusal of an empty project, this one comes before the trigger lines are printed.
    EXPECT_TRUE(log.output().empty());

    // Edits go on during the export and leave the exporter's copy alone.
    editor->addTrackFromFile(model::Url::fileUrl("/nowhere.mov"));
    model::TimelineProject edited = editor->currentProject();
    edited.name = "Edited";
    editor->project().set(edited);
    EXPECT_EQ(*record->project, exported);
}

TEST_F(ExportEntryTest, WithoutAnExporterFactoryTheExportFails) {
    open({makeTrack(model::TrackType::primary, {makeClip(0, 10)})});
    // The project has content and nothing else is running, so the absent factory is the only
    // reason left to refuse.
    exportTo("/out/movie.mp4");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], ExportFailure::of(ExportError::exportFailed));
    EXPECT_FALSE(editor->isExporting().value());
}

TEST_F(ExportEntryTest, AnEditorThatGoesAwayReleasesTheExporterAndIgnoresLateReports) {
    openWithFactory({makeTrack(model::TrackType::primary, {makeClip(0, 10)})});
    exportTo("/out/movie.mp4");
    // Held by the test as a worker thread might hold them, past the life of both editor and
    // exporter.
    const ProjectExporter::Progress progress = record->progress;
    const ProjectExporter::Completion completion = record->completion;
    // Destroying the editor in mid-export must destroy the exporter too, without waiting for a
    // completion.
    editor.reset();
    EXPECT_EQ(record->destroyed, 1);
    progress(0.7);
    completion(std::nullopt);
    // Runs whatever the late calls may have queued; without it, empty outcomes would prove little.
    settle();
    EXPECT_TRUE(outcomes.empty());
}

}  // namespace
}  // namespace glimra::editor::testing
