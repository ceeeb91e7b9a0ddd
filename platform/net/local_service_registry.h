#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/service_discovery.h"

namespace glimra::net {

// An in-process stand-in for DNS-SD: advertisers and browsers made from the same registry see each
// other, and nothing else does. Names collide as on the network (the later one is renamed the way
// the daemon would), and setAvailable(false) makes it behave like a machine without the daemon.
//
// Events never arrive inside a call on the registry or its objects: each is handed to the deliver
// function given at construction, or, without one, kept until deliverPending() runs them on the
// calling thread. An event whose advertiser or browser has been stopped or destroyed in the
// meantime is dropped.
class LocalServiceRegistry {
public:
    using Deliver = std::function<void(std::function<void()> event)>;

    explicit LocalServiceRegistry(Deliver deliver = {});
    ~LocalServiceRegistry();
    LocalServiceRegistry(const LocalServiceRegistry&) = delete;
    LocalServiceRegistry& operator=(const LocalServiceRegistry&) = delete;

    // The objects may outlive the registry; they then do nothing.
    std::unique_ptr<ServiceAdvertiser> makeAdvertiser(ServiceAdvertiser::EventHandler onEvent);
    std::unique_ptr<ServiceBrowser> makeBrowser(ServiceBrowser::EventHandler onEvent);

    // While unavailable, advertise() and browse() fail with a reason, and every service is withdrawn;
    // advertisers and browsers take up their work again once it is available.
    void setAvailable(bool available);

    // Runs the events kept so far, and those they cause, in order. Returns how many ran.
    int deliverPending();

    class State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace glimra::net
