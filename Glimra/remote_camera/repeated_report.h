#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/dispatcher.h"

namespace glimra::remote_camera {

// How long the phone link's repeated lines are counted before their number is written.
inline constexpr dispatch::Duration kRepeatedLinePeriod = std::chrono::seconds(10);

// The log line of something a peer can make happen many times a second (a connection taken on or
// turned away, a waiting sender closed to make room). A line that tells something new is written as
// it comes; those that follow within the period are only counted, and when the period ends one line
// gives their number. A flood therefore writes a few lines a period, however fast it comes.
//
// What is new: the first line of the report once it has been quiet for a whole period, and the
// first line of each key (a peer's address, say) since then, for up to kMaxKeys keys. Lines noted
// without a key are all of one key.
//
// Thread: any (internally locked). A noted line is written by the caller of note(), a count on the
// queue given; neither with a lock held. The dispatcher and the queue must outlive the report.
class RepeatedReport {
public:
    using Write = std::function<void(std::string_view line)>;
    // The line for `count` lines that were only counted during one period; `inThePeriod` reads
    // "in the last 10 s" (for a period of ten seconds).
    using CountLine = std::function<std::string(std::uint64_t count, const std::string& inThePeriod)>;

    // Keys remembered until the report goes quiet; lines of further keys are counted.
    static constexpr std::size_t kMaxKeys = 16;

    RepeatedReport(dispatch::Dispatcher& dispatcher, dispatch::Queue& queue, dispatch::Duration period,
                   CountLine countLine, Write write);
    // A count not yet written is written now.
    ~RepeatedReport();
    RepeatedReport(const RepeatedReport&) = delete;
    RepeatedReport& operator=(const RepeatedReport&) = delete;

    // Writes the line when it tells something new (see above), else counts it.
    void note(std::string_view line, std::string_view key = {});

private:
    struct State;
    static void endPeriod(const std::shared_ptr<State>& state);
    static void startPeriod(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace glimra::remote_camera
