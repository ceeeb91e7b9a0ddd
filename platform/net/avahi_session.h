#pragma once

// Internal to platform/net: one connection to the Avahi daemon on a poll thread of its own, with
// retries when the daemon cannot be reached or goes away. Shared by the advertiser and the browser.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

namespace glimra::net::detail {

struct AvahiRetry {
    std::chrono::milliseconds firstDelay{5000};
    // Each failure in a row doubles the delay up to this.
    std::chrono::milliseconds maxDelay{60000};
};

// Called on the poll thread with the poll lock held.
class AvahiSessionOwner {
public:
    virtual ~AvahiSessionOwner() = default;
    // The client is running: (re)create what belongs to it.
    virtual void clientRunning(AvahiClient* client) = 0;
    // The daemon is renaming the host; published entries must be withdrawn until it runs again.
    virtual void clientSuspended(AvahiClient* /*client*/) {}
    // The client is about to be freed with every object made from it.
    virtual void clientGone() = 0;
    // The daemon could not be used. A retry follows after the current delay.
    virtual void sessionFailed(const std::string& reason, std::chrono::milliseconds retryDelay) = 0;
};

// A sentence for logs: why the client could not be used, naming the bus it tried.
std::string describeClientError(int error);

class AvahiSession {
public:
    AvahiSession(AvahiSessionOwner& owner, AvahiRetry retry);
    // Not from the poll thread.
    ~AvahiSession();
    AvahiSession(const AvahiSession&) = delete;
    AvahiSession& operator=(const AvahiSession&) = delete;

    // The poll lock, or nothing when already on the poll thread (inside a callback).
    class Lock {
    public:
        explicit Lock(AvahiSession& session);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        AvahiSession& session_;
        bool locked_ = false;
    };

    // With the lock held. Connects soon, on the poll thread, unless already connected.
    void connect();
    // With the lock held. Frees the client and cancels any pending retry.
    void disconnect();
    // With the lock held, on the poll thread. Reports the failure, drops the client and retries later.
    void fail(const std::string& reason);

    bool onPollThread() const { return std::this_thread::get_id() == pollThread_.load(); }
    AvahiClient* client() const { return client_; }

private:
    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata);
    static void onTimeout(AvahiTimeout* timeout, void* userdata);
    void markPollThread() { pollThread_ = std::this_thread::get_id(); }
    void reconcile();
    void arm(std::chrono::milliseconds delay);
    void freeClient();

    AvahiSessionOwner& owner_;
    AvahiRetry retry_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiTimeout* timer_ = nullptr;
    AvahiClient* client_ = nullptr;
    std::atomic<std::thread::id> pollThread_{};
    bool wanted_ = false;
    bool broken_ = false;
    std::chrono::milliseconds nextDelay_;
};

}  // namespace glimra::net::detail
