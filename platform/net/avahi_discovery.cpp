/*
 * Publishes and finds DNS-SD services through an Avahi client. The advertiser and the browser each
 * own an AvahiSession, which connects on its poll thread and calls clientRunning(), where the
 * entry group or the service browser is made. Avahi's callbacks carry on from there: group states
 * lead to renaming, publishing again or failing, and browse results start resolvers whose answers
 * become events. Public methods take the session lock, change the wanted service or type, and ask
 * the session to connect or disconnect. Groups, browsers and resolvers belong to the client, so
 * clientGone() forgets them instead of freeing them.
 */
#include "platform/net/avahi_discovery.h"

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "platform/foundation/log.h"
#include "platform/net/avahi_session.h"

namespace glimra::net {
namespace {

// Cuts to tenths without rounding and leaves out a zero tenth: 5000 ms gives "5 s", 1250 ms is 12
// tenths and gives "1.2 s", and 99 ms gives "0 s".
std::string seconds(std::chrono::milliseconds delay) {
    const auto tenths = delay.count() / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// Avahi counts the suffix up, so "Radio" becomes "Radio #2" and then "Radio #3". If it returns
// null, the suffix is added here. Its string is copied, then released with avahi_free(), which
// accepts null.
std::string alternativeName(const std::string& name) {
    char* next = avahi_alternative_service_name(name.c_str());
    std::string result = next ? next : name + " #2";
    avahi_free(next);
    return result;
}

std::string clientError(AvahiClient* client) {
    return avahi_strerror(avahi_client_errno(client));
}

class AvahiAdvertiser final : public ServiceAdvertiser, private detail::AvahiSessionOwner {
public:
    AvahiAdvertiser(EventHandler onEvent, AvahiOptions options)
        : onEvent_(std::move(onEvent)), session_(*this, {options.retryDelay, options.maxRetryDelay}) {}

    ~AvahiAdvertiser() override { stopAdvertising(); }

    // Replaces a service already out: its group is freed first, so clientRunning() finds none and
    // builds a new one under the name asked for. A client that is already up is kept, and
    // connect() only makes the poll thread call clientRunning() again.
    void advertise(ServiceDescription service) override {
        detail::AvahiSession::Lock lock(session_);
        withdraw();
        name_ = service.name;
        service_ = std::move(service);
        failureLogged_ = false;
        session_.connect();
    }

    void stopAdvertising() override {
        detail::AvahiSession::Lock lock(session_);
        // The group is freed before disconnect() frees the client it was made from. With service_
        // cleared, clientRunning() and sessionFailed() return at once.
        withdraw();
        service_.reset();
        session_.disconnect();
    }

private:
    void emit(AdvertiserState state, std::string reason = {}) {
        if (onEvent_)
            onEvent_(AdvertiserEvent{state, name_, std::move(reason)});
    }

    // Takes the service off the network; the client stays for the next one.
    void withdraw() {
        if (group_) {
            avahi_entry_group_free(group_);
            group_ = nullptr;
        }
    }

    // Called on each change to the running state and again after connect(), so it must bear
    // repetition: it makes a group only when there is none and publishes only into an empty one.
    void clientRunning(AvahiClient* client) override {
        if (!service_)
            return;
        if (!group_) {
            group_ = avahi_entry_group_new(client, &AvahiAdvertiser::onGroupState, this);
            if (!group_) {
                session_.fail("cannot create an Avahi entry group (" + clientError(client) + ")");
                return;
            }
        }
        if (avahi_entry_group_is_empty(group_))
            publish();
    }

    void clientSuspended(AvahiClient*) override {
        // Resetting empties the group but keeps it, so the next clientRunning() finds it empty and
        // publishes into it again.
        if (group_)
            avahi_entry_group_reset(group_);
    }

    void clientGone() override { group_ = nullptr; }

    void sessionFailed(const std::string& reason, std::chrono::milliseconds retryDelay) override {
        if (!service_)
            return;
        // One log line per run of failures, while the event goes out for each failed attempt.
        if (!failureLogged_) {
            failureLogged_ = true;
            logMessage(LogCategory::network, "Cannot advertise \"" + name_ + "\" (" + service_->type + "): " + reason +
                                                 "; retrying every " + seconds(retryDelay) + " or so");
        }
        emit(AdvertiserState::failed, reason);
    }

    void publish() {
        // The daemon would refuse it on every attempt: say why, and wait for the next advertise().
        if (const std::string problem = txtRecordProblem(service_->txt); !problem.empty()) {
            if (!failureLogged_) {
                failureLogged_ = true;
                logMessage(LogCategory::network,
                           "Cannot advertise \"" + name_ + "\" (" + service_->type + "): " + problem);
            }
            // Emitted directly and not through session_.fail(), which would drop the client and
            // arm a retry.
            emit(AdvertiserState::failed, problem);
            return;
        }
        AvahiStringList* txt = nullptr;
        for (const auto& record : service_->txt)
            txt = avahi_string_list_add_pair(txt, record.key.c_str(), record.value.c_str());
        // Each collision costs one attempt and moves the name on: "Radio" after 50 collisions has
        // become "Radio #51", the result is still a collision, and the failure path below takes
        // over.
        int result = AVAHI_OK;
        // A local collision (another service of this machine has the name) shows up right here.
        for (int attempt = 0; attempt < 50; ++attempt) {
            result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                          AvahiPublishFlags(0), name_.c_str(), service_->type.c_str(),
                                                          nullptr, nullptr, service_->port, txt);
            if (result != AVAHI_ERR_COLLISION)
                break;
            name_ = alternativeName(name_);
            emit(AdvertiserState::nameCollision);
            // The handler may have withdrawn the service.
            if (!group_ || !service_) {
                avahi_string_list_free(txt);
                return;
            }
        }
        avahi_string_list_free(txt);
        if (result >= 0)
            result = avahi_entry_group_commit(group_);
        if (result < 0) {
            session_.fail("cannot publish the service (" + std::string(avahi_strerror(result)) + ")");
            return;
        }
        // Said here because onGroupState() passes over REGISTERING; the advertising event follows
        // once the daemon reports the group established.
        emit(AdvertiserState::registering);
    }

    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<AvahiAdvertiser*>(userdata);
        // Called from inside avahi_entry_group_new, before group_ is set, and for groups withdrawn since.
        if (self->group_ && group != self->group_)
            return;
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                // A set failureLogged_ means an earlier failure was logged and this success ends
                // it; clearing it lets the next failure be logged.
                if (!self->failureLogged_) {
                    // Quiet on the first success; only a recovery is worth a line.
                } else {
                    logMessage(LogCategory::network, "Advertising \"" + self->name_ + "\" again");
                    self->failureLogged_ = false;
                }
                self->emit(AdvertiserState::advertising);
                break;
            case AVAHI_ENTRY_GROUP_COLLISION: {
                // Someone else on the network has the name: take Avahi's alternative and publish again.
                self->name_ = alternativeName(self->name_);
                self->emit(AdvertiserState::nameCollision);
                // advertise() or stopAdvertising() called from the handler frees this group, so it
                // must not be touched unless it is still the current one.
                if (self->group_ != group || !self->service_)
                    return;
                // The group still holds the entry under the old name, and publish() needs an empty
                // one.
                avahi_entry_group_reset(group);
                self->publish();
                break;
            }
            case AVAHI_ENTRY_GROUP_FAILURE:
                self->session_.fail("the daemon could not publish the service (" +
                                    clientError(avahi_entry_group_get_client(group)) + ")");
                break;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                break;
        }
    }

