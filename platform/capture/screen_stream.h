#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/shareable_content.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::capture {

// What a stream records: one monitor's area of the screen, or one window alone.
struct ScreenCaptureFilter {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    DisplayInfo display;  // for Kind::display
    WindowInfo window;    // for Kind::window
};

struct ScreenStreamConfiguration {
    int width = 0;  // the size of the delivered pictures; the source is scaled to it
    int height = 0;
    int framesPerSecond = 60;  // at most this many pictures a second
    int queueDepth = 5;        // pictures grabbed ahead at most; the grab is synchronous, so none wait here
    bool showsCursor = true;
    bool capturesAudio = false;  // the computer's sound: the monitor of the default output
};

enum class ScreenSampleType { screen, audio };

// One delivery of a stream. Presentation times are on the monotonic clock (CLOCK_MONOTONIC) in
// microseconds, so screen and sound samples and other monotonic stamps compare directly.
struct ScreenSample {
    ScreenSampleType type = ScreenSampleType::screen;
    bool dataReady = true;
    MediaTime presentationTime;
    graphics::Frame image;  // screen samples: the picture, 32-bit BGRA (may be null)
    // Screen samples of streams that report the pointer apart from the picture: where it is, in
    // the delivered picture's pixels.
    std::optional<std::pair<double, double>> cursor;
    std::vector<float> audio;  // audio samples: interleaved float samples
    int audioFrames = 0;
    int sampleRate = 0;
    int channels = 0;
};

// How a stop went.
struct ScreenStreamStop {
    enum class Kind {
        stopped,     // it was running and has stopped
        notRunning,  // it never started (or was stopped already): nothing to stop
        endedEarly,  // it had already ended by itself (the window closed, the server went away)
    };
    Kind kind = Kind::stopped;
    std::string detail;
};

// A running capture of the screen: one capture thread grabs the pictures at the configured rate
// and, between them, passes on the sound that has arrived, handing every sample to the outputs in
// turn.
//
// Thread: create, add outputs, start and stop one call at a time (from any thread); outputs run on
// the capture thread.
class ScreenStream {
public:
    using Output = std::function<void(const ScreenSample&)>;

    virtual ~ScreenStream() = default;

    // Adds a receiver of the samples of one type. Only before start().
    virtual Status addOutput(ScreenSampleType type, Output output) = 0;
    // Asked on the capture thread before each picture is converted: when it answers false the
    // screen sample goes out without its picture, sparing the conversion of a picture the receiver
    // could not take. Only before start().
    virtual void setPictureDemand(std::function<bool()> demand) = 0;
    // Called at most once, on the capture thread, when the stream ends by itself while running (the
    // shared screen or window went away, sharing was stopped), with a sentence saying why. Only
    // before start(); streams that only notice an end at stop() never call it.
    virtual void setEndHandler(std::function<void(const std::string&)> handler) { (void)handler; }
    // Opens the sources and starts the capture thread.
    virtual Status start() = 0;
    // Stops the capture thread and waits for it: no output runs after it returns.
    virtual ScreenStreamStop stop() = 0;
    // The current monotonic time on the clock of the presentation times.
    static MediaTime monotonicNow();
};

// A stream on the X display DISPLAY names (pictures through libavdevice's x11grab) and the sound of
// the PulseAudio server (its default output's monitor). Nothing is opened before start().
std::unique_ptr<ScreenStream> makeX11ScreenStream(const ScreenCaptureFilter& filter,
                                                  const ScreenStreamConfiguration& configuration);

}  // namespace glimra::capture
