// The relaunch starts this test program again, as it starts the application's own file. Started
// that way (the report's file named in the environment), the program only writes how it was started
// and ends, before any test runs.
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "Glimra/app/relaunch.h"
#include "tests/support/child_signal_report.h"
#include "tests/support/test_environment.h"

namespace glimra::app {
namespace {

constexpr const char* kReportVariable = "GLIMRA_TEST_RELAUNCH_REPORT";

const bool kStartedByARelaunch = [] {
    const char* report = std::getenv(kReportVariable);
    if (report == nullptr || *report == '\0')
        return false;
    testing::writeOwnSignalReport(report);
    std::_Exit(0);
}();

// From a program with the signal state the application has, the new instance gets the same
// arguments and starts with no signal blocked or ignored, so that a logout ends it.
TEST(RelaunchTest, TheNewInstanceStartsWithTheArgumentsAndNoSignalBlockedOrIgnored) {
    ASSERT_FALSE(kStartedByARelaunch);
    int argc = 3;
    char name[] = "glimra", open[] = "--open", project[] = "two words $HOME";
    char* argv[] = {name, open, project, nullptr};
    const QCoreApplication application(argc, argv);
    const std::filesystem::path report = testing::makeTempFolder("relaunch") / "report";
    ::setenv(kReportVariable, report.c_str(), 1);
    std::optional<std::string> failure;
    {
        const testing::SignalsAsInThePrograms programs;
        failure = launchNewInstance();
    }
    ::unsetenv(kReportVariable);
    ASSERT_EQ(failure, std::nullopt);
    const auto started = testing::takeSignalReport(report);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(*started, (testing::ChildSignalReport{{"--open", "two words $HOME"}, 0, 0}));
}

}  // namespace
}  // namespace glimra::app
