#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Glimra/capture/continuity_orientation.h"
#include "Glimra/model/setting_enums.h"
#include "platform/media/media_types.h"

// Post-processing of a take recorded from a phone used as the primary camera. Exactly one of two
// operations runs on the take file once it is written: a centred 9:16 crop when the take started in
// portrait mode, else a re-export turned to the phone's orientation at take start. Each exports a
// new file beside the take ("_continuity_9x16" or "_continuity_normalized" before the extension)
// and renames it over the take file, so the take keeps its name and there is never a moment without
// a take file. Neither keeps state between calls; on every failure the take file stays as it was.
//
// Results: the take file's own path when the processed clip lies there now; the new file's path
// when it was exported but could not replace the take file (both files stay, the take names the
// new one); none when the clip was skipped or processing failed.
//
// Thread: any worker, never main: each call blocks while the clip is decoded and encoded again.
namespace glimra::capture {

// The right angle a transform turns by (its translation ignored), each coefficient within 0.01:
// (1, 0, 0, 1) 0, (0, 1, -1, 0) 90, (-1, 0, 0, -1) 180, (0, -1, 1, 0) 270; none for anything else.
std::optional<double> rightAngleOfTransform(const media::AffineTransform& transform);

// A clip's picture as shown: `transform` (the track's preferred one) moved so the picture starts
// at 0,0, and the shown width and height.
struct OrientedFrame {
    media::AffineTransform transform;
    double width = 0;
    double height = 0;
};
OrientedFrame orientedFrame(double naturalWidth, double naturalHeight, const media::AffineTransform& transform);

struct CropRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const CropRect&) const = default;
};
// The centred 9:16 part of a shown picture; none when an upright picture is already within 0.02 of
// 9:16 (a square or wide one is always cropped).
std::optional<CropRect> portraitCropRect(double width, double height);

// How a clip would be turned to the angle wanted at take start.
struct NormalizationPlan {
    std::string checkLine;  // the diagnostic line, when the clip was looked at
    bool skip = false;      // already as wanted
    bool noCandidate = false;
    double desiredAngle = 0;
    media::AffineTransform transform;  // the chosen layer transform
    double width = 0;                  // the chosen picture's size
    double height = 0;
};
// The desired angle is the requested one, or the applied one when the request is 0 (both snapped).
NormalizationPlan planContinuityNormalization(double naturalWidth, double naturalHeight,
                                              const media::AffineTransform& preferredTransform, double requestedAngle,
                                              double appliedAngle);

std::optional<std::filesystem::path> applyContinuityPortraitCrop(const std::filesystem::path& takeFile,
                                                                 model::ExportFormat exportFormat);

std::optional<std::filesystem::path> normalizeContinuityOrientation(const std::filesystem::path& takeFile,
                                                                    double requestedAngle, double appliedAngle,
                                                                    model::ExportFormat exportFormat);

// The engine's choice for a finished primary take file: the crop for a phone camera whose take
// started in portrait mode, the normalisation for one in automatic or landscape mode, nothing for any
// other camera. The inputs are read on main when the file is finished.
std::optional<std::filesystem::path> postProcessContinuityClip(const std::filesystem::path& takeFile,
                                                               const std::optional<DeviceIdentity>& primaryDevice,
                                                               const ContinuityTakeStart& takeStart,
                                                               model::ExportFormat exportFormat);

// Renames `output` over `takeFile` in one step. When that fails both stay and `output` is returned
// (after `failureLine` + the reason is logged); else `successLine` is logged and the take's path
// returned.
std::filesystem::path replaceTakeFile(const std::filesystem::path& output, const std::filesystem::path& takeFile,
                                      const std::string& failureLine, const std::string& successLine);

}  // namespace glimra::capture