    EventHandler onEvent_;
    std::optional<ServiceDescription> service_;
    // The name in use, which differs from service_->name after a collision and is kept across
    // reconnects until the next advertise().
    std::string name_;
    AvahiEntryGroup* group_ = nullptr;
    bool failureLogged_ = false;
    // Last: destroyed first, stopping the poll thread before the members it calls back into go.
    detail::AvahiSession session_;
};

// Reports a service once, however many interfaces show it. onBrowse() records the sightings and
// starts a resolver for each; the first one to succeed yields the added event, and the loss of the
// last sighting yields the removed event.
class AvahiBrowser final : public ServiceBrowser, private detail::AvahiSessionOwner {
public:
    AvahiBrowser(EventHandler onEvent, AvahiOptions options)
        : onEvent_(std::move(onEvent)), session_(*this, {options.retryDelay, options.maxRetryDelay}) {}

    ~AvahiBrowser() override { stopBrowsing(); }

    // Starts over for the new type. Services found so far are forgotten without removed events,
    // and freeing the old browser makes clientRunning() create a new one.
    void browse(std::string type) override {
        detail::AvahiSession::Lock lock(session_);
        dropLookups();
        services_.clear();
        type_ = std::move(type);
        failureLogged_ = false;
        session_.connect();
    }

