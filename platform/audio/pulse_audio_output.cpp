#include "platform/audio/pulse_audio_output.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/audio/pulse_support.h"

namespace glimra::audio {

struct PulseAudioOutput::Impl {
    Options options;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    RenderCallback render;  // touched under the main loop's lock
    std::vector<float> scratch;
    int64_t flushedAtFrames = 0;  // frames played before the last flush, as the server counts them
    int64_t writtenFrames = 0;    // frames written since the last flush
    bool corked = true;
    int64_t lastPlayed = 0;  // what played() last reported
    // Once the server is gone nothing is heard, but playback timed by this clock goes on: the count
    // then follows the steady clock from lostBase at lostSince while the stream is not corked.
    bool lost = false;
    int64_t lostBase = 0;
    std::chrono::steady_clock::time_point lostSince;

    ~Impl() {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    static void signal(pa_threaded_mainloop* loop) { pulse::signalLoop(loop); }
    void waitUntil(std::chrono::steady_clock::time_point deadline) { pulse::waitUntil(loop, context, deadline); }

    // The frames heard since the last flush; called with the loop locked.
    int64_t played() {
        const auto now = std::chrono::steady_clock::now();
        if (!lost && stream && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            // A corked stream that has never played reports a time that runs on with the wall clock, so
            // the count is read only while playing; the sink's last few milliseconds after a cork are
            // not worth the risk.
            pa_usec_t usec = 0;
            if (!corked && pa_stream_get_time(stream, &usec) == 0) {
                const int64_t frames = static_cast<int64_t>(usec) * options.format.sampleRate / 1'000'000;
                // The server's interpolated clock runs on through underruns; nothing unwritten was heard.
                // It may also step back a little when fresh timing arrives: the count never does.
                lastPlayed = std::max(lastPlayed, std::clamp<int64_t>(frames - flushedAtFrames, 0, writtenFrames));
            }
            return lastPlayed;  // no timing information yet: the count stands
        }
        if (!lost) {
            lost = true;
            lostBase = lastPlayed;
            lostSince = now;
        }
        if (corked)
            return lostBase;
        lastPlayed = lostBase + std::chrono::duration_cast<std::chrono::nanoseconds>(now - lostSince).count() *
                                    options.format.sampleRate / 1'000'000'000;
        return lastPlayed;
    }

    bool connect(const char* name, std::chrono::milliseconds timeout) {
        return pulse::connectContext(loop, context, name, timeout);
    }

    // Until start() there is nothing to play; the request stays open and start() answers it.
    void write(size_t bytes) {
        if (!render)
            return;
        const size_t frameBytes = sizeof(float) * options.format.channels;
        const size_t frames = bytes / frameBytes;
        if (frames == 0)
            return;
        scratch.assign(frames * options.format.channels, 0.0f);
        render(scratch.data(), static_cast<int>(frames));
        if (pa_stream_write(stream, scratch.data(), frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) == 0)
            writtenFrames += static_cast<int64_t>(frames);
    }
};

namespace {

using pulse::LoopLock;
using pulse::waitFor;

void signalSuccess(pa_stream*, int, void* data) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0);
}

}  // namespace

PulseAudioOutput::PulseAudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseAudioOutput::~PulseAudioOutput() = default;

bool PulseAudioOutput::serverAvailable(std::chrono::milliseconds timeout) {
    Impl probe;
    probe.loop = pa_threaded_mainloop_new();
    if (!probe.loop || pa_threaded_mainloop_start(probe.loop) < 0)
        return false;
    LoopLock lock(probe.loop);
    const bool ready = probe.connect("Glimra probe", timeout);
    if (probe.context)
        pa_context_disconnect(probe.context);
    return ready;
}

