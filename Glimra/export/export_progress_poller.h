#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Glimra/export/movie_export_session.h"
#include "platform/dispatch/dispatcher.h"

// Asks a running export session for its progress every 0.2 s and hands each value on, until the
// session has ended or is gone, or the poller is cancelled. It holds the session weakly: polling
// never keeps a session alive, and a session released between two looks ends the polling without
// another report.
//
// Thread: made and cancelled on the export's thread; the looks and the reports run on a serial
// queue of the dispatcher, their pauses are the dispatcher's timers (a manual clock in tests).
namespace glimra::exporter {

class ExportProgressPoller {
public:
    using Report = std::function<void(double fraction)>;
    static constexpr std::chrono::milliseconds kInterval{200};

    // Starts polling: the first look comes one interval from now. The dispatcher must outlive the
    // poller.
    ExportProgressPoller(dispatch::Dispatcher& dispatcher, std::weak_ptr<const MovieExportSession> session,
                         Report report);
    // Cancels.
    ~ExportProgressPoller();
    ExportProgressPoller(const ExportProgressPoller&) = delete;
    ExportProgressPoller& operator=(const ExportProgressPoller&) = delete;

    // Stops polling and waits for a report under way to return; once it has returned no report
    // comes any more. Never call it from inside the report.
    void cancel();

    // True until the polling has ended by itself or was cancelled.
    bool isPolling() const;

private:
    struct State;
    static dispatch::TimerHandle planLook(const std::shared_ptr<State>& state);
    // One look: the session's progress handed on, then the next look planned unless the session
    // has ended, is gone or the poller was cancelled meanwhile.
    static void look(const std::weak_ptr<State>& weakState);

    std::shared_ptr<State> state_;
};

}  // namespace glimra::exporter
