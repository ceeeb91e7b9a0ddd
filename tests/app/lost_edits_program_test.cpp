// The program on the test display, started over a copy of a project's edits that an earlier quit
// kept: Open puts them in the editor, where the store cannot save them. A stop signal then keeps
// them once more in the recovery folder and the program ends with status 0; where that folder cannot
// be written either, the edits are lost, the log says so and the program ends with a failure status.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/model/recovered_projects.h"
#include "tests/app/display_commands.h"
#include "tests/app/glimra_program.h"

namespace glimra::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The place of a window of the display: x, y, width and height; all 0 where xdotool cannot tell.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

Place placeOf(const std::string& window) {
    FILE* pipe = ::popen(("xdotool getwindowgeometry --shell " + window).c_str(), "r");
    Place place;
    if (!pipe)
        return place;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        std::sscanf(line, "X=%d", &place.x);
        std::sscanf(line, "Y=%d", &place.y);
        std::sscanf(line, "WIDTH=%d", &place.width);
        std::sscanf(line, "HEIGHT=%d", &place.height);
    }
    ::pclose(pipe);
    return place;
}

TEST(GlimraProgramLostEditsTest, OnlyAQuitThatLosesEditsEndsWithAFailureStatus) {
    if (!canDriveTheDisplay())
        GTEST_SKIP() << "needs the test display and xdotool";
    for (const bool recoveryWritable : {true, false}) {
        SCOPED_TRACE(recoveryWritable ? "recovery folder writable" : "nothing writable");
        const fs::path home = glimra::testing::makeTempFolder("program-home");
        const model::TimelineProject project = model::TimelineProject::makeNew("Kept at the last quit");
        // A folder in the place of the project's file in the store: no save of it can be written.
        // Older than the copy, which Open then puts in the store's place.
        const fs::path stored = home / "Videos/Glimra/Projects" / (project.id.string() + ".glimra");
        fs::create_directories(stored);
        fs::last_write_time(stored, fs::file_time_type::clock::now() - 1h);
        const model::RecoveredProjects recovery(home / "XDG_DATA_HOME/glimra/Recovered Projects");
        ASSERT_TRUE(recovery.keep(project, Instant::now()));

        glimra::testing::GlimraProgram program({home, "xcb"});
        ASSERT_TRUE(program.printed("Glimra started")) << program.output();
        // The start offers the copy; Return answers its default button, Open.
        const std::string alert = visibleWindowTitled("Recovered Project");
        ASSERT_FALSE(alert.empty()) << program.output();
        // The alert stands over its window, about its middle, as the other alerts open (a message box
        // settles its size once placed), not at the screen's corner.
        const Place alertPlace = placeOf(alert);
        const Place windowPlace = placeOf(firstLineOf("xdotool search --onlyvisible --name '^Glimra$' 2>/dev/null"));
        ASSERT_GT(windowPlace.width, 0);
        EXPECT_LE(std::abs(alertPlace.centreX() - windowPlace.centreX()), windowPlace.width / 8)
            << "alert at " << alertPlace.x << "," << alertPlace.y << ", window at " << windowPlace.x << ","
            << windowPlace.y << " " << windowPlace.width << "x" << windowPlace.height;
        EXPECT_LE(std::abs(alertPlace.centreY() - windowPlace.centreY()), windowPlace.height / 8);
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + alert + " key Return").c_str()), 0);
        ASSERT_TRUE(program.printed("Failed to save project")) << program.output();
        if (!recoveryWritable) {
            fs::rename(recovery.folder(), recovery.folder().parent_path() / "Moved away");
            std::ofstream(recovery.folder()) << "a file where the folder should be";
        }

        program.signal(SIGTERM);
        const int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << program.output();
        EXPECT_EQ(WEXITSTATUS(status), recoveryWritable ? 0 : EXIT_FAILURE) << program.output();
        EXPECT_EQ(program.output().find("they are lost") != std::string::npos, !recoveryWritable) << program.output();
        EXPECT_NE(program.output().find("Glimra quit"), std::string::npos) << program.output();
    }
}

}  // namespace
}  // namespace glimra::app::testing
