/*
 * Rewrites a finished take from a phone used as a camera so that its picture has the wanted shape
 * and direction. postProcessContinuityClip() chooses the way: portrait mode leads to a centred
 * 9:16 crop, any other mode to a turn worked out from the angles noted at the start of the take.
 * Both ways probe the file, compute a transform and a size without touching it, and let
 * exportProcessedClip() write a new file beside the take and rename it over the take. An empty
 * result means that the take was left as it was, either because nothing had to be done or because
 * a step failed; only the log tells which.
 */
#include "Glimra/capture/continuity_clip_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Glimra/capture/file_removal.h"
#include "Glimra/capture/take_file_probes.h"
#include "Glimra/render/even_render_dimension.h"
#include "platform/composition/composition.h"
#include "platform/composition/export_session.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/log.h"
#include "platform/media/asset_probe.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using media::AffineTransform;
using render::evenRenderDimension;

// Width over height of a 9:16 picture: 9 / 16 = 0.5625, which is what 1080 by 1920 gives.
constexpr double kPortraitRatio = 0.5625;
constexpr double kNearPortraitTolerance = 0.02;
// Allowed difference for each matrix coefficient: 0.995 still passes for 1, while 0.98 does not.
constexpr double kCoefficientTolerance = 0.01;

// The lines of one operation.
struct Messages {
    // Not a log line: it goes between stem and extension of the exported file, so take.mov becomes
    // take_continuity_9x16.mov. It must not be empty, or the output path would be the take itself,
    // which is removed before the export.
    const char* suffix;
    const char* noTrack;
    const char* invalidSize;
    // This text, exportFailed and replaceFailed end in a colon and a space because the reason is
    // appended to them.
    const char* insertFailed;
    const char* noFileType;
    const char* exportFailed;
    const char* replaceFailed;
    const char* success;
};

constexpr Messages kCropMessages{
    "_continuity_9x16",
    "No continuity video track found for portrait crop",
    "Invalid continuity source size for portrait crop",
    "Failed inserting continuity track for portrait crop: ",
    "No supported output type for continuity portrait crop",
    "Continuity portrait crop export failed: ",
    "Failed to replace continuity file after portrait crop: ",
    "Continuity portrait fallback crop applied (center 9:16)",
};

constexpr Messages kNormalizeMessages{
    "_continuity_normalized",
    "No continuity video track found",
    "Invalid continuity source size",
    "Failed inserting continuity track: ",
    "No supported output type for continuity normalization",
    "Continuity orientation export failed: ",
    "Failed to replace continuity file with normalized output: ",
    "Continuity orientation corrected to match phone orientation",
};

AffineTransform translation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

// The cast cuts off a fraction; the angles passed here are right angles, so nothing is lost.
std::string whole(double value) {
    return std::to_string(static_cast<long long>(value));
}

// NaN needs its own test because it compares unequal to everything, zero included. A negative side
// passes, as orientedFrame() works with absolute values.
bool isBadSide(double side) {
    return side == 0 || std::isnan(side);
}

// A quarter or half turn, with exact coefficients so the turned sizes stay whole.
AffineTransform rotation(int quarterTurns) {
    static constexpr double kCos[] = {1, 0, -1, 0};
    static constexpr double kSin[] = {0, 1, 0, -1};
    // The % operator keeps the sign, so 4 is added before the second one: for -1 this gives (-1 +
    // 4) % 4 = 3, the entry with cosine 0 and sine -1.
    const int i = ((quarterTurns % 4) + 4) % 4;
    return {kCos[i], kSin[i], -kSin[i], kCos[i], 0, 0};
}

