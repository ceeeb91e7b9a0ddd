#pragma once

#include <atomic>
#include <memory>

#include "Glimra/export/export_services.h"
#include "platform/dispatch/cancellation_token.h"
#include "platform/dispatch/dispatcher.h"

// The export's look for the sound of a clip's file: the audio-track presence check the preview
// shares (with its process-wide memory of silent file versions), run on a serial queue of the
// dispatcher while the export's thread waits for the answer.
//
// Thread: the returned lookup is called on the export's thread; the check runs on its own queue and
// its pauses are the dispatcher's timers.
namespace glimra::exporter {

// `cancel` stops a check under way (it then answers none); `stopped` turning true makes the waiting
// export give up on an answer that cannot come any more (a dispatcher that is going away). The
// dispatcher must outlive the lookup; `stopped` must outlive every call.
AudioTrackLookup presenceCheckedAudioLookup(dispatch::Dispatcher& dispatcher, dispatch::CancellationToken cancel,
                                            std::shared_ptr<const std::atomic<bool>> stopped);

}  // namespace glimra::exporter
