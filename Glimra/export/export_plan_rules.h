#pragma once

#include "Glimra/model/geometry.h"
#include "Glimra/model/setting_enums.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/video_background.h"
#include "Glimra/render/background_placement.h"
#include "Glimra/render/canvas_render_size.h"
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

// The width and height a quality renders at before the sources cap them: 1280 × 720, 1920 × 1080
// or 3840 × 2160.
media::PixelSize qualityBaseSize(model::VideoQuality quality);

// The render size of an export from the display sizes of the sources it shows (the primary and the
// secondary or screen source): the canvas at the quality's size, no larger than the largest source
// (render/canvas_render_size.h, which the editor window tells the user from too).
using render::plannedRenderSize;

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

// Where the primary video goes on a background, as the preview puts it there too.
using render::BackgroundInset;
using render::backgroundInset;

}  // namespace glimra::exporter
