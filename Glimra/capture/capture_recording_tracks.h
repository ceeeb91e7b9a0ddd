#pragma once

#include <filesystem>
#include <memory>

#include "Glimra/capture/capture_device_setup.h"
#include "Glimra/capture/recording_tracks.h"
#include "Glimra/capture/remote_camera_take_writer.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/result.h"

// The track producers the application records with: the capture set-up's movie outputs and
// sessions, its screen service and phone camera source, a take writer for the phone camera, the
// X display's pointer events, and the take file probes.
//
// Thread: as RecordingTracks.
namespace glimra::capture {

// `setup` and `engine` outlive the tracks.
std::unique_ptr<RecordingTracks> makeCaptureRecordingTracks(dispatch::Dispatcher& dispatcher, CaptureDeviceSetup& setup,
                                                            RemoteCameraTakeEngine& engine);

// Copies `from` to a temporary file beside `to` and renames it over `to` in one step, so `to` is
// either the old file or the whole copy. The temporary file is removed when the copy fails.
// Blocks; call it off main.
Status copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Logs "📐 [label] natural=(w, h) transformed=(w, h) transform=(a:…, b:…, c:…, d:…, tx:…, ty:…)" for
// the file's first video track, or "📐 [label] No video track". Blocks; call it off main.
void logVideoTrackGeometry(const std::filesystem::path& file, const std::string& label);

}  // namespace glimra::capture
