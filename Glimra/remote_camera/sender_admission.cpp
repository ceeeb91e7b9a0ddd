/*
 * Holds each new connection on a waiting list, with a time-out, until one event takes it off: the
 * verdict on its first message, the time-out, its own end, a newcomer that needs the room, or
 * closeAll(). offer() puts it there, and firstMessage() leads on to admit() or refuse(). An
 * admitted connection is then known only by weak references: one list bounds those not yet
 * adopted, the other drives the silence checks when an idle time is set. One mutex guards the
 * three lists and is let go before a connection is closed or a callback runs.
 */
#include "Glimra/remote_camera/sender_admission.h"

#include <algorithm>
#include <utility>

namespace glimra::remote_camera {
namespace {

RepeatedReport::Write writeTo(std::function<void(std::string_view line)> report) {
    return [report = std::move(report)](std::string_view line) {
        if (report)
            report(line);
    };
}

// "<who> closed 12 more <what> in the last 10 s"
RepeatedReport::CountLine closedCount(std::string who, std::string what) {
    // Nothing separates the count from what, so what must bring its own leading space: 12 and "
    // more senders that fell silent" give "closed 12 more senders that fell silent".
    return [who = std::move(who), what = std::move(what)](std::uint64_t count, const std::string& inThePeriod) {
        return who + " closed " + std::to_string(count) + what + " " + inThePeriod;
    };
}

}  // namespace

std::shared_ptr<SenderAdmission> SenderAdmission::make(net::NetworkContext& context, dispatch::Dispatcher& dispatcher,
                                                       SenderAdmissionOptions options, Admitted onAdmitted,
                                                       Ended onEnded) {
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // object, since the timers and connection handlers get back to it through weak_from_this().
    return std::shared_ptr<SenderAdmission>(
        new SenderAdmission(context, dispatcher, std::move(options), std::move(onAdmitted), std::move(onEnded)));
}

// options is moved from early on, so the later initialisers read options_. They also rely on the
// order of declaration in the class: options_ and timerQueue_ come before the checks and the
// reports built from them.
SenderAdmission::SenderAdmission(net::NetworkContext& context, dispatch::Dispatcher& dispatcher,
                                 SenderAdmissionOptions options, Admitted onAdmitted, Ended onEnded)
    : network_(context.queue()),
      dispatcher_(dispatcher),
      options_(std::move(options)),
      onAdmitted_(std::move(onAdmitted)),
      onEnded_(std::move(onEnded)),
      timerQueue_(dispatcher.makeSerialQueue("com.glimra.camera-link.admission")),
      checks_(options_.firstMessageCheck
                  ? std::make_shared<FirstMessageChecks>(options_.firstMessageCheck, options_.maxPending)
                  : nullptr),
      madeRoom_(dispatcher, *timerQueue_, options_.reportPeriod,
                closedCount(options_.who, " more waiting senders to make room"), writeTo(options_.report)),
      expired_(dispatcher, *timerQueue_, options_.reportPeriod,
               closedCount(options_.who, " more senders that sent no valid message in time"), writeTo(options_.report)),
      refused_(dispatcher, *timerQueue_, options_.reportPeriod,
               closedCount(options_.who, " more senders whose first message was not valid"), writeTo(options_.report)),
      unclaimedClosed_(dispatcher, *timerQueue_, options_.reportPeriod,
                       closedCount(options_.who, " more senders nobody took on, to make room"),
                       writeTo(options_.report)),
      silent_(dispatcher, *timerQueue_, options_.reportPeriod,
              closedCount(options_.who, " more senders that fell silent"), writeTo(options_.report)),
      acceptFailures_(
          dispatcher, *timerQueue_, options_.reportPeriod,
          [who = options_.who](std::uint64_t count, const std::string& inThePeriod) {
              return who + " failed to accept " + std::to_string(count) + " more connections " + inThePeriod;
          },
          writeTo(options_.report)) {}

SenderAdmission::~SenderAdmission() {
    // No weak reference locks any more at this point, so time-outs and connection events that come
    // later find no admission and do nothing.
    closeAll();
    // Its connections may outlive it and keep the checks; the check under way ends here, while the
    // context its answer goes to is still there.
    if (checks_)
        checks_->stop();
}

// Timers fire on the timer queue; what they decide is done on the network thread, in order with
// the connections' own events.
void SenderAdmission::onNetworkThread(std::function<void(SenderAdmission&)> work) {
    // The work holds the admission weakly: a queued task does not prolong its life, and is dropped
    // if it has gone by then.
    network_.post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock())
            work(*self);
    });
}

