#include "tests/support/test_sound.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/process_runner.h"
#include "platform/media/audio_reader.h"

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

double recordedSoundLevel(const std::string& path) {
    auto reader = media::AudioReader::open(path);
    if (!reader)
        return 0;
    std::vector<float> samples(48000 * 2);
    double sum = 0;
    int64_t count = 0;
    while (true) {
        const auto read = (*reader)->read(samples.data(), 48000);
        if (!read || *read == 0)
            break;
        for (int i = 0; i < *read * 2; ++i)
            sum += double(samples[i]) * samples[i];
        count += *read * 2;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

}  // namespace glimra::testing
