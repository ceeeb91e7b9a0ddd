// The relaunch starts this test program again, as it starts the application's own file. Started
// that way (the report's file named in the environment), the program only writes how it was started
// and ends, before any test runs.
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "Glimra/app/relaunch.h"
#include "tests/platform/net/listener_with_a_peer.h"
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

// From a program with the signal state the application has, holding a listening socket and a
// connection as it does while a phone is connected, the new instance gets the same arguments,
// starts with no signal blocked or ignored, so that a logout ends it, and holds its standard
// streams and no descriptor of ours: it must not keep the phone's connection or take our
// listener's port with it.
TEST(RelaunchTest, TheNewInstanceStartsWithTheArgumentsNoSignalBlockedOrIgnoredAndNoDescriptorOfOurs) {
    ASSERT_FALSE(kStartedByARelaunch);
    const net::testing::ListenerWithAPeer network;
    ASSERT_TRUE(network.accepted());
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
