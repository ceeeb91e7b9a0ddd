#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/capture/screen_stream.h"
#include "platform/foundation/result.h"

namespace glimra::capture {

// Where a PipeWire screen stream reads from: a connection to the daemon (a descriptor the stream
// takes over, or -1 for the daemon of the environment) and the node that produces the pictures.
struct PipeWireSource {
    int fd = -1;
    uint32_t nodeID = 0;
};

// A screen stream fed by a PipeWire video node: 32-bit BGRx or BGRA pictures in shared memory,
// scaled to the configured size and stamped on arrival on the monotonic clock (each stamp later
// than the one before). Where the producer sends the pointer as metadata, its place comes with each
// sample and, when the configuration shows the cursor, its picture is drawn into the frame.
// `open` runs at start() and gives the connection. The shared screen carries no sound: when the
// configuration captures audio, the audio outputs get the computer's sound from the sound server's
// default output, as on X11.
//
// Thread: as ScreenStream; the outputs (screen and audio) and the end handler run on the stream's
// PipeWire thread.
std::unique_ptr<ScreenStream> makePipeWireScreenStream(std::function<Result<PipeWireSource>()> open,
                                                       const ScreenStreamConfiguration& configuration);

}  // namespace glimra::capture
