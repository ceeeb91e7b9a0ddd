/*
 * Drives a batch export of one recording into several canvas formats without rendering anything.
 * The fixture passes in fake dialogs, recording handlers and an exporter that only stores each
 * call; a test then plays the exporter by calling the stored progress and completion callbacks.
 * Follow-up work waits in a manual dispatcher, so drain must run after a completion before the
 * next job or the final report can be seen. Log lines, events and stored exports together show the
 * order in which things happened.
 */
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "tests/smart_canvas/fake_canvas_dialogs.h"
#include "tests/support/test_environment.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;

using FakeDialogs = testing::FakeCanvasDialogs;

// One call to the exporter, kept open. The job counts as running until a test calls completion,
// with a path for success or an Error for failure.
struct StartedExport {
    CanvasRenderRequest request;
    fs::path output;
    std::function<void(double)> progress;
    std::function<void(CanvasOutcome)> completion;
};

// The clip makes the track count as holding video; a track without clips is treated as if there
// were none. The source need not exist on disk, as nothing here opens it.
model::TimelineTrack track(model::TrackType type, const std::string& source) {
    model::TimelineTrack t;
    t.type = type;
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(source);
    clip.endTime = 5;
    t.clips.push_back(clip);
    return t;
}

class BatchCanvasExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = glimra::testing::makeTempFolder("canvas-batch");
        // The writer appends to this fixture's lines_ with no lock, so it counts on lines being
        // logged from the test's own thread.
        previousWriter_ = setLogWriter([this](LogStream, std::string_view line) { lines_.emplace_back(line); });
        settings_ = std::make_unique<model::AppSettings>(store_, FolderLocations::underHome(home_));
        dialogs_.folder = home_ / "out";
        // The folder really exists because some tests put files in it, at the very names the jobs
        // will write to.
        fs::create_directories(*dialogs_.folder);
        handlers_.makeExportJob = [this](CanvasFormat format, const model::VideoLayout&) {
            CanvasExportJob job;
            job.format = format;
            job.layout = defaultLayout(format);
            // File names carry the first eight characters of the ID, which are the same for every
            // job, so a test can spell them out. The counter fills the last digit only and must
            // stay below 10 for the ID to parse.
            job.id = *Uuid::parse("3F2A9C0B-0000-4000-8000-00000000000" + std::to_string(jobsMade_++));
            return job;
        };
        handlers_.onStarted = [this] { events_.push_back("started"); };
        handlers_.onExportProgress = [this](CanvasFormat format, double f) {
            // std::to_string writes six decimals, so a fraction of 0.5 is recorded as "progress
            // youtube 0.500000".
            events_.push_back("progress " + std::string(enumToString(format)) + " " + std::to_string(f));
        };
        handlers_.onExportFinished = [this](CanvasBatchResults results, fs::path) {
            events_.push_back("finished");
            results_ = std::move(results);
        };
    }
    // Must run before the members go, since the installed writer still points at this fixture.
    void TearDown() override { setLogWriter(std::move(previousWriter_)); }

    // Starts a batch and runs the work it queued. On return the first job that got as far as the
    // exporter is waiting in exports_, or nothing is if the batch was turned down.
    void start(const model::TimelineProject& project, const std::set<CanvasFormat>& formats) {
        startBatchCanvasExport(
            project, formats, background_, *settings_, dialogs_, handlers_,
            [this](CanvasRenderRequest request, fs::path output, auto progress, auto completion, auto) {
                // The marker goes into the same list as the log lines, so a test can tell what was
                // logged before the first job began.
                lines_.push_back("exporter called");
                exports_.push_back({std::move(request), std::move(output), std::move(progress), std::move(completion)});
            },
            dispatcher_);
        dispatcher_.drain();
    }

    // The audio track comes first and the screen track stands before the secondary one, so picking
    // sources by position alone would give the wrong files.
    static model::TimelineProject twoSourceProject() {
        model::TimelineProject project;
        project.tracks = {track(model::TrackType::audio, "/media/a.m4a"),
                          track(model::TrackType::primary, "/media/cam.mp4"),
                          track(model::TrackType::screen, "/media/screen.mp4"),
                          track(model::TrackType::secondary, "/media/other.mp4")};
        project.layout.panelCornerRadius = 14;
        return project;
    }

    fs::path home_;
    // store_ is declared ahead of settings_, which is built on it. Members are destroyed in
    // reverse order, so the settings go first.
    InMemoryUserDefaults store_;
    std::unique_ptr<model::AppSettings> settings_;
    dispatch::ManualDispatcher dispatcher_;
    FakeDialogs dialogs_;
    CanvasBatchHandlers handlers_;
    CanvasBackground background_;
    std::vector<StartedExport> exports_;
    std::vector<std::string> events_;
    std::vector<std::string> lines_;
    // Empty until onExportFinished is called, which lets a test tell "not reported yet" from a
    // report with no entries.
    std::optional<CanvasBatchResults> results_;
    int jobsMade_ = 0;

