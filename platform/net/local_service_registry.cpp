/*
 * Plays the part of a DNS-SD daemon inside one process: advertisers and browsers made here find
 * each other through shared tables. An operation changes the tables under the mutex, collects the
 * resulting events in a list and hands the list to send() after unlocking. Events go to the
 * deliver function if there is one, or wait for deliverPending(). An event looks up its target
 * only when it runs, and lapses if the target was removed or restarted in the meantime.
 * Advertisers and browsers hold the state weakly, so they may outlive the registry.
 */
#include "platform/net/local_service_registry.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

namespace glimra::net {

// Held by shared pointer so that events can refer to it weakly. Starting and stopping need a live
// id, as at() throws for an unknown one.
class LocalServiceRegistry::State : public std::enable_shared_from_this<State> {
public:
    using Outgoing = std::vector<std::function<void()>>;

    explicit State(Deliver deliver) : deliver_(std::move(deliver)) {}

    std::uint64_t addAdvertiser(ServiceAdvertiser::EventHandler onEvent) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = nextId_++;
        advertisers_[id].handler = std::make_shared<ServiceAdvertiser::EventHandler>(std::move(onEvent));
        return id;
    }

    std::uint64_t addBrowser(ServiceBrowser::EventHandler onEvent) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = nextId_++;
        browsers_[id].handler = std::make_shared<ServiceBrowser::EventHandler>(std::move(onEvent));
        return id;
    }

    void removeAdvertiser(std::uint64_t id) {
        Outgoing out;
        {
            std::lock_guard lock(mutex_);
            auto found = advertisers_.find(id);
            if (found == advertisers_.end())
                return;
            // Browsers are told before the entry is erased, since the removed event is built from
            // it. Events still waiting for this advertiser find no entry and are dropped.
            withdraw(found->second, out);
            advertisers_.erase(found);
        }
        send(std::move(out));
    }

    void removeBrowser(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        browsers_.erase(id);
    }

    void advertise(std::uint64_t id, ServiceDescription service) {
        Outgoing out;
        {
            std::lock_guard lock(mutex_);
            Advertiser& advertiser = advertisers_.at(id);
            // Withdrawing uses the old name and type, so it comes before they are overwritten. The
            // new generation then drops events of the old service that have not run yet; browsers
            // still get its removal, as their generation did not change.
            withdraw(advertiser, out);
            ++advertiser.generation;
            advertiser.name = service.name;
            advertiser.service = std::move(service);
            publish(id, advertiser, out);
        }
        send(std::move(out));
    }

    void stopAdvertising(std::uint64_t id) {
        Outgoing out;
        {
            std::lock_guard lock(mutex_);
            Advertiser& advertiser = advertisers_.at(id);
            withdraw(advertiser, out);
            ++advertiser.generation;
            advertiser.service.reset();
        }
        send(std::move(out));
    }

    void browse(std::uint64_t id, std::string type) {
        Outgoing out;
        {
            std::lock_guard lock(mutex_);
            Browser& browser = browsers_.at(id);
            // Results queued for the previous type carry the old generation and are dropped; no
            // removed events are sent for services already reported.
            ++browser.generation;
            browser.type = std::move(type);
            startBrowsing(id, browser, out);
        }
        send(std::move(out));
    }

    void stopBrowsing(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        Browser& browser = browsers_.at(id);
        ++browser.generation;
        browser.type.reset();
    }

    void setAvailable(bool available) {
        Outgoing out;
        {
            std::lock_guard lock(mutex_);
            // Setting the same state again must do nothing: a second true would publish services
            // that are already out, and they would collide with themselves.
            if (available_ == available)
                return;
            available_ = available;
            if (!available) {
                for (auto& [id, advertiser] : advertisers_)
                    withdraw(advertiser, out);
            }
            // Going down, publish() only emits the failed event. Coming back, it starts from the
            // name last used, so a service renamed to "Radio #2" stays that way unless that name
            // is taken too.
            for (auto& [id, advertiser] : advertisers_) {
                if (advertiser.service)
                    publish(id, advertiser, out);
            }
            // Browsers only hear of the failure; once back, publishing tells them what is there.
            if (!available) {
                for (auto& [id, browser] : browsers_) {
                    if (browser.type)
                        startBrowsing(id, browser, out);
                }
            }
        }
        send(std::move(out));
    }

    int deliverPending() {
        int count = 0;
        for (;;) {
            std::function<void()> event;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty())
                    return count;
                // Taken out under the lock but run without it, so a handler may call the registry
                // again. Events queued by handlers are delivered in this same call, and the count
                // includes events that turn out to be dropped.
                event = std::move(pending_.front());
                pending_.pop_front();
            }
            event();
            ++count;
        }
    }

