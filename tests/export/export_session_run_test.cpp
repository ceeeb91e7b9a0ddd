/*
 * Tests runExportSession, which starts a prepared session, relays its progress and turns its final
 * status into an export outcome. The call blocks until the session ends, so start() runs it in a
 * std::async task while the test thread moves the clock, and endWith() ends the session and
 * collects the result. Progress fractions go into a list guarded by a mutex, and log lines are
 * captured and compared word for word. start() must come before endWith(), which reads the future
 * that start() creates.
 */
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_session_run.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/captured_log.h"
#include "tests/export/scripted_export_session.h"

namespace glimra::exporter::testing {
namespace {

using namespace std::chrono_literals;
using composition::ExportStatus;

// One export's last stage on a scripted session: the stage runs on a thread of its own while the
// test moves the manual clock and ends the session.
class ExportSessionRunTest : public ::testing::Test {
protected:
    // Builds a state that passes validation: a video track with two seconds of media, an empty
    // audio track and one instruction covering 0 to 2 s. The log line "duration=2.0s, tracks=2"
    // reflects these values.
    ExportSessionRunTest() {
        composition::Composition& composition = *state.composition;
        const composition::TrackId video = *composition.addTrack(composition::MediaType::Video, 1);
        EXPECT_TRUE(composition.insertTimeRange(video, "/media/take.mov", 0,
                                                {MediaTime::zero(), MediaTime::fromSeconds(2)}, MediaTime::zero()));
        composition.addTrack(composition::MediaType::Audio, 2);
        state.projectDuration = MediaTime::fromSeconds(2);
        composition::VideoInstruction instruction;
        instruction.timeRange = {MediaTime::zero(), state.projectDuration};
        instruction.layers.emplace_back(video);
        valid.renderSize = {320, 180};
        valid.frameDuration = {1, 30};
        valid.instructions = {instruction};
        session->setVideoComposition(std::make_shared<composition::VideoComposition>(valid));
        session->setOutputFileType(composition::ExportFileType::Mp4);
        state.exportSession = session;
    }

    // Starts the stage and returns once the session was started.
    void start() {
        // Fetched before the task launches, so that this call does not overlap with the stage
        // using the session on its own thread.
        std::future<void> started = session->started();
        running = std::async(std::launch::async, [this] {
            return runExportSession(
                state, dispatcher,
                [this](double fraction) {
                    std::lock_guard lock(mutex);
                    reports.push_back(fraction);
                },
                cancelled);
        });
        // Without this wait a test could advance the clock or end the session before the stage has
        // begun.
        started.wait();
    }
    // Ends the session, then blocks in get() until the stage returns. get() uses up the future, so
    // one start() allows one endWith().
    editor::ExportOutcome endWith(ExportStatus status, std::optional<composition::ExportError> error = std::nullopt) {
        session->end(status, std::move(error));
        return running.get();
    }
    // Copies the list under the lock, because the progress callback may append to it from another
    // thread.
    std::vector<double> reported() {
        std::lock_guard lock(mutex);
        return reports;
    }

