#pragma once

// The reading thread of one session input. Internal to platform/capture.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/capture/audio_power_level.h"
#include "platform/capture/capture_device.h"
#include "platform/capture/capture_outputs.h"

namespace glimra::capture::detail {

// What a reader hands on, on its thread.
struct ReaderSinks {
    std::function<void(const VideoSampleBuffer&)> video;
    std::function<void(const float* interleaved, int frames, int sampleRate, int channels, const MediaTime& time)>
        audio;
    std::function<void(const AudioPowerLevel&)> level;  // every 50 ms of sound
    std::function<void(const std::string&)> failed;     // the device could not be opened or ended early
    // Set to ask a camera for its compressed pictures: each H.264 or MJPEG packet as it came,
    // before its decoded picture goes to `video`. A camera that gives only raw pictures sends
    // none, and the log says so once.
    std::function<void(const media::EncodedVideoPacket&)> packet;
};

// Opens one device (a camera at a picture size and rate, or a microphone) and reads it on a thread
// of its own until stopped: pictures are decoded to BGRA, sound to interleaved float at the
// device's rate. Stamps are on the monotonic clock. A V4L2 camera asked for compressed pictures is
// opened for H.264, else MJPEG, else its raw pictures.
// Thread: construct and destroy on one thread; the sinks run on the reading thread.
class CaptureInputReader {
public:
    CaptureInputReader(CaptureDevice device, media::PixelSize size, ReaderSinks sinks);
    // Stops and joins the thread. A camera is read without waiting, so a camera that delivers no
    // pictures holds no stop; a microphone that delivers no sound has its stream ended on the sound
    // server for that, as its read waits for sound until then.
    ~CaptureInputReader();
    CaptureInputReader(const CaptureInputReader&) = delete;
    CaptureInputReader& operator=(const CaptureInputReader&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace glimra::capture::detail