private:
    LogWriter previousWriter_;
};

// Plays three jobs through by hand: success, failure, success. After each completion it checks
// that exactly one more export has started.
TEST_F(BatchCanvasExportTest, RunsJobsOneAfterAnotherAndASecondFailureStopsNothing) {
    // A std::set iterates in the order of the enum values, not in the order written here. The
    // checks below expect youtube, tiktok, instagramPost.
    const std::set<CanvasFormat> formats{CanvasFormat::youtube, CanvasFormat::tiktok, CanvasFormat::instagramPost};
    background_.style = CanvasBackground::Style::solid;
    // A file of an earlier run at the name the failing job writes to.
    const fs::path older = *dialogs_.folder / "glimra_tiktok_3F2A9C0B.mp4";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the batch starts.
    std::ofstream(older) << "older export";

    start(twoSourceProject(), formats);
    ASSERT_EQ(exports_.size(), 1u) << "only the first job runs";
    EXPECT_EQ(exports_[0].output, *dialogs_.folder / "glimra_youtube_3F2A9C0B.mp4");
    EXPECT_EQ(settings_->canvasSelectedFormats().value(), formats);
    EXPECT_EQ(settings_->canvasBackground().value(), background_);
    // Cuts the log at the first marker. The two saves, one for the formats and one for the
    // background, must both come before it, so the choices are kept even if the first job fails.
    std::vector<std::string> beforeFirstJob(lines_.begin(), std::find(lines_.begin(), lines_.end(), "exporter called"));
    EXPECT_EQ(std::count(beforeFirstJob.begin(), beforeFirstJob.end(), "⚙️ Settings saved"), 2);

    const CanvasRenderRequest& request = exports_[0].request;
    EXPECT_EQ(request.screenSource, "/media/screen.mp4") << "the first of the screen and secondary tracks";
    EXPECT_EQ(request.cameraSource, fs::path("/media/cam.mp4"));
    EXPECT_EQ(request.panelCornerRadius, 14);
    EXPECT_TRUE(request.arrangement.panelShadowEnabled);
    EXPECT_EQ(request.arrangement.layout, defaultLayout(CanvasFormat::youtube));
    EXPECT_EQ(request.secondaryClips.size(), 1u);
    EXPECT_EQ(request.audioFXSettings, model::AudioFXSettings{});

    exports_[0].progress(0.5);
    // Completing a job does not by itself show the next one: the step to it waits in the
    // dispatcher until drain.
    exports_[0].completion(*dialogs_.folder / "glimra_youtube_3F2A9C0B.mp4");
    dispatcher_.drain();
    ASSERT_EQ(exports_.size(), 2u);
    EXPECT_EQ(exports_[1].output, older);
    exports_[1].completion(Error{"Export failed"});
    dispatcher_.drain();
    ASSERT_EQ(exports_.size(), 3u) << "a failed job does not stop the batch";
    EXPECT_FALSE(results_) << "nothing is reported before the last job";
    exports_[2].completion(exports_[2].output);
    dispatcher_.drain();

    ASSERT_TRUE(results_);
    ASSERT_EQ(results_->size(), 3u);
    EXPECT_EQ((*results_)[0].first, CanvasFormat::youtube);
    EXPECT_TRUE((*results_)[0].second);
    EXPECT_EQ((*results_)[1].first, CanvasFormat::tiktok);
    EXPECT_FALSE((*results_)[1].second);
    EXPECT_EQ((*results_)[2].first, CanvasFormat::instagramPost);
    EXPECT_EQ(events_.front(), "started");
    EXPECT_EQ(events_[1], "progress youtube 0.500000");
    EXPECT_EQ(events_.back(), "finished");

    // The stored exporter never writes, so a change to this file could come only from the batch
    // itself. A failed job must not clear away what was already at its output path.
    std::ifstream survived(older);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(survived), {}), "older export");

    EXPECT_NE(std::find(lines_.begin(), lines_.end(), "📦 BATCH EXPORT: Starting job 1/3: YouTube"), lines_.end());
    EXPECT_NE(std::find(lines_.begin(), lines_.end(), "📦 BATCH EXPORT: Starting job 3/3: Instagram Post"),
              lines_.end());

    // One failure among three results gives "2 of 3". The "choose" entry in the events below is
    // left from start, as the dialogs keep one running list.
    bool dismissed = false;
    showBatchCompletion(*results_, *dialogs_.folder, dialogs_, [&] { dismissed = true; });
    EXPECT_EQ(dialogs_.events, (std::vector<std::string>{
                                   "choose: Choose export directory",
                                   "alert: Canvas Export Complete / Successfully exported 2 of 3 formats",
                                   "reveal: " + dialogs_.folder->string(),
                               }));
    EXPECT_TRUE(dismissed);
}

