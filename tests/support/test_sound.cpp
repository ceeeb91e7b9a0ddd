#include "tests/support/test_sound.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/process_runner.h"

namespace glimra::testing {

bool soundServerAvailable() {
    return std::getenv("PULSE_SERVER") != nullptr && audio::PulseAudioOutput::serverAvailable();
}

std::optional<std::string> pactl(std::vector<std::string> arguments) {
    const auto outcome = runProcess({"/usr/bin/pactl", std::move(arguments)});
    if (!outcome || outcome->exitStatus != 0)
        return std::nullopt;
    std::string output = outcome->standardOutput;
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())))
        output.pop_back();
    return output;
}

std::unique_ptr<audio::PulseAudioOutput> playTone(const std::string& sink) {
    audio::PulseAudioOutput::Options options;
    options.device = sink;
    auto output = audio::PulseAudioOutput::open(options);
    if (!output.ok())
        return nullptr;
    std::unique_ptr<audio::PulseAudioOutput> tone = std::move(output.value());
    const bool started = tone->start([phase = 0.0](float* samples, int frames) mutable {
        for (int i = 0; i < frames; ++i) {
            const float value = 0.5f * float(std::sin(phase));
            phase += 2 * M_PI * 440 / 48000;
            samples[2 * i] = samples[2 * i + 1] = value;
        }
    });
    if (!started)
        return nullptr;
    tone->setPaused(false);
    return tone;
}

}  // namespace glimra::testing
