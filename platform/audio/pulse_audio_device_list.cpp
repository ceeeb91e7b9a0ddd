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
    std::atomic<bool> pending{false};
    std::function<void()> handler;  // main thread only
};

// How long a query on the main thread waits for the server.
constexpr std::chrono::milliseconds kQueryTimeout{2000};

struct Collected {
    pa_threaded_mainloop* loop;
    std::vector<AudioDevice> devices;
};

void collectSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* collected = static_cast<Collected*>(data);
    if (eol != 0 || !info) {
        pulse::signalLoop(collected->loop);
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;  // what an output plays, not a microphone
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
    pa_context* context = nullptr;
    std::shared_ptr<ChangeRelay> relay = std::make_shared<ChangeRelay>();

    explicit Impl(dispatch::Dispatcher& d) : dispatcher(d) {}
    ~Impl() {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    // Runs on the loop thread.
    void serverEvent() {
        if (relay->pending.exchange(true))
            return;
        std::weak_ptr<ChangeRelay> weak = relay;
        dispatcher.mainQueue().async([weak] {
            auto relay = weak.lock();
            if (!relay)
                return;
            relay->pending = false;
            if (relay->handler)
                relay->handler();
        });
    }

    template <typename Request>
    std::vector<AudioDevice> read(Request request) {
        Collected collected{loop, {}};
        pulse::LoopLock lock(loop);
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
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
                                                                         std::chrono::milliseconds timeout) {
    auto impl = std::make_unique<Impl>(dispatcher);
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop || pa_threaded_mainloop_start(impl->loop) < 0)
        return Error{"Could not start the sound thread."};
    pulse::LoopLock lock(impl->loop);
    if (!pulse::connectContext(impl->loop, impl->context, "Glimra devices", timeout))
        return Error{"No sound server answers."};
    Impl* raw = impl.get();
    pa_context_set_subscribe_callback(
        impl->context,
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
            static_cast<Impl*>(data)->serverEvent();
        },
        raw);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    pulse::waitFor(impl->loop, pa_context_subscribe(
                                   impl->context, mask,
                                   [](pa_context*, int, void* data) {
                                       pulse::signalLoop(static_cast<pa_threaded_mainloop*>(data));
                                   },
                                   impl->loop));
    return std::unique_ptr<PulseAudioDeviceList>(new PulseAudioDeviceList(std::move(impl)));
}

std::vector<AudioDevice> PulseAudioDeviceList::microphones() {
    return impl_->read([&](Collected* collected) {
        return pa_context_get_source_info_list(impl_->context, collectSource, collected);
    });
}

std::vector<AudioDevice> PulseAudioDeviceList::outputs() {
    return impl_->read(
        [&](Collected* collected) { return pa_context_get_sink_info_list(impl_->context, collectSink, collected); });
}

std::optional<std::string> PulseAudioDeviceList::defaultMicrophoneID() {
    struct Answer {
        pa_threaded_mainloop* loop;
        std::optional<std::string> name;
    } answer{impl_->loop, std::nullopt};
    pulse::LoopLock lock(impl_->loop);
    if (pa_context_get_state(impl_->context) != PA_CONTEXT_READY)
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

void PulseAudioDeviceList::setChangeHandler(std::function<void()> handler) {
    impl_->relay->handler = std::move(handler);
}

}  // namespace glimra::audio
