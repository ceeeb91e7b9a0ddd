#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/pulse_audio_output.h"

// The test sound server that scripts/test starts (a null sink "glimra_test" on a private socket):
// its command-line tool, a tone played into a sink, and the loudness of what a file recorded.
namespace glimra::testing {

// True when PULSE_SERVER names a server that answers.
bool soundServerAvailable();

// Runs pactl with the arguments given; its output without trailing white space, or none when it
// could not run or failed.
std::optional<std::string> pactl(std::vector<std::string> arguments);

// A 440 Hz sine of amplitude 0.5 on both channels, playing into `sink` until the output is stopped
// or destroyed; null when the output could not be opened or started.
std::unique_ptr<audio::PulseAudioOutput> playTone(const std::string& sink = "glimra_test");

// The loudness of the first audio track of a media file (the root mean square of its samples, so
// the tone above gives about 0.35); 0 when the file has no readable sound.
double recordedSoundLevel(const std::string& path);

}  // namespace glimra::testing