private:
    struct Advertiser {
        std::shared_ptr<ServiceAdvertiser::EventHandler> handler;
        std::optional<ServiceDescription> service;
        std::string name;
        // True only while service is set, so code that finds it true may read service directly.
        bool published = false;
        std::uint64_t generation = 0;
    };
    struct Browser {
        std::shared_ptr<ServiceBrowser::EventHandler> handler;
        std::optional<std::string> type;
        std::uint64_t generation = 0;
    };

    static constexpr const char* kUnavailable = "the service registry is unavailable";

    // The event, checked when it runs: dropped if its object has gone or moved on since.
    void emitAdvertiser(std::uint64_t id, const Advertiser& advertiser, AdvertiserState state, Outgoing& out,
                        std::string reason = {}) {
        AdvertiserEvent event{state, advertiser.name, std::move(reason)};
        // Captures the id and generation and no reference, as the entry may be gone by the time
        // this runs. An event made at generation 1 is dropped once advertise() has raised it to 2.
        out.push_back([weak = weak_from_this(), id, generation = advertiser.generation, event = std::move(event)] {
            auto self = weak.lock();
            if (!self)
                return;
            std::shared_ptr<ServiceAdvertiser::EventHandler> handler;
            {
                std::lock_guard lock(self->mutex_);
                auto found = self->advertisers_.find(id);
                if (found == self->advertisers_.end() || found->second.generation != generation)
                    return;
                // The shared copy keeps the handler alive after the lock is released, even if it
                // removes its own advertiser while running.
                handler = found->second.handler;
            }
            if (*handler)
                (*handler)(event);
        });
    }

    void emitBrowser(std::uint64_t id, const Browser& browser, BrowseEvent event, Outgoing& out) {
        out.push_back([weak = weak_from_this(), id, generation = browser.generation, event = std::move(event)] {
            auto self = weak.lock();
            if (!self)
                return;
            std::shared_ptr<ServiceBrowser::EventHandler> handler;
            {
                std::lock_guard lock(self->mutex_);
                auto found = self->browsers_.find(id);
                if (found == self->browsers_.end() || found->second.generation != generation)
                    return;
                handler = found->second.handler;
            }
            if (*handler)
                (*handler)(event);
        });
    }

    // Gives the service as if resolved on this machine, hence the loopback address. Needs service
    // to be set.
    static DiscoveredService found(const Advertiser& advertiser) {
        DiscoveredService service;
        service.name = advertiser.name;
        service.type = advertiser.service->type;
        service.domain = "local";
        service.host = "localhost";
        service.address = "127.0.0.1";
        service.port = advertiser.service->port;
        service.txt = advertiser.service->txt;
        service.local = true;
        return service;
    }

    // Names clash only within one type and only with published services, so an advertiser about to
    // be published does not count against itself.
    bool nameTaken(const std::string& type, const std::string& name) const {
        for (const auto& [id, other] : advertisers_) {
            if (other.published && other.service->type == type && other.name == name)
                return true;
        }
        return false;
    }

    void publish(std::uint64_t id, Advertiser& advertiser, Outgoing& out) {
        if (!available_) {
            emitAdvertiser(id, advertiser, AdvertiserState::failed, out, kUnavailable);
            return;
        }
        // As the daemon: a description that cannot go out is never published.
        if (std::string problem = txtRecordProblem(advertiser.service->txt); !problem.empty()) {
            emitAdvertiser(id, advertiser, AdvertiserState::failed, out, std::move(problem));
            return;
        }
        // Each step queues an event with the name just chosen: with "Radio" and "Radio #2" taken,
        // the events carry "Radio #2" and then "Radio #3", which is free and gets published.
        while (nameTaken(advertiser.service->type, advertiser.name)) {
            char* next = avahi_alternative_service_name(advertiser.name.c_str());
            advertiser.name = next;
            avahi_free(next);
            emitAdvertiser(id, advertiser, AdvertiserState::nameCollision, out);
        }
        advertiser.published = true;
        emitAdvertiser(id, advertiser, AdvertiserState::registering, out);
        emitAdvertiser(id, advertiser, AdvertiserState::advertising, out);
        for (auto& [browserId, browser] : browsers_) {
            // A browser that is not browsing has no type, and an empty optional equals no string,
            // so it is passed over.
            if (browser.type == advertiser.service->type) {
                emitBrowser(browserId, browser, {BrowseEventKind::added, found(advertiser), {}}, out);
            }
        }
    }

    // Does nothing for a service that is not out, so callers need not check. Only the flag is
    // cleared; service stays, which lets setAvailable() publish it again.
    void withdraw(Advertiser& advertiser, Outgoing& out) {
        if (!advertiser.published)
            return;
        advertiser.published = false;
        for (auto& [browserId, browser] : browsers_) {
            if (browser.type == advertiser.service->type) {
                DiscoveredService gone;
                gone.name = advertiser.name;
                gone.type = advertiser.service->type;
                gone.domain = "local";
                emitBrowser(browserId, browser, {BrowseEventKind::removed, std::move(gone), {}}, out);
            }
        }
    }

    // Tells the browser of services already out; those published later reach it from publish().
    void startBrowsing(std::uint64_t id, Browser& browser, Outgoing& out) {
        if (!available_) {
            emitBrowser(id, browser, {BrowseEventKind::failed, {}, kUnavailable}, out);
            return;
        }
        for (const auto& [advertiserId, advertiser] : advertisers_) {
            if (advertiser.published && advertiser.service->type == browser.type) {
                emitBrowser(id, browser, {BrowseEventKind::added, found(advertiser), {}}, out);
            }
        }
    }

    // Outside the lock: a deliver function may run the events right away.
    void send(Outgoing out) {
        if (deliver_) {
            for (auto& event : out)
                deliver_(std::move(event));
            return;
        }
        std::lock_guard lock(mutex_);
        for (auto& event : out)
            pending_.push_back(std::move(event));
    }

    // Guards the members below except deliver_, which is set at construction and read without it.
    std::mutex mutex_;
    Deliver deliver_;
    std::deque<std::function<void()>> pending_;
    bool available_ = true;
    // Shared by advertisers and browsers and never reused, so a late event cannot reach a newer
    // object under an old id.
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Advertiser> advertisers_;
    std::map<std::uint64_t, Browser> browsers_;
};