    void stopBrowsing() override {
        detail::AvahiSession::Lock lock(session_);
        // Lookups go first, while their client still exists. With services_ empty, the
        // clientGone() call inside disconnect() has nothing to report as removed.
        dropLookups();
        services_.clear();
        type_.reset();
        session_.disconnect();
    }

private:
    // One service as seen on one interface and protocol.
    using Instance = std::tuple<AvahiIfIndex, AvahiProtocol>;
    struct Known {
        std::set<Instance> instances;
        // Set with the added event; only a service that was reported gets a removed event.
        bool reported = false;
    };
    // By name and domain.
    using Key = std::pair<std::string, std::string>;

    void emit(BrowseEventKind kind, DiscoveredService service, std::string reason = {}) {
        if (onEvent_)
            onEvent_(BrowseEvent{kind, std::move(service), std::move(reason)});
    }

    void dropLookups() {
        for (AvahiServiceResolver* resolver : resolvers_)
            avahi_service_resolver_free(resolver);
        resolvers_.clear();
        if (browser_) {
            avahi_service_browser_free(browser_);
            browser_ = nullptr;
        }
    }

    void clientRunning(AvahiClient* client) override {
        if (!type_ || browser_)
            return;
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type_->c_str(), nullptr,
                                             AvahiLookupFlags(0), &AvahiBrowser::onBrowse, this);
        if (!browser_)
            session_.fail("cannot browse for " + *type_ + " (" + clientError(client) + ")");
    }

    void clientGone() override {
        // Freed with the client.
        browser_ = nullptr;
        resolvers_.clear();
        // Nothing can vouch for what was found; it is found again once the daemon is back.
        for (auto& [key, known] : services_) {
            if (known.reported)
                emit(BrowseEventKind::removed, removal(key));
        }
        // With the map empty, sightings from the next client count as new and are reported as
        // added again.
        services_.clear();
    }

    void sessionFailed(const std::string& reason, std::chrono::milliseconds retryDelay) override {
        if (!type_)
            return;
        // Cleared only by browse(), so each browse() logs its first failure and later ones go out
        // just as events.
        if (!failureLogged_) {
            failureLogged_ = true;
            logMessage(LogCategory::network, "Cannot browse for " + *type_ + ": " + reason + "; retrying every " +
                                                 seconds(retryDelay) + " or so");
        }
        emit(BrowseEventKind::failed, {}, reason);
    }

    DiscoveredService removal(const Key& key) const {
        DiscoveredService service;
        service.name = key.first;
        service.type = type_.value_or("");
        service.domain = key.second;
        return service;
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiBrowser*>(userdata);
        // Events pass while browser_ is still null, as during avahi_service_browser_new(); after
        // that they must come from the current browser.
        if (self->browser_ && browser != self->browser_)
            return;
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                Known& known = self->services_[{name, domain}];
                if (!known.instances.insert({interface, protocol}).second)
                    break;
                // One resolver per sighting, since a service may answer on one interface and not
                // on another. onResolve() matches the answer by name, domain, interface and
                // protocol.
                AvahiServiceResolver* resolver = avahi_service_resolver_new(
                    avahi_service_browser_get_client(browser), interface, protocol, name, type, domain,
                    AVAHI_PROTO_INET, AvahiLookupFlags(0), &AvahiBrowser::onResolve, self);
                if (resolver)
                    self->resolvers_.insert(resolver);
                break;
            }
            case AVAHI_BROWSER_REMOVE: {
                auto found = self->services_.find({name, domain});
                if (found == self->services_.end())
                    break;
                // A resolver for this instance may still be at work; onResolve() ignores its
                // answer because the instance is no longer listed.
                found->second.instances.erase({interface, protocol});
                if (!found->second.instances.empty())
                    break;
                // Read before the entry is erased, which in turn happens before the event, because
                // a handler that calls browse() clears the map.
                const bool reported = found->second.reported;
                self->services_.erase(found);
                if (reported)
                    self->emit(BrowseEventKind::removed, self->removal({name, domain}));
                break;
            }
            case AVAHI_BROWSER_FAILURE:
                self->session_.fail("browsing for " + self->type_.value_or("") + " failed (" +
                                    clientError(avahi_service_browser_get_client(browser)) + ")");
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                break;
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags flags, void* userdata) {
        auto* self = static_cast<AvahiBrowser*>(userdata);
        // Each resolver is used for a single answer and leaves the set with it. One that is not in
        // the set is ignored.
        if (self->resolvers_.erase(resolver) == 0)
            return;
        if (event == AVAHI_RESOLVER_FOUND) {
            auto found = self->services_.find({name, domain});
            // The service may have gone while the lookup ran, or another interface may have
            // answered first; either way there is nothing to add.
            if (found != self->services_.end() && found->second.instances.count({interface, protocol}) &&
                !found->second.reported) {
                found->second.reported = true;
                DiscoveredService service;
                service.name = name;
                service.type = type;
                service.domain = domain;
                service.host = host ? host : "";
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                if (address)
                    avahi_address_snprint(text, sizeof text, address);
                service.address = text;
                service.port = port;
                service.local = (flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0;
                for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
                    char* key = nullptr;
                    char* value = nullptr;
                    // Key and value are fresh copies that must be freed here. A record without "="
                    // has no value and is stored with an empty one.
                    if (avahi_string_list_get_pair(item, &key, &value, nullptr) == 0) {
                        service.txt.push_back({key ? key : "", value ? value : ""});
                        avahi_free(key);
                        avahi_free(value);
                    }
                }
                self->emit(BrowseEventKind::added, std::move(service));
            }
        } else {
            logMessage(LogCategory::network, "Cannot resolve \"" + std::string(name) + "\" (" + type +
                                                 "): " + clientError(avahi_service_resolver_get_client(resolver)));
        }
        avahi_service_resolver_free(resolver);
    }

    EventHandler onEvent_;
    std::optional<std::string> type_;
    AvahiServiceBrowser* browser_ = nullptr;
    std::set<AvahiServiceResolver*> resolvers_;
    std::map<Key, Known> services_;
    bool failureLogged_ = false;
    detail::AvahiSession session_;
};

}  // namespace

std::unique_ptr<ServiceAdvertiser> makeAvahiAdvertiser(ServiceAdvertiser::EventHandler onEvent, AvahiOptions options) {
    return std::make_unique<AvahiAdvertiser>(std::move(onEvent), options);
}

std::unique_ptr<ServiceBrowser> makeAvahiBrowser(ServiceBrowser::EventHandler onEvent, AvahiOptions options) {
    return std::make_unique<AvahiBrowser>(std::move(onEvent), options);
}

}  // namespace glimra::net