// The clip's first video track, or none after logging why.
std::optional<media::TrackInfo> loadSourceTrack(const fs::path& takeFile, const Messages& messages,
                                                media::AssetInfo& asset) {
    auto probed = media::probeAsset(takeFile.string());
    const media::TrackInfo* track = probed ? probed->firstTrack(media::TrackKind::Video) : nullptr;
    if (!track) {
        logMessage(LogCategory::warning, messages.noTrack);
        return std::nullopt;
    }
    if (isBadSide(track->naturalSize.width) || isBadSide(track->naturalSize.height)) {
        logMessage(LogCategory::warning, messages.invalidSize);
        return std::nullopt;
    }
    // `track` points into `probed`, which is moved from here, so the track is looked up again in
    // `asset`. The caller's `asset` is filled only on success, and the returned track is a copy.
    asset = std::move(*probed);
    return *asset.firstTrack(media::TrackKind::Video);
}

// Prefers the container of the chosen format, then Mov, then the first type the exporter lists.
// The result is empty only when it lists none.
std::optional<composition::ExportFileType> outputFileType(model::ExportFormat format) {
    const auto supported = composition::ExportSession::supportedFileTypes();
    const auto isSupported = [&](composition::ExportFileType type) {
        return std::find(supported.begin(), supported.end(), type) != supported.end();
    };
    const auto preferred = model::movieFileType(format) == model::MovieFileType::mpeg4Movie
                               ? composition::ExportFileType::Mp4
                               : composition::ExportFileType::Mov;
    if (isSupported(preferred))
        return preferred;
    if (isSupported(composition::ExportFileType::Mov))
        return composition::ExportFileType::Mov;
    if (!supported.empty())
        return supported.front();
    return std::nullopt;
}

// Builds the composition of the take (its video, and its sound when that can be added), exports it
// drawn with `transform` at `renderSize` beside the take, and puts the result in its place.
std::optional<fs::path> exportProcessedClip(const fs::path& takeFile, const media::AssetInfo& asset,
                                            const media::TrackInfo& source, media::PixelSize renderSize,
                                            const AffineTransform& transform, model::ExportFormat format,
                                            const Messages& messages) {
    auto built = std::make_shared<composition::Composition>();
    const auto videoTrack = built->addTrack(composition::MediaType::Video);
    if (!videoTrack)
        return std::nullopt;
    // One range serves the picture, the sound and the drawing instruction, so all three cover the
    // same time.
    const MediaTime duration = resolvedDuration(takeFile.string());
    const MediaTimeRange range{MediaTime::zero(), duration};
    if (const Status inserted =
            built->insertTimeRange(*videoTrack, takeFile.string(), source.streamIndex, range, MediaTime::zero());
        !inserted) {
        logMessage(LogCategory::warning, messages.insertFailed + logSafe(inserted.error().message));
        return std::nullopt;
    }
    built->track(*videoTrack)->naturalSize = source.naturalSize;
    built->track(*videoTrack)->preferredTransform = source.preferredTransform;
    // Sound is optional: a clip whose audio cannot be added is exported silent.
    if (const media::TrackInfo* audio = asset.firstTrack(media::TrackKind::Audio)) {
        if (const auto audioTrack = built->addTrack(composition::MediaType::Audio);
            audioTrack &&
            !built->insertTimeRange(*audioTrack, takeFile.string(), audio->streamIndex, range, MediaTime::zero())) {
            // The track was already added when the insertion failed; left in, it would be an audio
            // track without content.
            built->removeTrack(*audioTrack);
        }
    }

    auto video = std::make_shared<composition::VideoComposition>();
    video->renderSize = renderSize;
    // One thirtieth of a second for each frame, so the export has 30 frames per second whatever
    // the take had.
    video->frameDuration = MediaTime{1, 30};
    composition::VideoInstruction instruction;
    instruction.timeRange = range;
    composition::LayerInstruction layer(*videoTrack);
    // Set once at time zero, so the same transform holds for the whole clip.
    layer.setTransform(transform, MediaTime::zero());
    instruction.layers.push_back(layer);
    video->instructions.push_back(std::move(instruction));

    const fs::path output =
        takeFile.parent_path() / (takeFile.stem().string() + messages.suffix + takeFile.extension().string());
    // Clears a file that an earlier run may have left under this name. If it cannot be removed,
    // the export is not tried.
    if (const auto removed = removeFileAt(output); !removed) {
        logMessage(LogCategory::warning, messages.exportFailed + logSafe(removed.error().message));
        return std::nullopt;
    }
    const auto fileType = outputFileType(format);
    if (!fileType) {
        logMessage(LogCategory::warning, messages.noFileType);
        return std::nullopt;
    }
    composition::ExportSession session(built, composition::ExportPreset::HighestQuality);
    session.setOutputPath(output.string());
    session.setOutputFileType(*fileType);
    session.setVideoComposition(video);
    // Blocks until the export has ended, and the outcome is then read from status(). A failure
    // without an error object is logged as "unknown".
    session.exportSynchronously();
    if (session.status() != composition::ExportStatus::Completed) {
        const auto error = session.error();
        logMessage(LogCategory::warning,
                   messages.exportFailed + logSafe(error ? error->userMessage : std::string("unknown")));
        return std::nullopt;
    }
    // Only a completed export gets here; up to this point the take has not been changed, so each
    // earlier return leaves it whole.
    return replaceTakeFile(output, takeFile, messages.replaceFailed, messages.success);
}

}  // namespace

