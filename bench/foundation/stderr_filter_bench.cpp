/*
 * Compares the throughput of a StderrFilter installed on a pipe with that of a thread that merely
 * copies from one pipe to another. Both push the same generated log text, and a Drain thread
 * empties the last pipe so that a full pipe does not block the writers for good. Teardown runs
 * from the writing end: a reader finishes only after the write end feeding it is closed.
 */
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/stderr_filter.h"

namespace glimra {
namespace {

// 100-byte lines, one in ten carrying a marker.
std::string sampleText(size_t bytes) {
    // Only whole lines are added, so the text may pass the requested size: 1,048,576 bytes asked
    // for gives 10,486 lines, or 1,048,600 bytes.
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
        std::string line = i % 10 == 0 ? "2026-01-01 10:00:00 CMIO_Unit_Input " : "2026-01-01 10:00:00 capture: frame ";
        line += std::to_string(i);
        line.resize(99, '.');
        text += line + "\n";
    }
    return text;
}

void writeAll(int fd, const std::string& text) {
    // A pipe may accept fewer bytes than offered, so each pass continues from where the last write
    // stopped. An error ends the loop without a report to the caller.
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

// Reads a pipe to its end on a thread of its own.
struct Drain {
    int readFd = -1;
    std::thread thread;
    explicit Drain(int fd)
        : readFd(fd), thread([fd] {
              char buffer[65536];
              while (::read(fd, buffer, sizeof buffer) > 0) {
              }
          }) {}
    ~Drain() {
        // The thread leaves its loop when read returns 0, which needs every write end closed
        // beforehand. Joining first also keeps the descriptor open while the thread still reads
        // from it.
        thread.join();
        ::close(readFd);
    }
};

void BM_StderrFilterThroughput(benchmark::State& state) {
    const std::string text = sampleText(1 << 20);
    int sink[2];
    if (::pipe(sink) != 0)
        return state.SkipWithError("pipe");
    Drain drain(sink[0]);
    const int descriptor = sink[1];  // stands in for standard error
    {
        StderrFilter filter([](std::string_view line) { return line.find("CMIO_") != std::string_view::npos; },
                            {.descriptor = descriptor});
        if (!filter.install())
            return state.SkipWithError("install");
        for (auto _ : state)
            writeAll(descriptor, text);
        filter.uninstall();
    }
    ::close(descriptor);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Other threads do much of the work, so wall time is measured rather than the CPU time of the
// writing thread.
BENCHMARK(BM_StderrFilterThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the same bytes through a pipe, copied by a thread with plain reads and writes.
void BM_PlainPipeCopy(benchmark::State& state) {
    const std::string text = sampleText(1 << 20);
    // Bytes go from this thread into source, through the copier into sink, and from there to the
    // drain.
    int sink[2], source[2];
    if (::pipe(sink) != 0 || ::pipe(source) != 0)
        return state.SkipWithError("pipe");
    Drain drain(sink[0]);
    std::thread copier([in = source[0], out = sink[1]] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(in, buffer, sizeof buffer)) > 0)
            writeAll(out, std::string(buffer, static_cast<size_t>(n)));
        ::close(in);
        ::close(out);
    });
    for (auto _ : state)
        writeAll(source[1], text);
    ::close(source[1]);
    // End of file on source stops the copier, which then closes the write end of sink and so lets
    // the drain finish.
    copier.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainPipeCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace glimra
