#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <dbus/dbus.h>

#include "platform/foundation/environment.h"

namespace glimra::net::testing {

// Points the Avahi client at a bus for one test, and back afterwards. libdbus reads the address once
// per process and keeps it; resetting its global state makes it read the variable again, so tests
// run in one process do not end up on each other's bus. Only while nothing uses libdbus: made
// before, and destroyed after, every Avahi object of the test.
class SystemBus {
public:
    explicit SystemBus(const std::string& address) : previous_(environmentValue("DBUS_SYSTEM_BUS_ADDRESS")) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        dbus_shutdown();
    }
    ~SystemBus() {
        if (previous_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        dbus_shutdown();
    }

private:
    std::optional<std::string> previous_;
};

}  // namespace glimra::net::testing
