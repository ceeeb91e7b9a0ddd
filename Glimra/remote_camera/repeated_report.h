#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/dispatcher.h"

namespace glimra::remote_camera {

// The log line of something a peer can make happen many times a second (a waiting sender closed to
// make room, a phone turned away). The first is written as it comes; those that follow within the
// period are only counted, and when the period ends one line gives their number. A flood therefore
// writes about two lines a period, however fast it comes.
//
// Thread: any (internally locked). A noted line is written by the caller of note(), a count on the
// queue given; neither with a lock held. The dispatcher and the queue must outlive the report.
class RepeatedReport {
public:
    using Write = std::function<void(std::string_view line)>;
    // The line for `count` events that were only counted during one period.
    using CountLine = std::function<std::string(std::uint64_t count)>;

    RepeatedReport(dispatch::Dispatcher& dispatcher, dispatch::Queue& queue, dispatch::Duration period,
                   CountLine countLine, Write write);
    // A count not yet written is written now.
    ~RepeatedReport();
    RepeatedReport(const RepeatedReport&) = delete;
    RepeatedReport& operator=(const RepeatedReport&) = delete;

    // Writes the line, or counts it when one was written less than a period ago.
    void note(std::string_view line);

private:
    struct State;
    static void endPeriod(const std::shared_ptr<State>& state);
    static void startPeriod(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace glimra::remote_camera
