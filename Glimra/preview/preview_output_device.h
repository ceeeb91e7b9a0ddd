#pragma once

// The sound output the editor's preview plays through. The application shell stores the user's
// choice under "glimra.audioOutputDeviceUID" and announces it; this turns a stored or announced
// identifier into the output the preview's player is given, and forgets one that names no connected
// output, so that the preview plays on the system's default output instead.
//
// Thread: main (reads the sound server's list and the user defaults).

#include <optional>
#include <set>
#include <string>

#include "Glimra/model/audio_output_device_keys.h"
#include "platform/audio/audio_device_list.h"
#include "platform/foundation/user_defaults.h"

namespace glimra::preview {

using model::kAudioOutputDeviceDefaultsKey;

// The identifiers of the connected outputs with at least one channel; empty when there is no list
// (no sound server) or the server does not answer.
std::set<std::string> outputAudioDevices(audio::AudioDeviceList* devices);

// The output to play through for `given` (an announced identifier), or for the stored choice when
// none is given; none means the system default. White space around it and a ":output" suffix are
// removed, and a stored choice in that form is stored again plainly. An identifier that the output
// list does not hold is forgotten (the stored choice removed) while the list has any output; an
// unreadable or empty list judges nothing. A blank identifier is none and leaves the store alone.
std::optional<std::string> resolveStoredOutputDeviceUID(const std::optional<std::string>& given,
                                                        UserDefaultsStore& defaults, audio::AudioDeviceList* devices);

}  // namespace glimra::preview