// Compares only a, b, c and d, so a shift does not matter. The coefficients 0, 1, -1, 0 give 90. A
// mirrored or scaled transform, or a turn of 45 degrees, matches no candidate and gives no angle.
std::optional<double> rightAngleOfTransform(const AffineTransform& t) {
    struct Candidate {
        double a, b, c, d, angle;
    };
    static constexpr Candidate kCandidates[] = {
        {1, 0, 0, 1, 0}, {0, 1, -1, 0, 90}, {-1, 0, 0, -1, 180}, {0, -1, 1, 0, 270}};
    const auto near = [](double value, double wanted) { return std::abs(value - wanted) <= kCoefficientTolerance; };
    for (const Candidate& candidate : kCandidates) {
        if (near(t.a, candidate.a) && near(t.b, candidate.b) && near(t.c, candidate.c) && near(t.d, candidate.d))
            return candidate.angle;
    }
    return std::nullopt;
}

// Sends the four corners of the picture through the transform, takes the box around them and
// shifts it to start at zero. For 1920 by 1080 with coefficients 0, 1, -1, 0, x runs from -1080 to
// 0 and y from 0 to 1920: the added shift is (1080, 0) and the size 1080 by 1920. Without the
// shift that picture would lie outside the render area.
OrientedFrame orientedFrame(double naturalWidth, double naturalHeight, const AffineTransform& transform) {
    const double xs[4] = {0, std::abs(naturalWidth), 0, std::abs(naturalWidth)};
    const double ys[4] = {0, 0, std::abs(naturalHeight), std::abs(naturalHeight)};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        transform.apply(xs[i], ys[i], x, y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    return {transform.then(translation(-minX, -minY)), maxX - minX, maxY - minY};
}

// Gives the largest centred 9:16 part, or nothing when the frame is close enough already. A frame
// of 1920 by 1080 keeps its height: the width is 1080 * 0.5625 = 607.5 and x is 656.25. One of
// 1080 by 2400 keeps its width: the height is 1920 and y is 240. The height must not be zero,
// which the caller checks beforehand.
std::optional<CropRect> portraitCropRect(double width, double height) {
    const double ratio = width / height;
    if (width < height && std::abs(ratio - kPortraitRatio) < kNearPortraitTolerance)
        return std::nullopt;
    if (ratio <= kPortraitRatio) {
        const double cropHeight = width / kPortraitRatio;
        return CropRect{0, (height - cropHeight) / 2, width, cropHeight};
    }
    const double cropWidth = height * kPortraitRatio;
    return CropRect{(width - cropWidth) / 2, 0, cropWidth, height};
}

// Only plans and touches no file. The outcome is one of three: skip, noCandidate, or a transform
// with its size; in the first two cases transform and size are not filled in and must not be used.
NormalizationPlan planContinuityNormalization(double naturalWidth, double naturalHeight,
                                              const AffineTransform& preferredTransform, double requestedAngle,
                                              double appliedAngle) {
    NormalizationPlan plan;
    const double requested = snapToQuadrant(requestedAngle);
    const double applied = snapToQuadrant(appliedAngle);
    // Zero counts as no angle given. A requested 90 wins over an applied 270, while a requested 0
    // with an applied 270 gives 270.
    plan.desiredAngle = requested != 0 ? requested : applied;
    const OrientedFrame current = orientedFrame(naturalWidth, naturalHeight, preferredTransform);
    const auto currentAngle = rightAngleOfTransform(current.transform);
    const bool targetPortrait = plan.desiredAngle == 90 || plan.desiredAngle == 270;
    // A square frame counts as portrait, here and in the test of the candidates below.
    const bool currentPortrait = current.width <= current.height;
    plan.checkLine = "📐 Continuity orientation check: desired=" + whole(requested) + "°, applied=" + whole(applied) +
                     "°, targetPortrait=" + (targetPortrait ? "true" : "false") +
                     ", currentPortrait=" + (currentPortrait ? "true" : "false") +
                     ", currentAngle=" + (currentAngle ? whole(*currentAngle) : "-1") + "°";
    // An angle that cannot be read does not force a turn when the shape is right. A known but
    // different one does: a landscape clip stored at 0 with 180 wanted goes on to the turns.
    if (currentPortrait == targetPortrait && (!currentAngle || *currentAngle == plan.desiredAngle)) {
        plan.skip = true;
        return plan;
    }
    // Quarter turns to try, in order: a half turn falls back to quarter turns either way.
    std::vector<int> turns = {1, -1};
    // The order decides when no candidate has the exact angle, because the first one of the right
    // shape is then used. The turns are added to the stored transform, not to an unturned picture.
    if (plan.desiredAngle == 270)
        turns = {-1, 1};
    else if (plan.desiredAngle == 180)
        turns = {2, 1, -1};
    std::optional<OrientedFrame> fitting;
    for (const int turn : turns) {
        const OrientedFrame candidate =
            orientedFrame(naturalWidth, naturalHeight, preferredTransform.then(rotation(turn)));
        // Passes over the wrong shape: a wide frame when portrait is wanted, a tall or square one
        // when landscape is wanted.
        if ((candidate.width > candidate.height) == targetPortrait)
            continue;
        // A candidate without a readable angle never equals a number, so it can only become the
        // fallback. For a 1920 by 1080 clip stored unturned with 90 wanted, the first turn already
        // gives 90 at 1080 by 1920 and ends the search.
        if (rightAngleOfTransform(candidate.transform) == plan.desiredAngle) {
            fitting = candidate;
            break;
        }
        if (!fitting)
            fitting = candidate;
    }
    if (!fitting) {
        plan.noCandidate = true;
        return plan;
    }
    plan.transform = fitting->transform;
    plan.width = fitting->width;
    plan.height = fitting->height;
    return plan;
}

std::optional<fs::path> applyContinuityPortraitCrop(const fs::path& takeFile, model::ExportFormat exportFormat) {
    logPlainLine("🔄 Applying Continuity portrait fallback crop (9:16 center)...");
    media::AssetInfo asset;
    const auto source = loadSourceTrack(takeFile, kCropMessages, asset);
    if (!source)
        return std::nullopt;
    const OrientedFrame frame =
        orientedFrame(source->naturalSize.width, source->naturalSize.height, source->preferredTransform);
    // Checked again after the turn, because a transform can flatten the picture although its
    // natural size is fine, and the crop divides by these sides.
    if (isBadSide(frame.width) || isBadSide(frame.height)) {
        logMessage(LogCategory::warning, "Invalid continuity oriented size for portrait crop");
        return std::nullopt;
    }
    const auto crop = portraitCropRect(frame.width, frame.height);
    if (!crop) {
        logPlainLine("📐 Continuity clip already near 9:16 portrait, skipping crop");
        return std::nullopt;
    }
    const double renderWidth = evenRenderDimension(crop->width);
    const double renderHeight = evenRenderDimension(crop->height);
    // The order matters: the picture is set upright, the corner of the crop is moved to zero, and
    // only then is it scaled, so the crop offsets are still in unscaled units. Each axis has its
    // own factor to fill the even size exactly; a width of 607.5 rendered at 608 is scaled by 608
    // / 607.5.
    const AffineTransform transform =
        frame.transform.then(translation(-crop->x, -crop->y))
            .then(AffineTransform{renderWidth / crop->width, 0, 0, renderHeight / crop->height, 0, 0});
    return exportProcessedClip(takeFile, asset, *source,
                               {static_cast<int>(renderWidth), static_cast<int>(renderHeight)}, transform, exportFormat,
                               kCropMessages);
}

std::optional<fs::path> normalizeContinuityOrientation(const fs::path& takeFile, double requestedAngle,
                                                       double appliedAngle, model::ExportFormat exportFormat) {
    // Follows the same rule as planContinuityNormalization(), so a change to one has to be made in
    // the other. Deciding it here first saves probing the file when neither angle says anything.
    const double requested = snapToQuadrant(requestedAngle);
    const double desired = requested != 0 ? requested : snapToQuadrant(appliedAngle);
    if (desired == 0) {
        logPlainLine("📐 Continuity orientation check: no reliable angle signal, skipping normalization");
        return std::nullopt;
    }
    media::AssetInfo asset;
    const auto source = loadSourceTrack(takeFile, kNormalizeMessages, asset);
    if (!source)
        return std::nullopt;
    const NormalizationPlan plan =
        planContinuityNormalization(source->naturalSize.width, source->naturalSize.height, source->preferredTransform,
                                    requestedAngle, appliedAngle);
    // Logged before the outcome is looked at, so a skipped or failed plan leaves its angles in the
    // log too.
    logPlainLine(plan.checkLine);
    if (plan.skip)
        return std::nullopt;
    if (plan.noCandidate) {
        logMessage(LogCategory::warning,
                   "Could not find a continuity rotation transform for target angle " + whole(desired) + "°");
        return std::nullopt;
    }
    const media::PixelSize renderSize{static_cast<int>(evenRenderDimension(plan.width)),
                                      static_cast<int>(evenRenderDimension(plan.height))};
    return exportProcessedClip(takeFile, asset, *source, renderSize, plan.transform, exportFormat, kNormalizeMessages);
}

std::optional<fs::path> postProcessContinuityClip(const fs::path& takeFile,
                                                  const std::optional<DeviceIdentity>& primaryDevice,
                                                  const ContinuityTakeStart& takeStart,
                                                  model::ExportFormat exportFormat) {
    // A take without a known device, or from another kind of camera, is left alone before the file
    // is opened.
    if (!primaryDevice || !isContinuityCamera(*primaryDevice))
        return std::nullopt;
    // In portrait mode the noted angles are not used; the crop relies on the transform stored in
    // the file.
    if (takeStart.mode == model::CameraOrientationMode::portrait)
        return applyContinuityPortraitCrop(takeFile, exportFormat);
    return normalizeContinuityOrientation(takeFile, takeStart.requestedAngle, takeStart.appliedAngle, exportFormat);
}

// Returns the path where the processed clip now lies: the take's path after the rename, or
// `output` when the rename failed. In that case both files stay, so the caller has to go on with
// the returned path and not assume the take's own.
fs::path replaceTakeFile(const fs::path& output, const fs::path& takeFile, const std::string& failureLine,
                         const std::string& successLine) {
    std::error_code error;
    fs::rename(output, takeFile, error);
    if (error) {
        logMessage(LogCategory::warning, failureLine + logSafe(error.message()));
        return output;
    }
    logMessage(LogCategory::success, successLine);
    return takeFile;
}

}  // namespace glimra::capture
