#pragma once

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_project.h"

// The project's keys in field order, shared by the writer of the JSON object and the writer of the
// file text so that both always agree.
//
// Thread: any.
namespace glimra::model {

// `out` offers value(key, Json), list(key, vector) and optional(key, optional); optional fields are
// written only when present.
template <typename Out>
void forEachProjectField(const TimelineProject& p, DateCoding dates, Out& out) {
    out.value("id", toJson(p.id));
    out.value("name", json::Json(p.name));
    out.value("createdAt", toJson(p.createdAt, dates));
    out.value("modifiedAt", toJson(p.modifiedAt, dates));
    out.list("tracks", p.tracks);
    out.value("pipConfig", toJson(p.pipConfig));
    out.list("pipSegments", p.pipSegments);
    out.value("pipOverlayEnabled", json::Json(p.pipOverlayEnabled));
    out.list("switchPoints", p.switchPoints);
    out.list("markers", p.markers);
    out.list("textOverlays", p.textOverlays);
    out.value("aspectRatio", json::enumValue(p.aspectRatio));
    out.value("quality", json::enumValue(p.quality));
    out.value("exportFormat", json::enumValue(p.exportFormat));
    out.value("background", toJson(p.background));
    out.value("layout", toJson(p.layout));
    out.optional("audioFX", p.audioFX);
    out.value("autoZoomEnabled", json::Json(p.autoZoomEnabled));
    out.list("cursorEvents", p.cursorEvents);
    out.value("autoZoomConfig", toJson(p.autoZoomConfig));
    out.value("cursorHighlight", toJson(p.cursorHighlight));
    out.list("zoomKeyframes", p.zoomKeyframes);
    if (p.cinematicFilterId)
        out.value("cinematicFilterId", json::Json(*p.cinematicFilterId));
    out.value("filterIntensity", floatJson(p.filterIntensity));
    out.list("effectSegments", p.effectSegments);
    out.list("layoutTransitions", p.layoutTransitions);
    out.optional("transitionStartLayout", p.transitionStartLayout);
    out.value("sideBySideRatioAutomationEnabled", json::Json(p.sideBySideRatioAutomationEnabled));
    out.list("sideBySideRatioKeyframes", p.sideBySideRatioKeyframes);
    if (p.captionPresetId)
        out.value("captionPresetId", json::Json(*p.captionPresetId));
    out.optional("captionStyleConfig", p.captionStyleConfig);
    out.value("captionOverlayOffset", toJson(p.captionOverlayOffset));
    out.list("captionSegments", p.captionSegments);
}

}  // namespace glimra::model
