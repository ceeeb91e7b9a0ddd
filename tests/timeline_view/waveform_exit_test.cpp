#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/process_runner.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/sanitizer_report.h"
#include "tests/support/test_environment.h"

namespace glimra::timeline_view {
namespace {

// A program whose shared waveform generator is reading a recording whose sound rests eleven days
// under a picture that goes on still ends when it quits: the
// analysis does not hold it. Before, the program's end waited for the whole analysis.
TEST(WaveformExitTest, AProgramEndsWhileItsWaveformIsStillBeingRead) {
    const std::filesystem::path path = testing::makeTempFolder("exit-wave") / "resting.mkv";
    ASSERT_EQ(testing::writeRestingSound(path, 1e6), "");
    const auto outcome = runProcess({GLIMRA_WAVEFORM_EXIT_HELPER, {path.string()}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitStatus, 0) << outcome->standardError;
    EXPECT_FALSE(outcome->signaled);
    EXPECT_EQ(testing::sanitizerReportIn(outcome->standardError), "") << outcome->standardError;
}

// The same program with a second file waiting behind the first: at its end, the analysis thread
// stops and is joined before the statics it reads go (the clock cache of the probe that the
// waiting file's analysis would open it with), and no analysis starts after that.
TEST(WaveformExitTest, TheAnalysisThreadHasEndedBeforeTheStaticsGo) {
    const std::filesystem::path folder = testing::makeTempFolder("exit-wave-two");
    const std::filesystem::path resting = folder / "resting.mkv";
    const std::filesystem::path waiting = folder / "waiting.m4a";
    ASSERT_EQ(testing::writeRestingSound(resting, 1e6), "");
    testing::TestClipSpec spec;
    spec.video = false;
    ASSERT_EQ(testing::writeTestClip(waiting, spec), "");
    const auto outcome = runProcess({GLIMRA_WAVEFORM_EXIT_HELPER, {resting.string(), waiting.string()}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitStatus, 0) << outcome->standardError;
    EXPECT_FALSE(outcome->signaled);
    EXPECT_EQ(testing::sanitizerReportIn(outcome->standardError), "") << outcome->standardError;
}

}  // namespace
}  // namespace glimra::timeline_view
