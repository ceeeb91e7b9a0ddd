#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra::net {

// DNS-SD: telling the local network that a service runs here, and finding the ones that do.

struct TxtRecord {
    std::string key;
    std::string value;
    bool operator==(const TxtRecord&) const = default;
};

// Why the records cannot go out as DNS-SD TXT strings, or empty when they can: each becomes one
// "key=value" string of at most 255 bytes, and a key is not empty and holds no '='.
std::string txtRecordProblem(const std::vector<TxtRecord>& txt);

struct ServiceDescription {
    // The instance name people see, e.g. "Studio Mac".
    std::string name;
    // e.g. "_glimracam._tcp".
    std::string type;
    std::uint16_t port = 0;
    std::vector<TxtRecord> txt;
};

enum class AdvertiserState {
    // Not advertising: before advertise() and after stopAdvertising().
    idle,
    // Asking the daemon to publish; also while waiting to try again after a failure.
    registering,
    // Published under event.name.
    advertising,
    // The name was taken; the service is published again under the alternative in event.name.
    nameCollision,
    // Could not publish; event.reason says why. A new attempt follows after a while, unless the
    // description itself cannot be published (see txtRecordProblem): that waits for advertise().
    failed,
};

std::string_view toString(AdvertiserState state);

struct AdvertiserEvent {
    AdvertiserState state = AdvertiserState::idle;
    // The name the service is (to be) published under.
    std::string name;
    // For failed: a sentence saying why.
    std::string reason;
};

// Publishes one service at a time. Events arrive on a thread of the implementation's choosing,
// never inside advertise() or stopAdvertising(); handlers hop to their own queue.
class ServiceAdvertiser {
public:
    using EventHandler = std::function<void(const AdvertiserEvent& event)>;

    virtual ~ServiceAdvertiser() = default;
    // Replaces whatever was advertised before.
    virtual void advertise(ServiceDescription service) = 0;
    // Withdraws the service and cancels any pending retry. Once it returns, no event is delivered
    // until the next advertise().
    virtual void stopAdvertising() = 0;
};

struct DiscoveredService {
    std::string name;
    std::string type;
    std::string domain;
    // Host name and the address it resolved to; empty for removals.
    std::string host;
    std::string address;
    std::uint16_t port = 0;
    std::vector<TxtRecord> txt;
    // The service was published by this machine.
    bool local = false;
};

enum class BrowseEventKind { added, removed, failed };

std::string_view toString(BrowseEventKind kind);

struct BrowseEvent {
    BrowseEventKind kind = BrowseEventKind::added;
    // For removed, only name, type and domain are filled in.
    DiscoveredService service;
    // For failed: a sentence saying why. A new attempt follows after a while.
    std::string reason;
};

// Watches the network for services of one type. Each service is reported added once it has been
// resolved, and removed once it is gone, whatever number of interfaces it was seen on. Events
// arrive on a thread of the implementation's choosing, never inside browse() or stopBrowsing().
class ServiceBrowser {
public:
    using EventHandler = std::function<void(const BrowseEvent& event)>;

    virtual ~ServiceBrowser() = default;
    // Replaces any earlier browse; services already present are reported added.
    virtual void browse(std::string type) = 0;
    // Once it returns, no event is delivered until the next browse().
    virtual void stopBrowsing() = 0;
};

}  // namespace glimra::net
