/*
 * Polls an audio level source on a repeating main-queue timer, turns its decibel readings into
 * linear values and publishes them, and works out how one bar of the meter looks for such values.
 * A tick reads the source, converts both numbers and posts the result to the main queue, where the
 * published values change. Ticks and posted changes check a weak reference to alive_ first, so
 * they do nothing once the monitor is destroyed.
 */
#include "Glimra/capture/audio_level_monitor.h"

#include <algorithm>
#include <cmath>

#include "platform/capture/capture_session.h"

namespace glimra::capture {

std::optional<AudioPowerLevel> SessionAudioLevelSource::currentAudioLevel() const {
    // The strong reference keeps the session from being destroyed between the running check and
    // the read.
    const auto session = session_.lock();
    if (!session || !session->isRunning())
        return std::nullopt;
    return session->audioPowerLevel();
}

AudioLevelMonitor::AudioLevelMonitor(dispatch::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

AudioLevelMonitor::~AudioLevelMonitor() = default;

void AudioLevelMonitor::startMonitoring(std::shared_ptr<const AudioLevelSource> source) {
    // Stopping first posts the reset to 0 ahead of the new timer's readings, so it cannot wipe one
    // out.
    stopMonitoring();
    source_ = std::move(source);
    std::weak_ptr<bool> alive = alive_;
    timer_ = dispatcher_.scheduleRepeating(kInterval, dispatcher_.mainQueue(), [this, alive] {
        if (alive.lock())
            updateLevels();
    });
}

void AudioLevelMonitor::startMonitoring(std::weak_ptr<const CaptureSession> session) {
    startMonitoring(std::make_shared<SessionAudioLevelSource>(std::move(session)));
}

void AudioLevelMonitor::stopMonitoring() {
    timer_.cancel();
    source_.reset();
    publishOnMain([](AudioLevelMonitor& monitor) {
        monitor.level_.set(0);
        monitor.peakLevel_.set(0);
    });
}

std::optional<float> AudioLevelMonitor::linearLevel(float decibels) {
    if (!std::isfinite(decibels))
        return std::nullopt;
    // -20 dB gives 2 * 0.1 = 0.2; the cap takes over from about -6 dB upwards.
    return std::min(2.0f * std::pow(10.0f, decibels / 20.0f), 1.0f);
}

void AudioLevelMonitor::updateLevels() {
    const auto reading = source_ ? source_->currentAudioLevel() : std::nullopt;
    if (!reading) {
        publishOnMain([](AudioLevelMonitor& monitor) {
            monitor.level_.set(0);
            monitor.peakLevel_.set(0);
        });
        return;
    }
    const auto level = linearLevel(reading->averagePowerLevel);
    const auto peak = linearLevel(reading->peakHoldLevel);
    // One unusable number discards the whole reading, so level and peak do not come from different
    // ticks.
    if (!level || !peak)
        return;
    publishOnMain([level = *level, peak = *peak](AudioLevelMonitor& monitor) {
        monitor.level_.set(level);
        monitor.peakLevel_.set(peak);
    });
}

void AudioLevelMonitor::publishOnMain(std::function<void(AudioLevelMonitor&)> change) {
    std::weak_ptr<bool> alive = alive_;
    dispatcher_.mainQueue().async([this, alive, change = std::move(change)] {
        if (alive.lock())
            change(*this);
    });
}

LevelBarLook levelBarLook(int index, int totalBars, float level, float peak) {
    const float threshold = totalBars > 0 ? float(index) / float(totalBars) : 0.0f;
    LevelBarLook look;
    look.zone = threshold > 0.85f  ? LevelBarLook::Zone::red
                : threshold > 0.7f ? LevelBarLook::Zone::orange
                : threshold > 0.5f ? LevelBarLook::Zone::yellow
                                   : LevelBarLook::Zone::green;
    if (threshold <= level) {
        look.state = LevelBarLook::State::lit;
        look.opacity = 1.0;
    } else if (totalBars > 0 && threshold <= peak && peak < threshold + 1.0f / float(totalBars)) {
        look.state = LevelBarLook::State::peak;
        look.opacity = 0.8;
    }
    return look;
}

}  // namespace glimra::capture