namespace {

// Locks the state for each call and does nothing once the registry has gone. Destroying it also
// withdraws its service.
class LocalAdvertiser final : public ServiceAdvertiser {
public:
    LocalAdvertiser(std::weak_ptr<LocalServiceRegistry::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    ~LocalAdvertiser() override {
        if (auto state = state_.lock())
            state->removeAdvertiser(id_);
    }
    void advertise(ServiceDescription service) override {
        if (auto state = state_.lock())
            state->advertise(id_, std::move(service));
    }
    void stopAdvertising() override {
        if (auto state = state_.lock())
            state->stopAdvertising(id_);
    }

private:
    std::weak_ptr<LocalServiceRegistry::State> state_;
    std::uint64_t id_;
};

class LocalBrowser final : public ServiceBrowser {
public:
    LocalBrowser(std::weak_ptr<LocalServiceRegistry::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    ~LocalBrowser() override {
        if (auto state = state_.lock())
            state->removeBrowser(id_);
    }
    void browse(std::string type) override {
        if (auto state = state_.lock())
            state->browse(id_, std::move(type));
    }
    void stopBrowsing() override {
        if (auto state = state_.lock())
            state->stopBrowsing(id_);
    }

private:
    std::weak_ptr<LocalServiceRegistry::State> state_;
    std::uint64_t id_;
};

}  // namespace

LocalServiceRegistry::LocalServiceRegistry(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

// Releases the lasting owner of the state; events that run after it has gone find nothing and
// return.
LocalServiceRegistry::~LocalServiceRegistry() = default;

std::unique_ptr<ServiceAdvertiser> LocalServiceRegistry::makeAdvertiser(ServiceAdvertiser::EventHandler onEvent) {
    return std::make_unique<LocalAdvertiser>(state_, state_->addAdvertiser(std::move(onEvent)));
}

std::unique_ptr<ServiceBrowser> LocalServiceRegistry::makeBrowser(ServiceBrowser::EventHandler onEvent) {
    return std::make_unique<LocalBrowser>(state_, state_->addBrowser(std::move(onEvent)));
}

void LocalServiceRegistry::setAvailable(bool available) {
    state_->setAvailable(available);
}

int LocalServiceRegistry::deliverPending() {
    return state_->deliverPending();
}

}  // namespace glimra::net
