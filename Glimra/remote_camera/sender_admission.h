#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Glimra/remote_camera/first_message_check.h"
#include "Glimra/remote_camera/repeated_report.h"
#include "Glimra/remote_camera/sender_connection.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/net/connection.h"
#include "platform/net/network_context.h"

namespace glimra::remote_camera {

// Every listener of the link closes an admitted sender that sends no whole frame for this long.
inline constexpr std::chrono::seconds kSenderIdleTimeout{20};

struct SenderAdmissionOptions {
    // A new sender that sends no whole frame within this time is closed.
    std::chrono::milliseconds pendingTimeout{5000};
    // What its first whole frame must be (see SenderConnection); one that fails closes the sender at
    // once, with a line saying why. Empty: any whole frame. The checks run one at a time on a thread
    // of their own, beside the network thread, at most maxPending waiting (see FirstMessageChecks).
    FirstMessageChecks::Check firstMessageCheck = firstMessageProblem;
    // New senders waiting for their first whole frame at once (at least 1). When one more comes, the
    // waiting sender that has been silent longest is closed to make room: a new sender is never
    // turned away, so senders that only wait cannot keep a phone out.
    std::size_t maxPending = 4;
    // Senders handed on to the adopter and not yet started by it (at least 1). When one more is
    // handed on, the one handed on first is closed: with maxPending, this bounds the connections
    // (and descriptors) that neighbours can hold before anyone took them on.
    std::size_t maxUnclaimed = 8;
    // An admitted sender is closed this long after its last whole frame; zero: never.
    std::chrono::milliseconds idleTimeout{0};
    // The lines about senders closed to make room, about those closed for sending nothing valid in
    // time or a first frame that is not valid (once for each address), about admitted ones closed
    // for silence (once for each connection) and about failed accepts are written once a period,
    // with a count of the others (see RepeatedReport).
    std::chrono::milliseconds reportPeriod = std::chrono::duration_cast<std::chrono::milliseconds>(kRepeatedLinePeriod);
    // Which frames go on to the adopter (see SenderConnection); empty: all of them.
    SenderConnection::FrameFilter filter;
    // Who speaks in the lines about senders turned away or closed ("<who> closed sender ...").
    std::string who = "Camera link";
    // Where those lines go; empty: nowhere.
    std::function<void(std::string_view line)> report;
};

// The door of a camera-link listener: a new connection is handed on only once its first whole
// frame has arrived and is a valid message of the link, so a client that connects and sends
// nothing, or only garbage, or trickles bytes, never takes the place of a phone; one whose first
// frame is junk is closed at once. Only a few may wait at once, each for a bounded time; a newcomer
// takes the place of the one silent longest, so a phone that sends its first frame gets in however
// many others keep connecting. Only a few handed on may wait for the adopter to start them, the
// oldest closed first, so connections nobody took on hold a bounded number of descriptors. An
// admitted one that falls silent for too long can be closed too.
// Thread: any (internally locked). onAdmitted and onEnded run on the network thread, with no lock
// held; the time-outs are decided there too.
class SenderAdmission : public std::enable_shared_from_this<SenderAdmission> {
public:
    using Admitted = std::function<void(std::shared_ptr<SenderConnection> connection)>;
    using Ended = std::function<void(SenderConnection& connection, std::error_code reason)>;

    // The context and the dispatcher must outlive the admission, which ends its first-message checks
    // when it goes. onEnded, if set, hears of every offered connection that closes, admitted or not.
    static std::shared_ptr<SenderAdmission> make(net::NetworkContext& context, dispatch::Dispatcher& dispatcher,
                                                 SenderAdmissionOptions options, Admitted onAdmitted,
                                                 Ended onEnded = {});
    ~SenderAdmission();
    SenderAdmission(const SenderAdmission&) = delete;
    SenderAdmission& operator=(const SenderAdmission&) = delete;

    // Puts a newly accepted connection on probation and starts reading it; when too many are waiting,
    // the one silent longest is closed first.
    void offer(std::shared_ptr<net::Connection> connection);
    // Closes every connection still on probation and stops watching the admitted ones for silence.
    void closeAll();
    // The listener could not accept a connection (out of descriptors, say): a line, counted as
    // the others are.
    void acceptFailed(std::string_view reason);
    // Connections on probation.
    std::size_t pendingCount() const;

private:
    struct Waiting {
        std::shared_ptr<SenderConnection> connection;
        dispatch::TimerHandle timeout;
    };
    struct Watched {
        std::weak_ptr<SenderConnection> connection;
        dispatch::TimerHandle check;
    };

    SenderAdmission(net::NetworkContext& context, dispatch::Dispatcher& dispatcher, SenderAdmissionOptions options,
                    Admitted onAdmitted, Ended onEnded);
    void onNetworkThread(std::function<void(SenderAdmission&)> work);
    void firstMessage(SenderConnection& connection, const std::string& problem);
    void admit(const std::shared_ptr<SenderConnection>& sender);
    void refuse(const std::shared_ptr<SenderConnection>& sender, const std::string& problem);
    void ended(SenderConnection& connection, std::error_code reason);
    void expire(SenderConnection& connection);
    void watchForSilence(const std::shared_ptr<SenderConnection>& connection);
    dispatch::TimerHandle scheduleSilenceCheck(const std::shared_ptr<SenderConnection>& connection,
                                               dispatch::Duration delay);
    void checkSilence(const std::shared_ptr<SenderConnection>& connection);
    std::shared_ptr<SenderConnection> takeWaiting(SenderConnection& connection);
    std::shared_ptr<SenderConnection> takeSilentLongest();

    const net::NetworkQueue network_;
    dispatch::Dispatcher& dispatcher_;
    const SenderAdmissionOptions options_;
    const Admitted onAdmitted_;
    const Ended onEnded_;
    const std::shared_ptr<dispatch::Queue> timerQueue_;
    const std::shared_ptr<FirstMessageChecks> checks_;  // none without a check
    RepeatedReport madeRoom_;
    RepeatedReport expired_;
    RepeatedReport refused_;
    RepeatedReport unclaimedClosed_;
    RepeatedReport silent_;
    RepeatedReport acceptFailures_;

    mutable std::mutex mutex_;
    std::vector<Waiting> waiting_;
    std::vector<Watched> watched_;
    std::vector<std::weak_ptr<SenderConnection>> unclaimed_;  // handed on, oldest first
};

}  // namespace glimra::remote_camera
