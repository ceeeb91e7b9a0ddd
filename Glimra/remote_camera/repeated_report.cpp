/*
 * Thins out a burst of similar log lines: new ones are written at once, the rest become a number
 * written when a timer ends the period. Noting, the timer and destruction share one locked state,
 * and each takes what it needs under the lock and writes after releasing it.
 */
#include "Glimra/remote_camera/repeated_report.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace glimra::remote_camera {
namespace {

// "10 s", "1.5 s", "0.25 s": seconds to the microsecond, without trailing zeros.
std::string periodText(dispatch::Duration period) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(period).count();
    std::string text = std::to_string(micros / 1'000'000);
    if (const auto fraction = micros % 1'000'000; fraction != 0) {
        // Adding a million keeps the leading zeros: a fraction of 50,000 becomes "1050000", then
        // "050000", then "05", so the period reads "0.05 s".
        std::string digits = std::to_string(1'000'000 + fraction).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text + " s";
}

}  // namespace

// Held by shared_ptr so that the timer can refer to it weakly: a period that ends after the report
// is gone finds nothing to do.
struct RepeatedReport::State {
    State(dispatch::Dispatcher& d, dispatch::Queue& q, dispatch::Duration p, CountLine c, Write w)
        : dispatcher(d),
          queue(q),
          period(p),
          inThePeriod("in the last " + periodText(p)),
          countLine(std::move(c)),
          write(std::move(w)) {}

    void writeCount(std::uint64_t count) const {
        if (count > 0 && write)
            write(countLine(count, inThePeriod));
    }

    dispatch::Dispatcher& dispatcher;
    dispatch::Queue& queue;
    const dispatch::Duration period;
    const std::string inThePeriod;
    const CountLine countLine;
    const Write write;

    std::mutex mutex;
    bool inPeriod = false;                 // a line was written, or a count, less than a period ago
    std::vector<std::string> keysWritten;  // since the report was last quiet for a whole period
    std::uint64_t counted = 0;
    dispatch::TimerHandle periodEnd;
};

RepeatedReport::RepeatedReport(dispatch::Dispatcher& dispatcher, dispatch::Queue& queue, dispatch::Duration period,
                               CountLine countLine, Write write)
    : state_(std::make_shared<State>(dispatcher, queue, period, std::move(countLine), std::move(write))) {}

RepeatedReport::~RepeatedReport() {
    std::uint64_t counted = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->periodEnd.cancel();
        // Taking the count and zeroing it under the lock keeps a period ending at the same moment
        // from writing it too.
        counted = std::exchange(state_->counted, 0);
    }
    state_->writeCount(counted);
}

// With the state's mutex held.
void RepeatedReport::startPeriod(const std::shared_ptr<State>& state) {
    state->inPeriod = true;
    state->periodEnd =
        state->dispatcher.scheduleOnce(state->period, state->queue, [weak = std::weak_ptr<State>(state)] {
            if (const auto s = weak.lock())
                endPeriod(s);
        });
}

// With a ten-second period, a line at 0 s followed by five repeats gives a count of 5 at 10 s. If
// nothing more is counted by 20 s, the keys are forgotten and the next line is written in full.
void RepeatedReport::endPeriod(const std::shared_ptr<State>& state) {
    std::uint64_t counted = 0;
    {
        std::lock_guard lock(state->mutex);
        counted = std::exchange(state->counted, 0);
        // After a quiet period the next line is new again; after a busy one counting goes on.
        if (counted > 0) {
            startPeriod(state);
        } else {
            state->inPeriod = false;
            state->keysWritten.clear();
        }
    }
    state->writeCount(counted);
}

void RepeatedReport::note(std::string_view line, std::string_view key) {
    {
        std::lock_guard lock(state_->mutex);
        auto& keys = state_->keysWritten;
        const bool known = std::find(keys.begin(), keys.end(), key) != keys.end();
        // Once 16 keys are remembered, a line with a seventeenth is counted although it was never
        // written.
        if (known || keys.size() >= kMaxKeys) {
            ++state_->counted;
            return;
        }
        keys.emplace_back(key);
        // A new key within a running period is written but does not restart the timer, so the
        // count is not put off.
        if (!state_->inPeriod)
            startPeriod(state_);
    }
    if (state_->write)
        state_->write(line);
}

}  // namespace glimra::remote_camera
