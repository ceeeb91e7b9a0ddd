#pragma once

#include <chrono>
#include <memory>

#include "platform/net/service_discovery.h"

namespace glimra::net {

// DNS-SD through the Avahi daemon, reached over the D-Bus system bus (DBUS_SYSTEM_BUS_ADDRESS when
// set). Each object runs its own Avahi poll thread; events arrive on it, with Avahi's lock held, so
// handlers must be quick and must not destroy the object that called them.
//
// When the daemon cannot be reached, or goes away, the failure is logged once, reported as an event,
// and the connection is tried again after retryDelay, doubling up to maxRetryDelay.
struct AvahiOptions {
    std::chrono::milliseconds retryDelay{5000};
    std::chrono::milliseconds maxRetryDelay{60000};
};

// On a name collision the service is renamed with Avahi's alternative name ("Name #2", ...) and
// published again; the event carries the new name.
std::unique_ptr<ServiceAdvertiser> makeAvahiAdvertiser(ServiceAdvertiser::EventHandler onEvent,
                                                       AvahiOptions options = {});

// Resolves IPv4 addresses: the phone and the desktop meet on the local IPv4 network.
std::unique_ptr<ServiceBrowser> makeAvahiBrowser(ServiceBrowser::EventHandler onEvent, AvahiOptions options = {});

}  // namespace glimra::net
