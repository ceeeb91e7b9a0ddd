#pragma once

// Recording streams of the session's PulseAudio server, as other clients see them.
// Thread: any; each call blocks until the server answered or the timeout passed.

#include <chrono>
#include <string>

namespace glimra::audio {

// Ends the server's recording streams whose media name is `mediaName`, of this client or another,
// as the server ends them when their source goes: the client reading one then hears that its
// stream failed, also while it waits for sound from a source that delivers none. The number of
// streams ended; 0 also when the server could not be reached or did not answer within `timeout`.
int endRecordingStreams(const std::string& mediaName, std::chrono::milliseconds timeout);

}  // namespace glimra::audio
