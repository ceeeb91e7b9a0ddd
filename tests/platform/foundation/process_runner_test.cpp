#include <csignal>
#include <fstream>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include "platform/foundation/process_runner.h"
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

TEST(ProcessRunnerTest, ProgramsThatCannotStartAreErrors) {
    EXPECT_FALSE(runProcess({"sh", {"-c", "true"}}).ok());  // relative: never looked up
    const auto missing = runProcess({testing::makeTempFolder() / "absent", {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("absent"), std::string::npos);
    EXPECT_FALSE(isExecutableFile(testing::makeTempFolder() / "absent"));
    EXPECT_FALSE(isExecutableFile(testing::makeTempFolder()));
    EXPECT_TRUE(isExecutableFile(writeScript("ok", "exit 0\n")));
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
