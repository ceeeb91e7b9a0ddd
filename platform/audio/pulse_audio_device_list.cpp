/*
 * Holds a connection to the PulseAudio server on libpulse's own thread and answers device
 * questions by blocking the caller on that connection. Server events travel from the loop thread
 * through announce() to the main queue, where the observers run. Queries go the other way: they
 * take the loop lock, start an operation and wait while a callback fills a struct on the caller's
 * stack. When the connection fails, a timer replaces the context, with growing pauses between
 * attempts.
 */
#include "platform/audio/pulse_audio_device_list.h"

#include <atomic>
#include <mutex>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/audio/pulse_support.h"
#include "platform/foundation/log.h"

namespace glimra::audio {
namespace {

// What the loop thread shares with the main queue; outlives the list while a posted task waits.
struct ChangeRelay {
    // True from the posting of a notification until the main queue begins it, so a burst of events
    // posts one task.
    std::atomic<bool> pending{false};
    DeviceChangeObservers observers;  // main thread only
};

// How long a query on the main thread waits for the server.
constexpr std::chrono::milliseconds kQueryTimeout{2000};

// The state of one list query, handed to the C callbacks as their data pointer. It carries the
// loop so that they can wake the waiting caller.
struct Collected {
    pa_threaded_mainloop* loop;
    std::vector<AudioDevice> devices;
};

void collectSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* collected = static_cast<Collected*>(data);
    // The server's list arrives one entry per call; a non-zero eol marks its end, or an error when
    // negative, and both wake the caller.
    if (eol != 0 || !info) {
        pulse::signalLoop(collected->loop);
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;  // what an output plays, not a microphone
    // The strings in info belong to libpulse and last only for the callback, so they are copied; a
    // null one becomes empty.
    collected->devices.push_back(
        {info->name ? info->name : "", info->description ? info->description : "", info->sample_spec.channels});
}

void collectSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* collected = static_cast<Collected*>(data);
    if (eol != 0 || !info) {
        pulse::signalLoop(collected->loop);
        return;
    }
    if (info->sample_spec.channels < 1)
        return;
    collected->devices.push_back(
        {info->name ? info->name : "", info->description ? info->description : "", info->sample_spec.channels});
}

}  // namespace

struct PulseAudioDeviceList::Impl {
    dispatch::Dispatcher& dispatcher;
    pa_threaded_mainloop* loop = nullptr;
    // These three are touched with the loop locked.
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    // The pause before the next attempt; it doubles with each scheduled retry and returns to
    // kFirstRetry once the server is reached.
    std::chrono::milliseconds nextRetry = kFirstRetry;
    std::atomic<bool> reachable{false};
    std::shared_ptr<ChangeRelay> relay = std::make_shared<ChangeRelay>();

    explicit Impl(dispatch::Dispatcher& d) : dispatcher(d) {}
    ~Impl() {
        // Stopping joins the loop thread, so no callback can run while the timer and the context
        // are freed. Both depend on the loop, which therefore goes last.
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (retry)
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
        dropContext();
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    void dropContext() {
        if (!context)
            return;
        // The callbacks are removed first; otherwise the disconnect would report a state change
        // and stateChanged() would schedule a retry for a context being discarded.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Runs on the loop thread.
    void announce() {
        if (relay->pending.exchange(true))
            return;
        // The task may run after the list is gone, so it holds the relay weakly and does not touch
        // this object.
        std::weak_ptr<ChangeRelay> weak = relay;
        dispatcher.mainQueue().async([weak] {
            auto relay = weak.lock();
            if (!relay)
                return;
            // Cleared before the observers run, so a change that arrives while they read the lists
            // posts a new task instead of being lost.
            relay->pending = false;
            relay->observers.notify();
        });
    }

    // Replaces the context with a new one that starts connecting; false when that failed at once.
    // Called with the loop locked.
    bool startConnecting() {
        dropContext();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Glimra devices");
        if (!context)
            return false;
        pa_context_set_state_callback(
            context, [](pa_context* c, void* data) { static_cast<Impl*>(data)->stateChanged(c); }, this);
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
                static_cast<Impl*>(data)->announce();
            },
            this);
        // A null server name means the default server, and the flag keeps libpulse from launching
        // one that is not running. Success here only means that connecting has begun; the outcome
        // arrives in stateChanged().
        return pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    // With the loop locked, on the loop thread or in a caller waiting for the connection.
    void stateChanged(pa_context* changed) {
        // Wakes a caller that waits for the connection, whatever the new state is.
        pulse::signalLoop(loop);
        // A context that is no longer the current one must not change reachable or schedule a
        // retry.
        if (changed != context)
            return;
        // The states on the way to ready count as good, so they match neither branch below.
        const pa_context_state_t state = pa_context_get_state(changed);
        if (state == PA_CONTEXT_READY) {
            // Server events are included because a change of the default microphone is reported as
            // one.
            const auto mask = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            // Dropping the reference does not cancel the subscription; its result is not waited
            // for.
            if (pa_operation* subscribing = pa_context_subscribe(changed, mask, nullptr, nullptr))
                pa_operation_unref(subscribing);
            nextRetry = kFirstRetry;
            reachable = true;
            logMessage(LogCategory::info, "Sound server reached");
            announce();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            // Only the step from reachable to unreachable is logged and announced, so failed
            // retries stay quiet.
            if (reachable.exchange(false)) {
                logMessage(LogCategory::warning, "The sound server went away; trying to reach it again");
                announce();
            }
            // The failed context stays in place until the retry replaces it, so it is not released
            // inside its own state callback.
            scheduleRetry();
        }
    }

    // Called with the loop locked; one retry waits at a time.
    void scheduleRetry() {
        // One failure can arrive twice, from the state callback and from a caller that saw
        // startConnecting() fail; the second finds the timer set.
        if (retry)
            return;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(std::chrono::microseconds(nextRetry).count()));
        // Doubled after use: the pauses run kFirstRetry, then twice that, then four times, up to
        // kLongestRetry.
        nextRetry = std::min(nextRetry * 2, kLongestRetry);
        retry = pa_threaded_mainloop_get_api(loop)->time_new(
            pa_threaded_mainloop_get_api(loop), &when,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
                auto* impl = static_cast<Impl*>(data);
                // The timer is freed and forgotten before connecting, or scheduleRetry() would
                // take it for one still waiting and set no other.
                api->time_free(event);
                impl->retry = nullptr;
                if (!impl->startConnecting())
                    impl->scheduleRetry();
            },
            this);
    }

    template <typename Request>
    std::vector<AudioDevice> read(Request request) {
        Collected collected{loop, {}};
        pulse::LoopLock lock(loop);
        // Checked under the lock, since the loop thread may replace the context at a retry. No
        // connection and no answer in time both give an empty list.
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return {};
        if (!pulse::waitFor(loop, context, request(&collected), kQueryTimeout)) {
            logMessage(LogCategory::warning, "The sound server did not answer; no sound devices listed");
            return {};
        }
        return std::move(collected.devices);
    }
};

