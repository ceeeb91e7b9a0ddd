/*
 * Reads the monitor of the default PulseAudio output on a thread of its own and queues the sound
 * as float samples until another thread asks for it. open starts the reading thread, which turns
 * each packet into a stamped sample and appends it to a queue under a mutex; drain takes the whole
 * queue and runs the outputs on its caller's thread. The destructor clears the running flag, ends
 * the blocked read and joins the thread, in that order, before the shared state goes.
 */
#include "platform/capture/computer_sound_input.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/capture/device_input_support.h"
#include "platform/capture/sound_clock.h"
#include "platform/capture/sound_read_stop.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::capture::detail {
namespace {

// At most this many 20 ms pieces wait for a capture thread that does not drain (two seconds); the
// oldest go first.
constexpr size_t kMaxWaiting = 100;

// The piece of sound in `packet`, read at `readAt`, placed by `clock`.
ScreenSample soundSample(const AVPacket& packet, int64_t readAt, SoundClock& clock) {
    ScreenSample sample;
    sample.type = ScreenSampleType::audio;
    sample.sampleRate = ComputerSoundInput::kSampleRate;
    sample.channels = ComputerSoundInput::kChannels;
    // Counted down to whole stereo frames: 3840 bytes are 1920 values, so 960 frames, which is 20
    // ms at 48 kHz.
    const int values = packet.size / int(sizeof(int16_t));
    sample.audioFrames = values / ComputerSoundInput::kChannels;
    sample.audio.resize(size_t(sample.audioFrames) * ComputerSoundInput::kChannels);
    const auto* pcm = reinterpret_cast<const int16_t*>(packet.data);
    // -32768 becomes -1.0 and 32767 just under 1.0.
    for (size_t i = 0; i < sample.audio.size(); ++i)
        sample.audio[i] = float(pcm[i]) / 32768.0f;
    sample.presentationTime = {clock.place(readAt, sample.audioFrames), kMicroseconds};
    return sample;
}

}  // namespace

struct ComputerSoundInput::Impl {
    InputPtr input;
    std::atomic<bool> running{true};
    std::mutex lock;
    std::deque<ScreenSample> waiting;  // under `lock`
    // The monitor of an output that plays nothing (suspended) delivers no sound at all.
    SoundReadStop stop{"computer"};
    std::thread thread;

    // The reading thread: the device waits until the server has sound, about every 20 ms.
    void read() {
        const media::detail::PacketPtr packet(av_packet_alloc());
        SoundClock clock(ComputerSoundInput::kSampleRate);
        while (running && packet) {
            const int status = av_read_frame(input.get(), packet.get());
            if (status == AVERROR(EAGAIN))
                continue;
            if (status < 0)
                break;
            ScreenSample sample = soundSample(*packet, monotonicMicroseconds(), clock);
            // The values are already copied out, so the packet can be emptied for the next read.
            av_packet_unref(packet.get());
            const std::lock_guard guard(lock);
            waiting.push_back(std::move(sample));
            if (waiting.size() > kMaxWaiting)
                waiting.pop_front();
        }
    }
};

ComputerSoundInput::ComputerSoundInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ComputerSoundInput::~ComputerSoundInput() {
    impl_->running = false;
    if (impl_->thread.joinable()) {
        impl_->stop.endReading();
        impl_->thread.join();
    }
}

Result<std::unique_ptr<ComputerSoundInput>> ComputerSoundInput::open() {
    auto impl = std::make_unique<Impl>();
    DictionaryPtr options;
    options.set("sample_rate", std::to_string(kSampleRate));
    options.set("channels", std::to_string(kChannels));
    options.set("fragment_size", "3840");  // 20 ms of 16-bit stereo
    options.set("stream_name", impl->stop.streamName());
    auto input = openDevice("pulse", "@DEFAULT_MONITOR@", options, false);
    if (!input)
        return input.error();
    impl->input = std::move(input.value());
    // The address stays the same when the unique_ptr moves into the returned object, and the
    // destructor joins the thread before freeing it.
    Impl* reader = impl.get();
    impl->thread = std::thread([reader] {
        reader->read();
        reader->stop.readingEnded();
    });
    return std::unique_ptr<ComputerSoundInput>(new ComputerSoundInput(std::move(impl)));
}

int ComputerSoundInput::drain(const std::vector<ScreenStream::Output>& outputs,
                              const std::function<bool()>& keepGoing) {
    // Swapped out under the lock, so that the reading thread can go on queueing while the outputs
    // run.
    std::deque<ScreenSample> arrived;
    {
        const std::lock_guard guard(impl_->lock);
        arrived.swap(impl_->waiting);
    }
    int delivered = 0;
    for (const ScreenSample& sample : arrived) {
        // What is left in `arrived` is dropped, not put back.
        if (!keepGoing())
            break;
        for (const auto& output : outputs)
            output(sample);
        // Counts pieces, not calls: three pieces for two outputs give 3.
        ++delivered;
    }
    return delivered;
}

}  // namespace glimra::capture::detail