Result<std::unique_ptr<PulseAudioOutput>> PulseAudioOutput::open(const Options& options) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop || pa_threaded_mainloop_start(impl->loop) < 0)
        return Error{"Could not start the sound thread."};
    LoopLock lock(impl->loop);
    if (!impl->connect(options.applicationName.c_str(), options.connectTimeout))
        return Error{"The sound server does not answer."};

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(options.format.sampleRate),
                        static_cast<uint8_t>(options.format.channels)};
    if (!pa_sample_spec_valid(&spec))
        return Error{"The sound format is not supported."};
    impl->stream = pa_stream_new(impl->context, "Playback", &spec, nullptr);
    if (!impl->stream)
        return Error{"Could not create a sound stream."};
    Impl* raw = impl.get();
    pa_stream_set_state_callback(
        impl->stream, [](pa_stream*, void* data) { Impl::signal(static_cast<Impl*>(data)->loop); }, raw);
    pa_stream_set_write_callback(
        impl->stream, [](pa_stream*, size_t bytes, void* data) { static_cast<Impl*>(data)->write(bytes); }, raw);

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(
        static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(options.bufferDuration).count()),
        &spec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    // Not monotonic: after a flush the server's clock may step back to where the new audio starts,
    // and a clock held at its old value would stand still until real playback caught up with it.
    // played() keeps the count itself from going back.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_NOT_MONOTONIC);
    const char* device = options.device ? options.device->c_str() : nullptr;
    if (pa_stream_connect_playback(impl->stream, device, &attributes, flags, nullptr, nullptr) < 0)
        return Error{"Could not open the sound device."};
    const auto deadline = std::chrono::steady_clock::now() + options.connectTimeout;
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(impl->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return Error{options.device ? "The sound device \"" + *options.device + "\" is not available."
                                        : std::string("Could not open the sound device.")};
        if (std::chrono::steady_clock::now() > deadline)
            return Error{"The sound server does not answer."};
        impl->waitUntil(deadline);
    }
    return std::unique_ptr<PulseAudioOutput>(new PulseAudioOutput(std::move(impl)));
}

const AudioOutputFormat& PulseAudioOutput::format() const {
    return impl_->options.format;
}

bool PulseAudioOutput::start(RenderCallback render) {
    LoopLock lock(impl_->loop);
    impl_->render = std::move(render);
    const size_t writable = pa_stream_writable_size(impl_->stream);
    if (writable != static_cast<size_t>(-1) && writable > 0)
        impl_->write(writable);
    return true;
}

void PulseAudioOutput::stop() {
    setPaused(true);
    LoopLock lock(impl_->loop);
    impl_->render = nullptr;
}

void PulseAudioOutput::setPaused(bool paused) {
    LoopLock lock(impl_->loop);
    if (impl_->corked == paused)
        return;
    const int64_t played = impl_->played();  // also notices a server that went away
    if (impl_->lost) {
        impl_->lostBase = played;
        impl_->lostSince = std::chrono::steady_clock::now();
    }
    impl_->corked = paused;
    waitFor(impl_->loop, pa_stream_cork(impl_->stream, paused ? 1 : 0, signalSuccess, impl_->loop));
}

void PulseAudioOutput::flush() {
    LoopLock lock(impl_->loop);
    waitFor(impl_->loop, pa_stream_flush(impl_->stream, signalSuccess, impl_->loop));
    // What comes next is heard from the server's read position on. That position, not the stream's
    // time, is the baseline: the time of a stream that sat corked before it ever played has run on
    // with the wall clock and would hold the count at zero for as long.
    waitFor(impl_->loop, pa_stream_update_timing_info(impl_->stream, signalSuccess, impl_->loop));
    const pa_timing_info* timing = pa_stream_get_timing_info(impl_->stream);
    pa_usec_t played = 0;
    if (timing && timing->read_index >= 0)
        played = pa_bytes_to_usec(static_cast<uint64_t>(timing->read_index), pa_stream_get_sample_spec(impl_->stream));
    else if (pa_stream_get_time(impl_->stream, &played) != 0)
        played = 0;
    impl_->flushedAtFrames = static_cast<int64_t>(played) * impl_->options.format.sampleRate / 1'000'000;
    impl_->writtenFrames = 0;
    impl_->lastPlayed = 0;
    impl_->lostBase = 0;
    impl_->lostSince = std::chrono::steady_clock::now();
}

int64_t PulseAudioOutput::framesPlayed() const {
    LoopLock lock(impl_->loop);
    return impl_->played();
}

}  // namespace glimra::audio
