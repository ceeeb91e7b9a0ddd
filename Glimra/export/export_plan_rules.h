#pragma once

#include "Glimra/model/geometry.h"
#include "Glimra/model/setting_enums.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/video_background.h"
#include "platform/foundation/media_time.h"
#include "platform/media/media_types.h"

// The rules an export plans its frame and its drawing path by: the shown size of a source, the
// render size from the project's quality and canvas, the frame duration, the decision flags of the
// video composition and the inset of the video on a background.
//
// Thread: any (pure functions).
namespace glimra::exporter {

// The size a track shows: its natural size turned by the transform's linear part, as absolute
// values; the absolute natural size when either turned side is 0 or not a number.
model::Size displaySize(media::PixelSize naturalSize, const media::AffineTransform& transform);

// The width and height a quality renders at before the source caps them: 1280 × 720, 1920 × 1080
// or 3840 × 2160.
media::PixelSize qualityBaseSize(model::VideoQuality quality);

// The render size of an export: the long side is the primary source's larger side, at most the
// quality's base width; the short side that times 9/16; the horizontal canvas lies, the vertical
// one stands; each side rounded to an even whole number of 2 ... 16384.
model::Size plannedRenderSize(model::Size primaryDisplaySize, model::VideoQuality quality,
                              model::CanvasOrientation canvas);

// 1/60 s for a source above 31 frames per second, else (0 and NaN included) 1/30 s.
MediaTime frameDurationFor(double nominalFrameRate);

// What decides how an export's frames are drawn.
struct ExportFlags {
    bool hasTextOverlays = false;
    bool hasPiPSegments = false;        // the overlay is on and has segments
    bool needsCursorHighlight = false;  // the highlight is on and there are cursor events
    bool isSplitLayout = false;         // side by side or stacked
    bool needsOverlayAnimationTool = false;
    // The custom compositor draws the camera and the screen by layout segments (and the picture-in-
    // picture segments over them): nothing drawn on top of the video is in the way, there is a
    // secondary track, no primary clip lies on the transition track (the compositor's segments leave
    // that track out), and the layout is split or the project has picture-in-picture segments,
    // layout transitions, effect segments or a film look.
    bool customMultiTrack = false;

    bool operator==(const ExportFlags&) const = default;
};
ExportFlags decideFlags(const model::TimelineProject& project, bool hasSecondaryTrack, bool transitionTrackHoldsClips);

// Where the primary video goes on a background: a margin of the canvas's shorter side times the
// inset on every side, rounded by the corner radius when there is an inset. Nothing is clamped: an
// inset of 0.5 or more leaves an empty or negative rectangle.
struct BackgroundInset {
    double bgPad = 0;
    double bgCR = 0;
    model::Rect videoRect;
};
BackgroundInset backgroundInset(const model::VideoBackground& background, model::Size canvas);

}  // namespace glimra::exporter