void SenderAdmission::offer(std::shared_ptr<net::Connection> inner) {
    auto sender = SenderConnection::make(std::move(inner), network_, options_.filter, &dispatcher_.clock(), checks_);
    std::weak_ptr<SenderAdmission> weak = weak_from_this();
    // The timer must not own the sender, or a closed one would live on until its time-out.
    std::weak_ptr<SenderConnection> weakSender = sender;
    std::shared_ptr<SenderConnection> evicted;
    {
        std::lock_guard lock(mutex_);
        // Room is made before the newcomer is added, so it can never be the one evicted. With
        // maxPending 4, a fifth sender pushes one out; a limit of 0 works as 1.
        if (waiting_.size() >= std::max<std::size_t>(options_.maxPending, 1))
            evicted = takeSilentLongest();
        // Scheduled with the mutex held: even a time-out that fires at once has to wait in
        // takeWaiting() until the entry is on the list. The time runs from here and includes the
        // wait for the first-message check.
        auto timeout = dispatcher_.scheduleOnce(options_.pendingTimeout, *timerQueue_, [weak, weakSender] {
            if (const auto self = weak.lock()) {
                self->onNetworkThread([weakSender](SenderAdmission& admission) {
                    if (const auto expired = weakSender.lock())
                        admission.expire(*expired);
                });
            }
        });
        waiting_.push_back({sender, std::move(timeout)});
    }
    if (evicted) {
        madeRoom_.note(options_.who + " closed waiting sender " + evicted->peerName() +
                       ", silent longest, to make room for " + sender->peerName());
        // Closed after the lock is released, because ended() takes the same mutex and a close
        // might report back at once.
        evicted->close();
    }
    // Reading starts only now that the sender is on the waiting list. Begun earlier, a quick first
    // frame would find no entry in firstMessage() and be ignored, and the sender would then time
    // out.
    sender->begin(
        [weak](SenderConnection& s, const std::string& problem) {
            if (const auto self = weak.lock())
                self->firstMessage(s, problem);
        },
        [weak](SenderConnection& s, std::error_code reason) {
            if (const auto self = weak.lock())
                self->ended(s, reason);
        });
}

// With the mutex held.
std::shared_ptr<SenderConnection> SenderAdmission::takeSilentLongest() {
    // lastActivity() is a sequence number of reads, not a time, so there are no ties to break:
    // among 7, 3 and 9, the sender with 3 goes. Any bytes count as activity here, even part of a
    // frame.
    const auto it = std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
        return a.connection->lastActivity() < b.connection->lastActivity();
    });
    if (it == waiting_.end())
        return nullptr;
    auto taken = std::move(it->connection);
    waiting_.erase(it);  // cancels the time-out
    return taken;
}

// Settles races over a waiting sender: the first caller to take it decides what becomes of it, and
// a later one gets null and must leave it alone. The returned pointer keeps the connection alive
// once its entry is gone.
std::shared_ptr<SenderConnection> SenderAdmission::takeWaiting(SenderConnection& connection) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const Waiting& w) { return w.connection.get() == &connection; });
    if (it == waiting_.end())
        return nullptr;
    auto taken = std::move(it->connection);
    waiting_.erase(it);  // cancels the time-out
    return taken;
}

void SenderAdmission::firstMessage(SenderConnection& connection, const std::string& problem) {
    const auto sender = takeWaiting(connection);
    if (!sender)
        return;
    if (problem.empty())
        admit(sender);
    else
        refuse(sender, problem);
}

void SenderAdmission::refuse(const std::shared_ptr<SenderConnection>& sender, const std::string& problem) {
    // The address without the port is the key, so a sender that reconnects from another port still
    // counts as the same one.
    refused_.note(
        options_.who + " closed sender " + sender->peerName() + ", whose first message was not valid: " + problem,
        sender->remoteAddress());
    sender->close();
}

void SenderAdmission::admit(const std::shared_ptr<SenderConnection>& sender) {
    std::shared_ptr<SenderConnection> oldest;
    {
        std::lock_guard lock(mutex_);
        // Closed and adopted senders go before the limit is tested, so they cost nobody a place.
        // isAdopted() locks the connection's mutex inside this one; that is sound only while a
        // connection calls back here with its own mutex released, as it does.
        std::erase_if(unclaimed_, [](const std::weak_ptr<SenderConnection>& w) {
            const auto unclaimed = w.lock();
            return !unclaimed || !unclaimed->isOpen() || unclaimed->isAdopted();
        });
        // With maxUnclaimed 8, the ninth sender handed on closes the first of those still
        // unclaimed.
        if (unclaimed_.size() >= std::max<std::size_t>(options_.maxUnclaimed, 1)) {
            oldest = unclaimed_.front().lock();
            unclaimed_.erase(unclaimed_.begin());
        }
        unclaimed_.push_back(sender);
    }
    if (oldest) {
        unclaimedClosed_.note(options_.who + " closed sender " + oldest->peerName() +
                              ", which nobody took on, to make room for " + sender->peerName());
        oldest->close();
    }
    // Comes before the callback, so that if the adopter closes the connection at once, ended()
    // finds the watch and removes it.
    watchForSilence(sender);
    if (onAdmitted_)
        onAdmitted_(sender);
}

