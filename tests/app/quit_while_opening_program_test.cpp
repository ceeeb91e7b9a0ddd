// The program on the test display opens a project whose one clip is long and slow to read through,
// and a stop signal quits it at each moment of the opening: the preview's work still under way on its
// queues (the sound probe's look into the file) ends before the program does, and the run ends with
// status 0 and no sanitizer report.
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/model/recovered_projects.h"
#include "tests/app/display_commands.h"
#include "tests/app/glimra_program.h"
#include "tests/support/flash_and_beep.h"

namespace glimra::app::testing {
namespace {

namespace fs = std::filesystem;

enum class Moment {
    opened,    // as the editor opens, its preview not yet begun
    building,  // once the preview's build has begun: its sound probe reads the file (about a second)
};

class QuitWhileOpeningTest : public ::testing::TestWithParam<Moment> {};

TEST_P(QuitWhileOpeningTest, TheWorkUnderWayEndsFirstAndTheRunIsClean) {
    if (!canDriveTheDisplay())
        GTEST_SKIP() << "needs the test display and xdotool";
    const fs::path home = glimra::testing::makeTempFolder("program-home");
    const fs::path clip = home / "long.mkv";
    ASSERT_EQ(glimra::testing::writeRestingSound(clip, 1e6), "");
    // One untouched clip: the preview looks for its sound to play it straight from its file.
    model::TimelineClip untouched;
    untouched.sourceURL = model::Url::fileUrl(clip.string());
    untouched.endTime = 1e6;
    untouched.sourceDuration = 1e6;
    model::TimelineTrack track;
    track.type = model::TrackType::primary;
    track.clips.push_back(untouched);
    model::TimelineProject project = model::TimelineProject::makeNew("Long clip");
    project.tracks.push_back(track);
    // Kept by an earlier quit: the start offers it, and Open puts it in the editor.
    ASSERT_TRUE(
        model::RecoveredProjects(home / "XDG_DATA_HOME/glimra/Recovered Projects").keep(project, Instant::now()));

    glimra::testing::GlimraProgram program({home, "xcb"});
    ASSERT_TRUE(program.printed("Glimra started")) << program.output();
    const std::string alert = visibleWindowTitled("Recovered Project");
    ASSERT_FALSE(alert.empty()) << program.output();
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + alert + " key Return").c_str()), 0);
    if (GetParam() == Moment::building) {
        ASSERT_TRUE(program.printed("begin PreviewBuild")) << program.output();
    }

    program.signal(SIGTERM);
    const int status = program.wait();  // a sanitizer's report fails the test, whatever the status
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << program.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.output();
    EXPECT_NE(program.output().find("Glimra quit"), std::string::npos) << program.output();
}

INSTANTIATE_TEST_SUITE_P(Moments, QuitWhileOpeningTest, ::testing::Values(Moment::opened, Moment::building),
                         [](const auto& info) {
                             return std::string(info.param == Moment::opened ? "Opened" : "Building");
                         });

}  // namespace
}  // namespace glimra::app::testing
