#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/process_runner.h"
#include "tests/support/child_signal_report.h"
#include "tests/support/test_environment.h"

namespace glimra {
namespace {

std::filesystem::path writeScript(const std::string& name, const std::string& body) {
    const std::filesystem::path path = testing::makeTempFolder("runner") / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(ProcessRunnerTest, PassesArgumentsVerbatimAndCapturesBothStreams) {
    const auto script =
        writeScript("echoer", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\necho oops >&2\nexit 3\n");
    const auto outcome = runProcess({script, {"two words", "$HOME", "; rm -rf /", ""}});
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->standardOutput, "[two words][$HOME][; rm -rf /][]");
    EXPECT_EQ(outcome->standardError, "oops\n");
    EXPECT_EQ(outcome->exitStatus, 3);
    EXPECT_FALSE(outcome->signaled);
}

TEST(ProcessRunnerTest, ReportsSignalsAndCapsCapturedOutput) {
    const auto killed = runProcess({writeScript("killer", "kill -9 $$\n"), {}});
    ASSERT_TRUE(killed.ok());
    EXPECT_TRUE(killed->signaled);
    EXPECT_EQ(killed->exitStatus, 128 + 9);

    const auto chatty = runProcess({writeScript("chatty", "head -c 100000 /dev/zero\n"), {}, 1000});
    ASSERT_TRUE(chatty.ok());
    EXPECT_EQ(chatty->standardOutput.size(), 1000u);
    EXPECT_EQ(chatty->exitStatus, 0);
}

// The programs block their stop signals in every thread; a child they start is still ended by one.
TEST(ProcessRunnerTest, ChildrenStartWithTheStopSignalsUnblocked) {
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    const auto stopped = runProcess({writeScript("stopped", "kill -TERM $$\nexit 0\n"), {}});
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped->signaled);
    EXPECT_EQ(stopped->exitStatus, 128 + SIGTERM);
}

// The two ways of starting a child; true when it started.
struct StartWay {
    const char* name;
    bool (*start)(const std::filesystem::path& program, const std::vector<std::string>& arguments);
};
const StartWay kStartWays[] = {
    {"waited for",
     [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
         return runProcess({program, arguments}).ok();
     }},
    {"detached",
     [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
         return startDetachedProcess(program, arguments).ok();
     }},
};

// The children of this process that have ended and wait to be reaped.
int zombieChildren() {
    int zombies = 0;
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        zombies += state == "Z" && ppid == parent ? 1 : 0;
    }
    return zombies;
}

// Both ways of starting a child, from a thread with the programs' signal state: the child gets its
// arguments as they are, nothing blocked and nothing ignored, and one started without waiting is
// reaped when it ends.
TEST(ProcessRunnerTest, ChildrenStartWithNoSignalBlockedOrIgnored) {
    const std::filesystem::path reporter = testing::writeSignalReporter(testing::makeTempFolder("mask"), "child");
    const std::vector<std::string> arguments{"two words", "$HOME", "-x"};
    for (const StartWay& way : kStartWays) {
        SCOPED_TRACE(way.name);
        {
            const testing::SignalsAsInThePrograms programs;
            ASSERT_TRUE(way.start(reporter, arguments));
        }
        const auto report = testing::takeSignalReport(testing::reportOf(reporter));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(*report, (testing::ChildSignalReport{arguments, 0, 0}));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (zombieChildren() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zombieChildren(), 0);
}

// Both ways of starting a child, while we hold descriptors of every kind that are not close-on-exec:
// the child gets its three standard streams and none of them. A folder's handler that outlives us
// must not keep a connection of ours open, nor a listening socket that would take our port with it.
TEST(ProcessRunnerTest, ChildrenGetTheirStandardStreamsAndNoOtherDescriptor) {
    const testing::OpenAcrossExec held;
    ASSERT_FALSE(held.descriptors().empty());
    const std::filesystem::path reporter = testing::writeSignalReporter(testing::makeTempFolder("fds"), "child");
    for (const StartWay& way : kStartWays) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.start(reporter, {}));
        const auto report = testing::takeSignalReport(testing::reportOf(reporter));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->descriptors, (std::vector<int>{0, 1, 2}));
    }
}