    // Declared before state, whose initialiser takes it: members are initialised in declaration
    // order.
    model::TimelineProject project;
    ExportState state{project, "/movies/Folder/My Movie.mp4"};
    // Kept beside the session's own copy, so that a test can derive a faulty composition by
    // changing one field.
    composition::VideoComposition valid;
    std::shared_ptr<ScriptedExportSession> session = std::make_shared<ScriptedExportSession>();
    dispatch::ManualDispatcher dispatcher;
    std::atomic<bool> cancelled{false};
    // A future from std::async waits in its destructor for the task, so a test that starts the
    // stage must also end the session, or teardown would hang.
    std::future<editor::ExportOutcome> running;
    std::mutex mutex;
    std::vector<double> reports;
    editor::testing::CapturedLog log;
};

TEST_F(ExportSessionRunTest, ACompletedSessionReportsItsProgressThenOneLast) {
    // A single entry is enough for the session to be given a mix, whose input count is checked
    // below.
    state.audioMixInputParameters.push_back({});
    start();
    session->setProgress(0.25f);
    dispatcher.advance(200ms);
    session->setProgress(0.5f);
    dispatcher.advance(200ms);
    EXPECT_EQ(endWith(ExportStatus::Completed), std::nullopt);
    // The stage has returned by now, so a poll left running would append a fourth value during
    // these five intervals.
    dispatcher.advance(1s);

    // The test never set a progress of 1.0: that value is the last report, which follows
    // completion.
    EXPECT_EQ(reported(), (std::vector<double>{0.25, 0.5, 1.0}));
    ASSERT_TRUE(session->audioMix);
    EXPECT_EQ(session->audioMix->inputs.size(), 1u);
    EXPECT_TRUE(state.isValid);
    // The whole log is compared, so the order counts too: validity, then the start lines, then the
    // final status as a number. outputURL shows the file name alone, without /movies/Folder.
    EXPECT_EQ(log.output(), (std::vector<std::string>{
                                "📦 EXPORT: videoComposition isValid=true",
                                "📦 EXPORT: Starting ExportSession...",
                                "📦 EXPORT: composition duration=2.0s, tracks=2",
                                "📦 EXPORT: outputURL=My Movie.mp4, fileType=mp4",
                                "📦 EXPORT: Completed with status=3, error=nil",
                            }));
}

TEST_F(ExportSessionRunTest, EachFinalStatusBecomesItsOutcome) {
    // A WriteFailed error gets a new message naming the destination's folder, while its detail is
    // passed on and the log keeps the original text. The InvalidComposition error in the next test
    // keeps its own message.
    const composition::ExportError diskFull{composition::ExportErrorCode::WriteFailed,
                                            "The movie could not be written.", "ENOSPC"};
    struct Case {
        const char* name;
        ExportStatus status;
        std::optional<composition::ExportError> error;
        editor::ExportOutcome outcome;
        const char* line;
    };
    // The last row ends the session with a status that is not final, and this counts as a failed
    // export. The error-free rows show that the outcome then follows from the status alone.
    const Case cases[] = {
        {"failed with its error, the destination's folder named", ExportStatus::Failed, diskFull,
         editor::ExportFailure::mediaError("The movie could not be written to \u201c/movies/Folder\u201d. Check that "
                                           "there is enough free disk space there.",
                                           diskFull.detail),
         "📦 EXPORT: Completed with status=4, error=The movie could not be written."},
        {"failed without", ExportStatus::Failed, std::nullopt,
         editor::ExportFailure::of(editor::ExportError::exportFailed), "📦 EXPORT: Completed with status=4, error=nil"},
        {"cancelled", ExportStatus::Cancelled, std::nullopt,
         editor::ExportFailure::of(editor::ExportError::exportCancelled),
         "📦 EXPORT: Completed with status=5, error=nil"},
        {"still exporting", ExportStatus::Exporting, std::nullopt,
         editor::ExportFailure::of(editor::ExportError::exportFailed), "📦 EXPORT: Completed with status=2, error=nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a session that has not ended, and state must point to the same one that
        // endWith() will end. Clearing the reports makes the emptiness check below cover this row
        // alone.
        session = std::make_shared<ScriptedExportSession>();
        state.exportSession = session;
        reports.clear();
        // A capture per row, so the line compared is not mixed with those of earlier rows.
        editor::testing::CapturedLog caseLog;
        start();
        EXPECT_EQ(endWith(c.status, c.error), c.outcome);
        EXPECT_TRUE(reported().empty()) << "only a completed file reports 1.0";
        EXPECT_EQ(caseLog.outputContaining("Completed with"), (std::vector<std::string>{c.line}));
    }
    EXPECT_EQ(editor::errorDescription(editor::ExportError::exportFailed), "Export failed");
}

TEST_F(ExportSessionRunTest, AnInvalidCompositionIsLoggedAndTheSessionStillRuns) {
    // Without audio inputs the session gets no mix; the session's own check fails it.
    composition::VideoComposition gap = valid;
    // The instruction now covers 0 to 1 s of a 2 s project, which leaves the second half without a
    // picture. The stage records and logs this, but the outcome still comes from the session's
    // error.
    gap.instructions.front().timeRange = {MediaTime::zero(), MediaTime::fromSeconds(1)};
    session->setVideoComposition(std::make_shared<composition::VideoComposition>(gap));
    start();
    const composition::ExportError invalid{composition::ExportErrorCode::InvalidComposition,
                                           "The movie could not be exported.", "gap"};
    EXPECT_EQ(endWith(ExportStatus::Failed, invalid),
              editor::ExportFailure::mediaError(invalid.userMessage, invalid.detail));
    EXPECT_FALSE(state.isValid);
    EXPECT_EQ(log.outputContaining("isValid="), (std::vector<std::string>{"📦 EXPORT: videoComposition isValid=false"}));
    EXPECT_FALSE(session->audioMix);
}

TEST_F(ExportSessionRunTest, CancellingTheExportCancelsTheSession) {
    start();
    cancelled = true;
    // The stage sees the flag on its own thread, so the test spins until the request has reached
    // the session. The manual clock stands still meanwhile, so the request must arrive without a
    // progress look.
    while (!session->cancelRequested)
        std::this_thread::yield();
    EXPECT_EQ(endWith(ExportStatus::Cancelled), editor::ExportFailure::of(editor::ExportError::exportCancelled));
}

}  // namespace
}  // namespace glimra::exporter::testing
