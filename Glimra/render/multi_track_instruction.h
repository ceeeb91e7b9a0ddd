#pragma once

// The instruction the compositor carries out for one segment of a video composition: the track
// layers with their places on the canvas, the background, the film look, the timed effects, the
// panel shadow and, for a layout transition, the layers the first ones morph into across the
// segment. The preview, the export and the canvas renderer build one per layout segment.
//
// Thread: built on the builder's thread; after it is handed to a video composition nothing writes
// it, and the rendering threads read it (effectiveLayers included) without locking.

#include <optional>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/video_background.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/filter_render_quality.h"
#include "Glimra/render/shadow_style.h"
#include "platform/composition/composition.h"
#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/media_types.h"

namespace glimra::render {

struct GlimraMultiTrackInstruction {
    struct TrackLayer {
        composition::TrackId trackID = composition::kInvalidTrackId;
        model::Rect targetRect;                 // output pixels, origin top-left, y down
        media::AffineTransform trackTransform;  // applied to the source frame before placement
        bool isFilterTarget = false;            // receives the film look and the filter segments
        double cornerRadius = 0;                // of the layer's clip, output pixels
        double opacity = 1;                     // 0 invisible ... 1 opaque
        bool useAspectFit = true;               // fit inside the rectangle; false fills and crops

        bool operator==(const TrackLayer&) const = default;
    };

    // The layers and the shadow setting in force at one time.
    struct EffectiveLayers {
        std::vector<TrackLayer> layers;
        bool panelShadow = false;
        ShadowStyle shadowStyle;
    };

    // Stores the three values and lists the tracks of the layers whose rectangle is not empty.
    GlimraMultiTrackInstruction(MediaTimeRange timeRange, std::vector<TrackLayer> layers, model::Size renderSize);

    // Adds the tracks of the transition's end layers that are not listed yet; call it after setting
    // transitionToLayers. Nothing happens without them.
    void updateRequiredSourceTrackIDs();

    // The layers at a composition time: the layers as they are without a transition; during one,
    // each track's rectangle and corner radius eased from its start to its end layer, tracks that
    // enter or leave fading and scaling from or to 75 % about their centre.
    EffectiveLayers effectiveLayers(const MediaTime& time) const;

    MediaTimeRange timeRange;
    bool enablePostProcessing = true;
    bool containsTweening = true;
    // The tracks whose frames the compositor needs, in layer order; a track may be listed twice.
    std::optional<std::vector<composition::TrackId>> requiredSourceTrackIDs;
    composition::TrackId passthroughTrackID = composition::kInvalidTrackId;
    std::vector<TrackLayer> trackLayers;
    std::optional<CinematicFilter> cinematicFilter;
    double filterIntensity = 1.0;
    FilterRenderQuality renderQuality = FilterRenderQuality::finalExport;
    std::vector<model::EffectSegment> activeEffects;
    model::Size renderSize;  // for diagnostics; frames take the render request's size
    bool panelShadow = false;
    ShadowStyle shadowStyle;  // how the shadow under every layer looks, in output pixels
    std::optional<model::VideoBackground> background;
    graphics::Frame frostedBackgroundImage;  // null when there is none
    std::optional<std::vector<TrackLayer>> transitionToLayers;
    bool transitionToPanelShadow = false;
    ShadowStyle transitionToShadowStyle;
};

// The rectangle with a non-negative width and height covering the same area.
model::Rect standardized(const model::Rect& rect);
// True when the width or the height is not greater than 0.
bool isEmptyRect(const model::Rect& rect);

}  // namespace glimra::render