void SenderAdmission::watchForSilence(const std::shared_ptr<SenderConnection>& connection) {
    if (options_.idleTimeout.count() <= 0)
        return;
    // Counted from the last whole frame, not from admission: with a frame at 100 s, an idle time
    // of 20 s and the clock at 101 s, the first check comes in 19 s.
    const dispatch::Duration due = connection->lastMessageAt() + options_.idleTimeout;
    std::lock_guard lock(mutex_);
    watched_.push_back({connection, scheduleSilenceCheck(connection, due - dispatcher_.clock().now())});
}

// Takes no lock itself, since both callers hold the mutex. They must store the handle, as dropping
// it cancels the check.
dispatch::TimerHandle SenderAdmission::scheduleSilenceCheck(const std::shared_ptr<SenderConnection>& connection,
                                                            dispatch::Duration delay) {
    std::weak_ptr<SenderAdmission> weak = weak_from_this();
    std::weak_ptr<SenderConnection> weakSender = connection;
    return dispatcher_.scheduleOnce(delay, *timerQueue_, [weak, weakSender] {
        if (const auto self = weak.lock()) {
            self->onNetworkThread([weakSender](SenderAdmission& admission) {
                if (const auto watched = weakSender.lock())
                    admission.checkSilence(watched);
            });
        }
    });
}

// Due when the idle time has passed since the last whole frame; a frame since then moves the check
// to the idle time after that frame.
void SenderAdmission::checkSilence(const std::shared_ptr<SenderConnection>& connection) {
    // Frames the filter drops count too, because the connection notes the time before it filters.
    // With a 20 s idle time, a check at 120 s that finds a last frame at 112 s is set again for 12
    // s later.
    const dispatch::Duration due = connection->lastMessageAt() + options_.idleTimeout;
    const dispatch::Duration now = dispatcher_.clock().now();
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(watched_.begin(), watched_.end(),
                                     [&](const Watched& w) { return w.connection.lock() == connection; });
        if (it == watched_.end())
            return;
        if (now < due) {
            it->check = scheduleSilenceCheck(connection, due - now);
            return;
        }
        watched_.erase(it);
    }
    // Keyed by address and port, so each connection is a case of its own. The cast drops
    // fractions: 2500 ms is written as 2 s.
    silent_.note(options_.who + " closed sender " + connection->peerName() + ": no complete message for " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.idleTimeout).count()) +
                     " s",
                 connection->peerName());
    connection->close();
}

void SenderAdmission::ended(SenderConnection& connection, std::error_code reason) {
    (void)takeWaiting(connection);
    {
        std::lock_guard lock(mutex_);
        // Sweeps out entries whose connection has already gone as well. unclaimed_ is left as it
        // is; the next admit() prunes it.
        std::erase_if(watched_, [&](const Watched& w) {
            const auto watched = w.connection.lock();
            return !watched || watched.get() == &connection;
        });
    }
    if (onEnded_)
        onEnded_(connection, reason);
}

void SenderAdmission::expire(SenderConnection& connection) {
    // Null when the sender was admitted, refused or evicted while this call was on its way from
    // the timer queue.
    const auto sender = takeWaiting(connection);
    if (!sender)
        return;
    expired_.note(options_.who + " closed sender " + sender->peerName() + ": no valid message in time",
                  sender->remoteAddress());
    sender->close();
}

void SenderAdmission::closeAll() {
    std::vector<Waiting> waiting;
    std::vector<Watched> watched;
    {
        std::lock_guard lock(mutex_);
        // The lists are emptied under the lock and the connections closed outside it. An ended()
        // that follows finds no entry but still tells onEnded_. The swapped-out timer handles go
        // at the end of the function, which cancels their timers.
        waiting.swap(waiting_);
        watched.swap(watched_);
        unclaimed_.clear();  // their owners close them
    }
    for (Waiting& w : waiting)
        w.connection->close();
}

void SenderAdmission::acceptFailed(std::string_view reason) {
    acceptFailures_.note(options_.who + " failed to accept a connection: " + std::string(reason));
}

std::size_t SenderAdmission::pendingCount() const {
    std::lock_guard lock(mutex_);
    // Includes senders whose first frame has arrived but is still being checked.
    return waiting_.size();
}

}  // namespace glimra::remote_camera