// A child started without waiting outlives us, so it must not write into our standard error (a
// pipe that ends with us): its three standard streams are /dev/null.
TEST(ProcessRunnerTest, DetachedChildrenDoNotShareOurStandardStreams) {
    const std::filesystem::path folder = testing::makeTempFolder("streams");
    const std::filesystem::path report = folder / "streams.txt";
    const std::filesystem::path partial = folder / "streams.part";
    const std::string script =
        "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2); "
        "printf '%s\\n' \"$a\" \"$b\" \"$c\" > '" +
        partial.string() + "'; mv '" + partial.string() + "' '" + report.string() + "'";
    ASSERT_TRUE(startDetachedProcess("/bin/sh", {"-c", script}).ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(report);
    std::string line;
    int streams = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line, "/dev/null");
        ++streams;
    }
    EXPECT_EQ(streams, 3);
}

TEST(ProcessRunnerTest, ProgramsThatCannotStartAreErrors) {
    EXPECT_FALSE(runProcess({"sh", {"-c", "true"}}).ok());  // relative: never looked up
    const auto missing = runProcess({testing::makeTempFolder() / "absent", {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("absent"), std::string::npos);
    EXPECT_FALSE(startDetachedProcess("sh", {"-c", "true"}).ok());
    const Status detached = startDetachedProcess(testing::makeTempFolder() / "absent", {});
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(isExecutableFile(testing::makeTempFolder() / "absent"));
    EXPECT_FALSE(isExecutableFile(testing::makeTempFolder()));
    EXPECT_TRUE(isExecutableFile(writeScript("ok", "exit 0\n")));
}

// Programs are looked for in the absolute folders of PATH, in order, and only executable files count.
TEST(ProcessRunnerTest, FindsProgramsInPath) {
    const std::filesystem::path first = testing::makeTempFolder("path"), second = testing::makeTempFolder("path");
    const std::filesystem::path plain = first / "tool";
    std::ofstream(plain) << "not executable\n";
    const std::filesystem::path tool = writeScript("tool", "exit 0\n");
    std::filesystem::copy_file(tool, second / "tool");
    std::filesystem::copy_file(tool, first / "other");
    std::filesystem::create_directory(second / "folder");

    const char* saved = std::getenv("PATH");
    const std::string oldPath = saved ? saved : "";
    struct Case {
        std::string path;
        std::string name;
        std::optional<std::filesystem::path> found;
    };
    const Case cases[] = {
        {first.string() + ":" + second.string(), "tool", second / "tool"},  // the first one is not executable
        {second.string() + ":" + first.string(), "other", first / "other"},
        {"::" + second.string() + ":", "tool", second / "tool"},
        {second.string(), "folder", std::nullopt},
        {second.string(), "absent", std::nullopt},
        {second.string(), "", std::nullopt},
        {"/", second.relative_path().string() + "/tool", std::nullopt},      // a name, never a path
        {std::filesystem::relative(second).string(), "tool", std::nullopt},  // nothing relative to where we are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(findProgramInPath(c.name), c.found);
    }
    ::unsetenv("PATH");
    EXPECT_EQ(findProgramInPath("tool"), std::nullopt);
    if (saved)
        ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(ProcessRunnerTest, FirstMeaningfulLine) {
    EXPECT_EQ(firstMeaningfulLine("\n  \n  modprobe: FATAL: gone  \nsecond\n", 200), "modprobe: FATAL: gone");
    EXPECT_EQ(firstMeaningfulLine("", 200), "");
    EXPECT_EQ(firstMeaningfulLine(" \n\t\n", 200), "");
    EXPECT_EQ(firstMeaningfulLine("abcdef", 3), "abc");
    EXPECT_EQ(firstMeaningfulLine("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");  // characters, not bytes
}

}  // namespace
}  // namespace glimra
