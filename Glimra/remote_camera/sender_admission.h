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

#include "Glimra/remote_camera/sender_connection.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/net/connection.h"
#include "platform/net/network_context.h"

namespace glimra::remote_camera {

struct SenderAdmissionOptions {
    // A new sender that sends no whole frame within this time is closed.
    std::chrono::milliseconds pendingTimeout{5000};
    // New senders waiting for their first whole frame at once; more are closed at once.
    std::size_t maxPending = 4;
    // An admitted sender that sends no whole frame for this long (up to twice this long) is closed;
    // zero: never.
    std::chrono::milliseconds idleTimeout{0};
    // Which frames go on to the adopter (see SenderConnection); empty: all of them.
    SenderConnection::FrameFilter filter;
    // Who speaks in the lines about senders turned away or closed ("<who> closed sender ...").
    std::string who = "Camera link";
    // Where those lines go; empty: nowhere.
    std::function<void(std::string_view line)> report;
};

// The door of a camera-link listener: a new connection is handed on only once its first whole
// frame has arrived, so a client that connects and sends nothing, or only garbage, or trickles
// bytes, never takes the place of a phone. Only a few may wait at once and each for a bounded
// time; an admitted one that falls silent for too long can be closed too.
// Thread: any (internally locked). onAdmitted and onEnded run on the network thread, with no lock
// held; the time-outs are decided there too.
class SenderAdmission : public std::enable_shared_from_this<SenderAdmission> {
public:
    using Admitted = std::function<void(std::shared_ptr<SenderConnection> connection)>;
    using Ended = std::function<void(SenderConnection& connection, std::error_code reason)>;

    // The context and the dispatcher must outlive the admission. onEnded, if set, hears of every
    // offered connection that closes, admitted or not.
    static std::shared_ptr<SenderAdmission> make(net::NetworkContext& context, dispatch::Dispatcher& dispatcher,
                                                 SenderAdmissionOptions options, Admitted onAdmitted,
                                                 Ended onEnded = {});
    ~SenderAdmission();
    SenderAdmission(const SenderAdmission&) = delete;
    SenderAdmission& operator=(const SenderAdmission&) = delete;

    // Puts a newly accepted connection on probation and starts reading it; closes it at once when
    // too many are waiting.
    void offer(std::shared_ptr<net::Connection> connection);
    // Closes every connection still on probation and stops watching the admitted ones for silence.
    void closeAll();
    // Connections on probation.
    std::size_t pendingCount() const;

private:
    struct Waiting {
        std::shared_ptr<SenderConnection> connection;
        dispatch::TimerHandle timeout;
    };
    struct Watched {
        std::weak_ptr<SenderConnection> connection;
        std::uint64_t seenMessages = 0;
        dispatch::TimerHandle check;
    };

    SenderAdmission(net::NetworkContext& context, dispatch::Dispatcher& dispatcher, SenderAdmissionOptions options,
                    Admitted onAdmitted, Ended onEnded);
    void onNetworkThread(std::function<void(SenderAdmission&)> work);
    void admit(SenderConnection& connection);
    void ended(SenderConnection& connection, std::error_code reason);
    void expire(SenderConnection& connection);
    void watchForSilence(const std::shared_ptr<SenderConnection>& connection);
    void checkSilence(SenderConnection& connection);
    std::shared_ptr<SenderConnection> takeWaiting(SenderConnection& connection);
    void say(const std::string& line) const;

    net::NetworkContext& context_;
    dispatch::Dispatcher& dispatcher_;
    const SenderAdmissionOptions options_;
    const Admitted onAdmitted_;
    const Ended onEnded_;
    const std::shared_ptr<dispatch::Queue> timerQueue_;

    mutable std::mutex mutex_;
    std::vector<Waiting> waiting_;
    std::vector<Watched> watched_;
};

}  // namespace glimra::remote_camera
