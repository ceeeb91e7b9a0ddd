#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/audio_fx_settings.h"
#include "Glimra/model/auto_zoom_config.h"
#include "Glimra/model/caption_segment.h"
#include "Glimra/model/caption_style.h"
#include "Glimra/model/cinematic_filter_id.h"
#include "Glimra/model/cursor_event.h"
#include "Glimra/model/effect_segment.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/marker.h"
#include "Glimra/model/model_json.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/setting_enums.h"
#include "Glimra/model/switch_point.h"
#include "Glimra/model/text_overlay.h"
#include "Glimra/model/timeline_track.h"
#include "Glimra/model/video_background.h"
#include "Glimra/model/video_layout.h"
#include "Glimra/model/zoom_pan.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/json.h"
#include "platform/foundation/result.h"
#include "platform/foundation/uuid.h"

// The editor's document: everything the timeline editor edits for one video, as one plain value.
// Users copy it and code it whole; the editor keeps whole copies for undo. Its JSON form is the
// content of the project files and of a recording folder's "project.json".
//
// Thread: any (values).
namespace glimra::model {

struct TimelineProject {
    Uuid id = Uuid::random();
    std::string name;
    Instant createdAt = Instant::now();
    Instant modifiedAt = Instant::now();  // the store sets it on the copy it writes
    std::vector<TimelineTrack> tracks;
    PiPConfig pipConfig;
    std::vector<PiPSegment> pipSegments;
    bool pipOverlayEnabled = false;
    std::vector<SwitchPoint> switchPoints;
    std::vector<Marker> markers;
    std::vector<TextOverlay> textOverlays;
    AspectRatio aspectRatio = AspectRatio::vertical;
    VideoQuality quality = VideoQuality::hd1080;
    ExportFormat exportFormat = ExportFormat::mov;
    VideoBackground background;
    VideoLayout layout;
    std::optional<AudioFXSettings> audioFX;
    bool autoZoomEnabled = false;
    std::vector<CursorEvent> cursorEvents;  // recorded with the screen take; input of the automatic zoom
    AutoZoomConfig autoZoomConfig;
    CursorHighlightConfig cursorHighlight;
    std::vector<ZoomPanKeyframe> zoomKeyframes;
    std::optional<CinematicFilterId> cinematicFilterId;  // an old project-wide filter; see normalizedAfterLoad()
    float filterIntensity = 1.0f;
    std::vector<EffectSegment> effectSegments;
    std::vector<LayoutTransitionSegment> layoutTransitions;
    std::optional<LayoutState> transitionStartLayout;
    bool sideBySideRatioAutomationEnabled = false;
    std::vector<SideBySideCameraSizeKeyframe> sideBySideRatioKeyframes;
    std::optional<std::string> captionPresetId;
    std::optional<CaptionStyleConfig> captionStyleConfig;
    Size captionOverlayOffset;
    std::vector<CaptionSegment> captionSegments;

    // A new project with a fresh identifier, both dates at the current time and every other field
    // at its default.
    static TimelineProject makeNew(std::string name);

    // The latest effective end of any clip, at most twelve hours; 0 without clips. Segments,
    // captions, overlays, markers and keyframes do not lengthen a project.
    double duration() const;

    // Turns an old project-wide film-look filter into a filter segment over the whole project (60 s
    // when it is empty) appended to effectSegments, unless a filter segment already exists. Running
    // it again changes nothing.
    void normalizedAfterLoad();

    bool operator==(const TimelineProject&) const = default;
};

// Every key in field order; the optional fields only when present.
json::Json encodeTimelineProject(const TimelineProject& project, DateCoding dates);

// Missing or null keys keep the value of a new project, apart from "name", which is required. A
// value of the wrong kind anywhere in the project fails the whole decoding.
// Throws: json::JsonError, naming the offending place as a JSON pointer.
TimelineProject decodeTimelineProject(const json::Json& object, DateCoding dates);

// The compact file text of a project; fails (naming the place) on a number that is not finite.
Result<std::string> encodeProjectDocument(const TimelineProject& project, DateCoding dates);
// A project from file text; fails on text that is not JSON or does not decode.
Result<TimelineProject> decodeProjectDocument(std::string_view text, DateCoding dates);

}  // namespace glimra::model
