/*
 * Checks a filter that takes over standard error, drops the lines a predicate picks and forwards
 * the rest. Each test forks a child that installs the filter and writes to descriptor 2, while the
 * parent collects what really came out through a pipe; the test runner's own standard error is
 * thus never filtered. Problems inside the child travel back as exit codes, because a failed
 * expectation there would not be counted in the parent.
 */
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/stderr_filter.h"

namespace glimra {
namespace {

using namespace std::chrono_literals;

// True means the line is dropped. The marker may stand anywhere in the line, and its case matters.
bool isNoise(std::string_view line) {
    return line.find("NOISE:") != std::string_view::npos;
}

// A write may take only part of the text or be interrupted by a signal, so it loops until all is
// out. On another error the rest is given up silently, and the parent notices it as missing
// output.
void writeText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Polls because the filter stops on its own some time after its pipe ends; the limit of 5 seconds
// turns a hang into a failure.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct ChildRun {
    std::string standardError;
    int status = -1;
};

// Runs `body` in a child process whose standard error is captured, and returns what reached it.
// The body's return value becomes the child's exit code.
ChildRun runInChild(const std::function<int()>& body) {
    int capture[2];
    EXPECT_EQ(::pipe(capture), 0);
    const pid_t pid = ::fork();
    // The child leaves through _exit, so the exit handlers and static destructors inherited from
    // the test runner do not run a second time.
    if (pid == 0) {
        ::close(capture[0]);
        ::dup2(capture[1], 2);
        ::close(capture[1]);
        ::_exit(body());
    }
    ::close(capture[1]);
    ChildRun run;
    char buffer[65536];
    // Reading ends only when every write end is closed, which is why the parent closed its copy
    // first. The pipe is drained before waitpid: a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = ::read(capture[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.standardError.append(buffer, static_cast<size_t>(n));
    }
    ::close(capture[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

int filterAndWrite(const std::vector<std::string>& writes) {
    StderrFilter filter(isNoise);
    if (!filter.install())
        return 10;
    for (const std::string& part : writes) {
        writeText(2, part);
        if (writes.size() > 1)
            std::this_thread::sleep_for(10ms);  // lets the reader see the parts apart
    }
    filter.uninstall();
    return 0;
}

struct Case {
    const char* name;
    // Each element is written separately, so a case can break a line or a marker between two
    // writes.
    std::vector<std::string> writes;
    std::string expected;
};

TEST(StderrFilterTest, ForwardsOrDropsEachLine) {
    // The run is 71680 bytes before the marker, so the filter has to let the text go before it can
    // judge the whole line; the marker then no longer drops it.
    const std::string longRun = std::string(70 * 1024, 'x') + "NOISE: in a run too long to hold";
    const std::vector<Case> cases = {
        {"marker after a time stamp", {"12:00:01.5 [cam] NOISE: device\nkept\n"}, "kept\n"},
        {"marker with spaces around", {"   NOISE: gone and more words  \nkept\n"}, "kept\n"},
        {"markers are case-sensitive", {"noise: stays\n"}, "noise: stays\n"},
        {"empty and blank lines pass", {"\n   \n"}, "\n   \n"},
        {"carriage return kept", {"line\r\n"}, "line\r\n"},
        {"line in two reads", {"first half, ", "second half\n"}, "first half, second half\n"},
        {"marker split over two reads", {"NOI", "SE: split\nkept\n"}, "kept\n"},
        {"invalid UTF-8 passes", {"\xff\xfe NOISE: bytes\n"}, "\xff\xfe NOISE: bytes\n"},
        {"no final line feed", {"a\nlast words"}, "a\nlast words"},
        {"dropped text without line feed", {"a\nNOISE: tail"}, "a\n"},
        {"too long a run passes unchanged", {longRun, "\nkept\n"}, longRun + "\nkept\n"},
        {"too long a line passes in one write", {longRun + "\nkept\n"}, longRun + "\nkept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = runInChild([&] { return filterAndWrite(c.writes); });
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        EXPECT_EQ(run.standardError, c.expected);
    }
}

TEST(StderrFilterTest, InterruptedReadsAndWritesLoseNothing) {
    std::string input, expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = (i % 3 == 0 ? "NOISE: " : "line ") + std::to_string(i) + "\n";
        input += line;
        if (i % 3 != 0)
            expected += line;
    }
    const ChildRun run = runInChild([&] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        action.sa_flags = 0;  // no restart: blocked calls return EINTR
        ::sigaction(SIGALRM, &action, nullptr);
        StderrFilter filter(isNoise);
        if (!filter.install())
            return 10;
        // Fires every 50 microseconds, so that signals keep landing in blocked reads and writes.
        itimerval timer{{0, 50}, {0, 50}};
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        // Pieces of 1000 bytes ignore line ends, so lines are also split between writes.
        for (size_t at = 0; at < input.size(); at += 1000)
            writeText(2, std::string_view(input).substr(at, 1000));
        // The timer still runs here, so the filter's final draining is interrupted too. It is
        // disarmed only afterwards, by a zeroed itimerval.
        filter.uninstall();
        timer = {};
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(run.standardError.size(), expected.size());
    // Compared as a bool, so a mismatch does not print over 100 kilobytes of text.
    EXPECT_TRUE(run.standardError == expected);
}

TEST(StderrFilterTest, StreamIsRestoredWhenReadingStopsAndOnUninstall) {
    const ChildRun run = runInChild([] {
        StderrFilter filter(isNoise);
        if (!filter.install())
            return 10;
        writeText(2, "before\nNOISE: x\nno end");
        ::close(2);  // the only writer goes: the reader sees the end of the pipe
        // Until the filter has put the original stream back, descriptor 2 is closed and the next
        // write would be lost. The unfinished "no end" must have been passed on by then, as the
        // expected text has it first.
        if (!waitUntil([&] { return !filter.isFiltering(); }))
            return 11;
        writeText(2, "\nafter the end\n");  // would raise SIGPIPE on a pipe nobody reads
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.standardError, "before\nno end\nafter the end\n");

    const ChildRun uninstalled = runInChild([] {
        StderrFilter filter(isNoise);
        if (!filter.install())
            return 10;
        writeText(2, "filtered\nNOISE: y\n");
        filter.uninstall();
        if (filter.isFiltering())
            return 11;
        // Carries the marker yet must arrive, which shows that the text no longer passes through
        // the filter.
        writeText(2, "NOISE: direct\n");
        return 0;
    });
    EXPECT_EQ(uninstalled.standardError, "filtered\nNOISE: direct\n");
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer's report while standard error is filtered reaches the stream whole, though it ends
// the process before the reader could pass the pipe's text on.
TEST(StderrFilterTest, ASanitizersReportSkipsTheFilter) {
    const ChildRun run = runInChild([] {
        StderrFilter filter(isNoise);
        if (!filter.install())
            return 10;
        // The pointer itself is volatile, so the compiler must reload it and cannot optimise the
        // use after delete away.
        int* volatile freed = new int(1);
        delete freed;
        return *freed;  // reported: the process ends here
    });
    EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_NE(run.standardError.find("ERROR: AddressSanitizer: heap-use-after-free"), std::string::npos)
        << run.standardError;
    // The summary comes at the end of a report, so finding it as well shows that the text was not
    // cut short.
    EXPECT_NE(run.standardError.find("SUMMARY: AddressSanitizer: heap-use-after-free"), std::string::npos)
        << run.standardError;
}
#endif

TEST(StderrFilterTest, AStreamSomeoneElsePutInPlaceIsLeftAlone) {
    const ChildRun run = runInChild([] {
        int other[2];
        if (::pipe(other) != 0)
            return 9;
        StderrFilter filter(isNoise);
        if (!filter.install())
            return 10;
        ::dup2(other[1], 2);  // the pipe's last writer is replaced
        if (!waitUntil([&] { return !filter.isFiltering(); }))
            return 11;
        // Must not put the saved stream back over descriptor 2, which now belongs to the other
        // pipe.
        filter.uninstall();
        writeText(2, "into the other pipe\n");
        char buffer[64] = {};
        const ssize_t n = ::read(other[0], buffer, sizeof buffer);
        // The text is 20 bytes long, and all of them must come out of the other pipe; the parent's
        // capture stays empty.
        return n == 20 ? 0 : 12;
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.standardError, "");
}

TEST(StderrFilterTest, OnlyTheFirstInstallActs) {
    const ChildRun run = runInChild([] {
        ::close(0);  // a closed descriptor is not filtered, even when a new pipe could take its number
        StderrFilter closed(isNoise, {.descriptor = 0});
        // fcntl fails on a closed descriptor, so this also checks that the refused install left
        // nothing open at 0.
        if (closed.install() || ::fcntl(0, F_GETFD) >= 0)
            return 9;
        StderrFilter failing(isNoise, {.descriptor = 977});  // not open: the first attempt fails
        // isInstalled is true even though both calls returned false: it tells that an attempt was
        // made, not that it worked.
        if (failing.install() || failing.install() || !failing.isInstalled())
            return 10;
        // A new object can still install after another one failed; only its own second call is
        // refused.
        StderrFilter filter(isNoise);
        if (!filter.install() || filter.install())
            return 11;
        writeText(2, "NOISE: once\nkept\n");
        filter.uninstall();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.standardError, "kept\n");
}

}  // namespace
}  // namespace glimra
