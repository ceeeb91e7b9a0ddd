/*
 * Keeps an Avahi client going on a poll thread and tells its owner when the client runs, fails or
 * goes away. connect() notes that a client is wanted and sets off the timer, whose callback runs
 * reconcile() on the poll thread to create the client or free a broken one. Client states arrive
 * in onClientState(), and fail() marks the client broken and sets off the same timer. Once the
 * thread has started, the session's state is changed with the poll lock held.
 */
#include "platform/net/avahi_session.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <avahi-common/error.h>
#include <avahi-common/timeval.h>

namespace glimra::net::detail {

AvahiSession::Lock::Lock(AvahiSession& session) : session_(session) {
    // Avahi holds this lock during callbacks and it is not recursive, so taking it again from a
    // handler would block forever. Until the first callback pollThread_ matches no thread, and the
    // lock is taken.
    if (!session_.onPollThread()) {
        avahi_threaded_poll_lock(session_.poll_);
        locked_ = true;
    }
}

AvahiSession::Lock::~Lock() {
    if (locked_)
        avahi_threaded_poll_unlock(session_.poll_);
}

AvahiSession::AvahiSession(AvahiSessionOwner& owner, AvahiRetry retry)
    : owner_(owner), retry_(retry), nextDelay_(retry.firstDelay) {
    poll_ = avahi_threaded_poll_new();
    if (!poll_)
        throw std::runtime_error("cannot create the Avahi poll");
    const AvahiPoll* api = avahi_threaded_poll_get(poll_);
    timer_ = api->timeout_new(api, nullptr, &AvahiSession::onTimeout, this);
    if (!timer_ || avahi_threaded_poll_start(poll_) < 0) {
        // A constructor that throws runs no destructor, so the poll is freed here, and the timer
        // goes with it.
        avahi_threaded_poll_free(poll_);
        throw std::runtime_error("cannot start the Avahi poll thread");
    }
}

AvahiSession::~AvahiSession() {
    avahi_threaded_poll_lock(poll_);
    wanted_ = false;
    freeClient();
    avahi_threaded_poll_get(poll_)->timeout_free(timer_);
    timer_ = nullptr;
    // Stopping waits for the poll thread, which needs the lock to finish, so the lock is released
    // first.
    avahi_threaded_poll_unlock(poll_);
    avahi_threaded_poll_stop(poll_);
    avahi_threaded_poll_free(poll_);
}

void AvahiSession::connect() {
    wanted_ = true;
    nextDelay_ = retry_.firstDelay;
    // On the poll thread: connects, or lets the owner build on the client already running.
    arm(std::chrono::milliseconds(0));
}

void AvahiSession::disconnect() {
    wanted_ = false;
    avahi_threaded_poll_get(poll_)->timeout_update(timer_, nullptr);
    freeClient();
}

// Only the first failure counts until freeClient() clears broken_, so one breakdown is reported
// and retried once.
void AvahiSession::fail(const std::string& reason) {
    if (broken_)
        return;
    broken_ = true;
    owner_.sessionFailed(reason, nextDelay_);
    // The client is freed from the timer, outside whatever Avahi callback reported the failure.
    arm(std::chrono::milliseconds(0));
}

void AvahiSession::arm(std::chrono::milliseconds delay) {
    timeval when{};
    avahi_elapse_time(&when, static_cast<unsigned>(delay.count()), 0);
    avahi_threaded_poll_get(poll_)->timeout_update(timer_, &when);
}

void AvahiSession::freeClient() {
    broken_ = false;
    if (!client_)
        return;
    owner_.clientGone();
    avahi_client_free(client_);
    client_ = nullptr;
}

void AvahiSession::onTimeout(AvahiTimeout*, void* userdata) {
    auto* self = static_cast<AvahiSession*>(userdata);
    self->markPollThread();
    self->reconcile();
}

void AvahiSession::onClientState(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiSession*>(userdata);
    self->markPollThread();
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Reset before the owner is told, so a failure inside clientRunning() reports and
            // waits the first delay again.
            self->nextDelay_ = self->retry_.firstDelay;
            self->owner_.clientRunning(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            self->owner_.clientSuspended(client);
            break;
        case AVAHI_CLIENT_FAILURE:
            self->fail(describeClientError(avahi_client_errno(client)));
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
    }
}

void AvahiSession::reconcile() {
    avahi_threaded_poll_get(poll_)->timeout_update(timer_, nullptr);
    // Reached when the handler told of a failure calls disconnect() and fail() then arms the timer
    // all the same.
    if (!wanted_) {
        freeClient();
        return;
    }
    if (broken_) {
        freeClient();
        arm(nextDelay_);
        // Doubled after use, so the wait is the one fail() reported: with the defaults 5, 10, 20,
        // 40 and then 60 s, as 80 is cut to the limit. A limit below the first delay counts as the
        // first delay.
        nextDelay_ = std::min(nextDelay_ * 2, std::max(retry_.maxDelay, retry_.firstDelay));
        return;
    }
    if (client_) {
        if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING)
            owner_.clientRunning(client_);
        return;
    }
    int error = 0;
    // Reports RUNNING (or FAILURE) through onClientState before it returns.
    AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                                           &AvahiSession::onClientState, this, &error);
    if (!client) {
        fail(describeClientError(error));
        return;
    }
    if (broken_) {
        avahi_client_free(client);
        return;
    }
    client_ = client;
}

std::string describeClientError(int error) {
    const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string where = bus && *bus ? std::string("the D-Bus system bus at ") + bus : "the D-Bus system bus";
    switch (error) {
        case AVAHI_ERR_NO_DAEMON:
            return "the Avahi daemon is not running or not reachable through " + where + " (" + avahi_strerror(error) +
                   ")";
        case AVAHI_ERR_DISCONNECTED:
            return "the connection to the Avahi daemon was lost (" + std::string(avahi_strerror(error)) + ")";
        default:
            return "cannot use the Avahi daemon through " + where + " (" + avahi_strerror(error) + ")";
    }
}

}  // namespace glimra::net::detail
