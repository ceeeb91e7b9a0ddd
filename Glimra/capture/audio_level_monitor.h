#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/capture/audio_power_level.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::capture {

class CaptureSession;

// Where the meter reads its levels: the sound levels of a running session's audio, or none when
// the session is gone, not running, or has no sound going to an output.
// Thread: main.
class AudioLevelSource {
public:
    virtual ~AudioLevelSource() = default;
    virtual std::optional<AudioPowerLevel> currentAudioLevel() const = 0;
};

// Reads a capture session held weakly.
class SessionAudioLevelSource final : public AudioLevelSource {
public:
    explicit SessionAudioLevelSource(std::weak_ptr<const CaptureSession> session) : session_(std::move(session)) {}
    std::optional<AudioPowerLevel> currentAudioLevel() const override;

private:
    std::weak_ptr<const CaptureSession> session_;
};

// The microphone meter of a take: polls the session's sound levels 20 times a second and publishes
// them as linear levels, boosted by 2 (about +6 dB) and capped at 1.
// Thread: main; the levels are published on the main queue.
class AudioLevelMonitor {
public:
    static constexpr auto kInterval = std::chrono::milliseconds(50);

    explicit AudioLevelMonitor(dispatch::Dispatcher& dispatcher);
    ~AudioLevelMonitor();
    AudioLevelMonitor(const AudioLevelMonitor&) = delete;
    AudioLevelMonitor& operator=(const AudioLevelMonitor&) = delete;

    // Meters `source` from now on (ending any metering before, with its reset of the levels).
    void startMonitoring(std::shared_ptr<const AudioLevelSource> source);
    // Meters a capture session, held weakly.
    void startMonitoring(std::weak_ptr<const CaptureSession> session);
    // Ends the metering; the levels drop to 0 on the main queue.
    void stopMonitoring();
    bool isMonitoring() const { return timer_.isActive(); }

    dispatch::Published<float>& level() { return level_; }
    dispatch::Published<float>& peakLevel() { return peakLevel_; }

    // The published level for a reading in dB: min(2 * 10^(dB / 20), 1); none for a reading that is
    // not finite (the levels then stay as they are).
    static std::optional<float> linearLevel(float decibels);

private:
    void updateLevels();
    void publishOnMain(std::function<void(AudioLevelMonitor&)> change);

    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<const AudioLevelSource> source_;
    dispatch::TimerHandle timer_;
    dispatch::Published<float> level_{0};
    dispatch::Published<float> peakLevel_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted work checks it is still here
};

// How one bar of the meter is drawn.
struct LevelBarLook {
    enum class Zone { green, yellow, orange, red };
    enum class State { lit, peak, unlit };
    Zone zone = Zone::green;
    State state = State::unlit;
    double opacity = 0.1;  // of the zone colour (lit 1, peak 0.8), or of white when unlit

    bool operator==(const LevelBarLook&) const = default;
};

// Bar `index` (0-based) of `totalBars` for a level and peak-hold level: lit when its threshold
// index / totalBars is within the level, the peak marker when the peak falls in its range, else
// unlit. The zone goes by the threshold: red above 0.85, orange above 0.7, yellow above 0.5.
LevelBarLook levelBarLook(int index, int totalBars, float level, float peak);

}  // namespace glimra::capture