PulseAudioDeviceList::PulseAudioDeviceList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PulseAudioDeviceList::~PulseAudioDeviceList() = default;

Result<std::unique_ptr<PulseAudioDeviceList>> PulseAudioDeviceList::open(dispatch::Dispatcher& dispatcher,
                                                                         std::chrono::milliseconds timeout,
                                                                         Start start) {
    // Created before anything can fail, so that each error return below cleans up through its
    // destructor.
    auto impl = std::make_unique<Impl>(dispatcher);
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop || pa_threaded_mainloop_start(impl->loop) < 0)
        return Error{"Could not start the sound thread."};
    {
        // The lock's scope is inside that of impl, so an error return releases it before the
        // destructor stops the thread, which could not finish while the lock was held.
        pulse::LoopLock lock(impl->loop);
        const bool started = impl->startConnecting();
        if (!started)
            impl->scheduleRetry();
        // The wait runs even when the server is optional; start only decides whether a failure is
        // an error. Otherwise the list opens empty and the connection attempts go on.
        if ((!started || !pulse::waitUntilReady(impl->loop, impl->context, timeout)) && start == Start::serverRequired)
            return Error{"No sound server answers."};
    }
    return std::unique_ptr<PulseAudioDeviceList>(new PulseAudioDeviceList(std::move(impl)));
}

std::vector<AudioDevice> PulseAudioDeviceList::microphones() {
    // The context is read when read() calls this, after it has taken the lock and found the
    // context ready.
    return impl_->read([&](Collected* collected) {
        return pa_context_get_source_info_list(impl_->context, collectSource, collected);
    });
}

std::vector<AudioDevice> PulseAudioDeviceList::outputs() {
    return impl_->read(
        [&](Collected* collected) { return pa_context_get_sink_info_list(impl_->context, collectSink, collected); });
}

std::optional<std::string> PulseAudioDeviceList::defaultMicrophoneID() {
    // The callback must be a plain function without captures, so the loop and the place for the
    // result travel in this struct.
    struct Answer {
        pa_threaded_mainloop* loop;
        std::optional<std::string> name;
    } answer{impl_->loop, std::nullopt};
    pulse::LoopLock lock(impl_->loop);
    if (!impl_->context || pa_context_get_state(impl_->context) != PA_CONTEXT_READY)
        return std::nullopt;
    pa_operation* operation = pa_context_get_server_info(
        impl_->context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* answer = static_cast<Answer*>(data);
            if (info && info->default_source_name)
                answer->name = info->default_source_name;
            pulse::signalLoop(answer->loop);
        },
        &answer);
    if (!pulse::waitFor(impl_->loop, impl_->context, operation, kQueryTimeout)) {
        logMessage(LogCategory::warning, "The sound server did not answer; no default microphone");
        return std::nullopt;
    }
    return answer.name;
}

bool PulseAudioDeviceList::serverReachable() const {
    return impl_->reachable;
}

void PulseAudioDeviceList::reconnect() {
    pulse::LoopLock lock(impl_->loop);
    if (impl_->reachable)
        return;
    // A connection still under way counts as good and is waited for instead of being dropped and
    // begun again.
    const bool connecting = impl_->context && PA_CONTEXT_IS_GOOD(pa_context_get_state(impl_->context));
    if (!connecting) {
        // The pending timer is cancelled, or it would fire later and replace the context started
        // here.
        if (impl_->retry) {
            pa_threaded_mainloop_get_api(impl_->loop)->time_free(impl_->retry);
            impl_->retry = nullptr;
        }
        if (!impl_->startConnecting()) {
            impl_->scheduleRetry();
            return;
        }
    }
    (void)pulse::waitUntilReady(impl_->loop, impl_->context, kReconnectWait);
}

dispatch::Subscription PulseAudioDeviceList::observeChanges(std::function<void()> handler) {
    return impl_->relay->observers.add(std::move(handler));
}

}  // namespace glimra::audio