// Takes the conditions in the order they are checked: an empty selection ends without a dialog, a
// missing video gives an alert, and only then is a folder asked for.
TEST_F(BatchCanvasExportTest, NothingStartsWithoutSelectionVideoOrFolder) {
    start(twoSourceProject(), {});
    EXPECT_TRUE(dialogs_.events.empty());

    model::TimelineProject screenOnly;
    screenOnly.tracks = {track(model::TrackType::screen, "/media/screen.mp4")};
    start(screenOnly, {CanvasFormat::youtube});
    // This track has no clips, so there is nothing to export, and it gets the same alert as the
    // project with only a screen track. That makes the two alerts expected below.
    model::TimelineProject emptyPrimary;
    emptyPrimary.tracks = {model::TimelineTrack{}};
    start(emptyPrimary, {CanvasFormat::youtube});
    EXPECT_EQ(dialogs_.events,
              (std::vector<std::string>(2, "alert: No Video Track / Record or import a video before exporting.")));

    dialogs_.events.clear();
    // An empty folder makes the fake dialog answer as if the user had cancelled.
    dialogs_.folder.reset();
    start(twoSourceProject(), {CanvasFormat::youtube});
    EXPECT_EQ(dialogs_.events, (std::vector<std::string>{"choose: Choose export directory"}));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(exports_.empty());
    // Settings are saved only once a folder has been chosen, so none of the four attempts may
    // leave a trace in them.
    EXPECT_EQ(std::count(lines_.begin(), lines_.end(), "⚙️ Settings saved"), 0);
    EXPECT_NE(settings_->canvasSelectedFormats().value(), (std::set<CanvasFormat>{CanvasFormat::youtube}));
}

// With no screen or secondary track, the primary one moves from the camera's place to the
// screen's. The camera and all the secondary fields then stay empty and the same recording is not
// shown twice.
TEST_F(BatchCanvasExportTest, APrimaryTrackAloneIsTheScreen) {
    model::TimelineProject project;
    project.tracks = {track(model::TrackType::primary, "/media/only.mp4")};
    start(project, {CanvasFormat::twitter});
    ASSERT_EQ(exports_.size(), 1u);
    EXPECT_EQ(exports_[0].request.screenSource, "/media/only.mp4");
    EXPECT_FALSE(exports_[0].request.cameraSource);
    EXPECT_FALSE(exports_[0].request.secondaryTrackID);
    EXPECT_TRUE(exports_[0].request.secondaryClips.empty());
    EXPECT_EQ(exports_[0].request.primaryTrackID, project.tracks[0].id);
    EXPECT_NE(std::find(lines_.begin(), lines_.end(), "📦 BATCH: cameraAsset=nil"), lines_.end());
    // The source file does not exist, which is only noted in the log: the export has been handed
    // over all the same.
    EXPECT_NE(std::find(lines_.begin(), lines_.end(), "📦 BATCH: screenAsset URL=file:///media/only.mp4, exists=false"),
              lines_.end());
}

// A job whose file would land on a recording the project reads (here through a link in the chosen
// folder) fails with the sentence that says so, writes nothing, and the batch goes on.
TEST_F(BatchCanvasExportTest, AJobWhoseFileIsARecordingOfTheProjectIsRefused) {
    const fs::path recordings = glimra::testing::makeTempFolder("canvas-recordings");
    std::ofstream(recordings / "cam.mp4") << "the camera recording";
    // The link sits at the exact name the youtube job would use, in another folder than the
    // recording. Comparing path strings would miss the match; the link has to be followed.
    fs::create_symlink(recordings / "cam.mp4", *dialogs_.folder / "glimra_youtube_3F2A9C0B.mp4");
    model::TimelineProject project;
    project.tracks = {track(model::TrackType::primary, (recordings / "cam.mp4").string())};

    start(project, {CanvasFormat::youtube, CanvasFormat::tiktok});
    // The refused job never reaches the exporter, so the single stored call belongs to tiktok. The
    // drain in start was enough to get past the refusal.
    ASSERT_EQ(exports_.size(), 1u);
    EXPECT_EQ(exports_[0].output, *dialogs_.folder / "glimra_tiktok_3F2A9C0B.mp4") << "the refused job ran";
    exports_[0].completion(exports_[0].output);
    dispatcher_.drain();
    ASSERT_TRUE(results_);
    // The refused job still has its entry, in its own place at index 0, so the report covers every
    // chosen format.
    ASSERT_EQ(results_->size(), 2u);
    ASSERT_FALSE(results_->at(0).second);
    EXPECT_EQ(results_->at(0).second.error().message,
              "\u201Cglimra_youtube_3F2A9C0B.mp4\u201D is the same file as \u201C"
              "cam.mp4\u201D, a recording this project uses: exporting there would replace it. Choose another "
              "file name.");
    // Reads the recording by its real path: opening the link for writing would have emptied this
    // file.
    std::ifstream recording(recordings / "cam.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(recording), {}), "the camera recording");
}

}  // namespace
}  // namespace glimra::smart_canvas
