/*
 * Feeds parts of a project into a running hash, field by field. Nested parts go through the
 * overload for their own type into the same hasher, so a single state carries everything fed so
 * far. The result depends on the order of the calls as well as on the values, and a field that is
 * not fed can change without changing the fingerprint.
 */
#include "Glimra/editor/fingerprint_hasher.h"

namespace glimra::editor {

namespace {

void feed(FingerprintHasher& h, const model::Point& point) {
    h.number(point.x);
    h.number(point.y);
}

}  // namespace

void feed(FingerprintHasher& h, const model::LayoutState& state) {
    h.enumeration(state.mode);
    h.number(state.stackRatio);
    h.enumeration(state.stackOrder);
    h.boolean(state.showPiP);
}

void feed(FingerprintHasher& h, const model::PiPConfig& config) {
    h.enumeration(config.position);
    h.enumeration(config.size);
    h.number(config.cornerRadius);
    h.number(config.borderWidth);
    h.text(config.borderColor);
    h.boolean(config.shadow);
    h.number(config.customX);
    h.number(config.customY);
}

void feed(FingerprintHasher& h, const std::vector<model::ZoomPanKeyframe>& keyframes) {
    // The count marks where the list ends, so keyframe values cannot be mistaken for the fields
    // that follow. An empty list still feeds a 0.
    h.integer(static_cast<int64_t>(keyframes.size()));
    for (const model::ZoomPanKeyframe& keyframe : keyframes) {
        // With the identifier included, replacing a keyframe by a new one with equal values
        // changes the hash.
        h.uuid(keyframe.id);
        h.number(keyframe.time);
        h.rect(keyframe.rect);
        h.number(keyframe.rotation);
    }
}

void feed(FingerprintHasher& h, const model::EffectSegment& s) {
    // Nothing here depends on the effect type, so a changed field alters the hash even where the
    // current type makes no use of it.
    h.uuid(s.id);
    h.enumeration(s.effectType);
    h.number(s.startTime);
    h.number(s.endTime);
    // An absent filter and an empty filter text hash alike, as both are fed as empty text.
    h.optionalText(s.filterId);
    h.number(s.filterIntensity);
    // The flag tells an absent order from an order of 0: absent feeds 0 and 0, while a present 0
    // feeds 1 and 0.
    h.boolean(s.layerOrder.has_value());
    h.integer(s.layerOrder.value_or(0));
    h.enumeration(s.blurType);
    h.number(s.blurIntensity);
    h.rect(s.blurRect);
    feed(h, s.zoomKeyframes);
    h.number(s.shakeIntensity);
    h.number(s.shakeFrequency);
    h.number(s.glitchIntensity);
    h.number(s.glitchFrequency);
    h.number(s.speedMultiplier);
    h.number(s.vignetteIntensity);
    h.number(s.vignetteRadius);
    h.number(s.grainIntensity);
    h.number(s.chromaticOffset);
    h.integer(s.lightLeakStyle);
    h.number(s.lightLeakIntensity);
    feed(h, s.flarePosition);
    h.number(s.flareIntensity);
    h.text(s.flashColor);
    h.number(s.flashIntensity);
    h.text(s.fadeToColor);
    h.text(s.colorFlashColor);
}

void feed(FingerprintHasher& h, const model::PiPSegment& segment) {
    h.uuid(segment.id);
    h.number(segment.startTime);
    h.number(segment.endTime);
    h.enumeration(segment.mainTrack);
    h.enumeration(segment.pipTrack);
    feed(h, segment.config);
    h.enumeration(segment.transitionIn);
    h.enumeration(segment.transitionOut);
}

void feed(FingerprintHasher& h, const model::LayoutTransitionSegment& transition) {
    h.uuid(transition.id);
    h.number(transition.time);
    h.number(transition.duration);
    h.enumeration(transition.style);
    // The two layouts are told apart only by their order, so reversing a transition between
    // different layouts changes the hash.
    feed(h, transition.fromLayout);
    feed(h, transition.toLayout);
}

void feed(FingerprintHasher& h, const model::SideBySideCameraSizeKeyframe& keyframe) {
    h.uuid(keyframe.id);
    h.number(keyframe.time);
    h.number(keyframe.ratio);
}

}  // namespace glimra::editor
