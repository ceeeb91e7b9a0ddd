/*
 * Drives an ExportProgressPoller with a manual dispatcher and a scripted session, so that time
 * moves only when a test advances it. A test builds a poller, changes the session's progress,
 * status or lifetime, advances the clock and compares the fractions the poller handed to the
 * recorder. The recorder and the reader share that list under one mutex.
 */
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_progress_poller.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/export/scripted_export_session.h"

namespace glimra::exporter::testing {
namespace {

using namespace std::chrono_literals;
using composition::ExportStatus;

class ExportProgressPollerTest : public ::testing::Test {
protected:
    // Set before a test builds its poller, because a status such as Completed ends the polling
    // after one report.
    ExportProgressPollerTest() { session->setStatus(ExportStatus::Exporting); }

    ExportProgressPoller::Report recorder() {
        return [this](double fraction) {
            std::lock_guard lock(mutex);
            reports.push_back(fraction);
        };
    }
    std::vector<double> reported() {
        std::lock_guard lock(mutex);
        return reports;
    }

    dispatch::ManualDispatcher dispatcher;
    std::shared_ptr<ScriptedExportSession> session = std::make_shared<ScriptedExportSession>();
    std::mutex mutex;
    std::vector<double> reports;
};

TEST_F(ExportProgressPollerTest, LooksEveryFifthOfASecondUntilTheSessionEnds) {
    ExportProgressPoller poller(dispatcher, session, recorder());
    // Progress values here are exact binary fractions, so the float converts to double without
    // loss and the vectors can be compared with ==.
    session->setProgress(0.25f);
    dispatcher.advance(199ms);
    EXPECT_TRUE(reported().empty()) << "no report at once";
    dispatcher.advance(1ms);
    EXPECT_EQ(reported(), (std::vector<double>{0.25}));
    session->setProgress(0.5f);
    dispatcher.advance(200ms);
    EXPECT_EQ(reported(), (std::vector<double>{0.25, 0.5}));

    // Completed between two looks: one last report of its final progress, then nothing.
    session->setProgress(1.0f);
    session->setStatus(ExportStatus::Completed);
    // One second holds five more looks, so a poller that went on after Completed would add further
    // 1.0 entries.
    dispatcher.advance(1s);
    EXPECT_EQ(reported(), (std::vector<double>{0.25, 0.5, 1.0}));
    EXPECT_FALSE(poller.isPolling());
}

TEST_F(ExportProgressPollerTest, ASessionReleasedDuringThePauseEndsThePollingSilently) {
    ExportProgressPoller poller(dispatcher, session, recorder());
    dispatcher.advance(200ms);
    ASSERT_EQ(reported().size(), 1u);
    // Dropping this pointer ends the session only if the poller holds no strong reference between
    // looks.
    session.reset();
    dispatcher.advance(1s);
    EXPECT_EQ(reported().size(), 1u);
    EXPECT_FALSE(poller.isPolling());
}

TEST_F(ExportProgressPollerTest, NothingIsReportedOnceCancelled) {
    ExportProgressPoller poller(dispatcher, session, recorder());
    dispatcher.advance(200ms);
    poller.cancel();
    dispatcher.advance(1s);
    EXPECT_EQ(reported().size(), 1u);
    EXPECT_FALSE(poller.isPolling());
}

}  // namespace
}  // namespace glimra::exporter::testing
