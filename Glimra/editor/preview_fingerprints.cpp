/*
 * Reduces a project to three numbers, each hashed from its own selection of fields: placement and
 * timing of the clips, sound settings, and the look of the picture. Each function feeds a fresh
 * hasher in a fixed order and returns its result, so an edit outside a selection leaves that
 * number as it was. The values are fed without names, which makes the order of the calls part of
 * the result. A field added to the model counts only once it is fed here.
 */
#include "Glimra/editor/preview_fingerprints.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/editor/fingerprint_hasher.h"

namespace glimra::editor {

namespace {

using namespace model;

using Hasher = FingerprintHasher;

// Every group is fed whatever the style is, so changing a frosted value changes the signature even
// while another style is chosen.
void feed(Hasher& h, const VideoBackground& b) {
    h.enumeration(b.style);
    h.text(b.primaryColor);
    h.text(b.secondaryColor);
    h.optionalText(b.customImageRelativePath);
    h.optionalText(b.customImageOriginalFilename);
    h.integer(b.customImagePixelWidth);
    h.integer(b.customImagePixelHeight);
    h.number(b.gradientAngle);
    h.number(b.insetPercent);
    h.number(b.cornerRadius);
    h.boolean(b.shadowEnabled);
    h.number(b.shadowRadius);
    h.number(b.shadowOpacity);
    // The count goes ahead of the colours to keep a list of varying length apart from the fields
    // that follow it.
    h.integer(static_cast<int64_t>(b.animatedGradientColors.size()));
    for (const std::string& colour : b.animatedGradientColors)
        h.text(colour);
    h.enumeration(b.animatedGradientSpeed);
    h.enumeration(b.animatedGradientDirection);
    h.boolean(b.particleOverlayEnabled);
    h.enumeration(b.particleStyle);
    h.enumeration(b.particleDensity);
    h.number(b.particleOpacity);
    h.text(b.particleTintColor);
    h.number(b.frostedBlurRadius);
    h.text(b.frostedTintColor);
    h.number(b.frostedTintOpacity);
    h.number(b.frostedSaturationBoost);
    h.number(b.frostedNoiseAmount);
}

// The settings are fed even when the chain is disabled, so editing a disabled chain still changes
// the signature. The overrides need no count, because they are the last thing the audio signature
// takes in.
void feedVoiceChain(Hasher& h, const AudioFXSettings& s) {
    h.boolean(s.isEnabled);
    h.enumeration(s.preset);
    for (const float value :
         {s.inputTrimDB, s.dryWetMix, s.highPassHz, s.lowGainDB, s.lowFrequencyHz, s.midGainDB, s.midFrequencyHz,
          s.midQ, s.highGainDB, s.highFrequencyHz, s.compressorThresholdDB, s.compressorRatio, s.compressorAttackMs,
          s.compressorReleaseMs, s.compressorKneeDB, s.compressorMix, s.compressorMakeupDB, s.outputGainDB})
        h.number(value);
    // The map keeps its keys in ascending byte order, so the order overrides were added in plays no part.
    for (const auto& [key, o] : s.trackOverrides) {
        h.text(key);
        h.optionalBoolean(o.isEnabled);
        // An unset value is fed as unset instead of being skipped, so each value keeps its
        // position: 3 dB set only as lowGainDB differs from 3 dB set only as midGainDB.
        for (const std::optional<float>& value :
             {o.inputTrimDB, o.dryWetMix, o.highPassHz, o.lowGainDB, o.lowFrequencyHz, o.midGainDB, o.midFrequencyHz,
              o.midQ, o.highGainDB, o.highFrequencyHz, o.compressionAmount, o.compressorThresholdDB, o.compressorRatio,
              o.compressorAttackMs, o.compressorReleaseMs, o.compressorKneeDB, o.compressorMix, o.compressorMakeupDB,
              o.outputGainDB})
            h.optionalNumber(value);
    }
}

}  // namespace

// Covers where clips lie and which part of which file they play. Moving a clip from 2 s to 3 s
// changes this value and neither of the other two; muting a track or changing the layout leaves it
// alone.
int64_t projectFingerprint(const TimelineProject& project) {
    Hasher h;
    h.number(project.duration());
    h.integer(static_cast<int64_t>(project.tracks.size()));
    for (const TimelineTrack& track : project.tracks) {
        h.uuid(track.id);
        h.enumeration(track.type);
        // The clip count marks where one track's clips end and the next track begins.
        h.integer(static_cast<int64_t>(track.clips.size()));
        for (const TimelineClip& clip : track.clips) {
            h.uuid(clip.id);
            h.url(clip.sourceURL);
            h.url(clip.audioSourceURL);
            h.number(clip.startTime);
            h.number(clip.endTime);
            h.number(clip.trimStart);
            h.number(clip.trimEnd);
            h.number(clip.sourceDuration);
        }
    }
    return h.finish();
}

// Clips enter only by their number per track. Adding one changes this value, while moving one or
// giving it another file shows in projectFingerprint instead.
int64_t audioSignature(const TimelineProject& project) {
    Hasher h;
    h.integer(static_cast<int64_t>(project.tracks.size()));
    for (const TimelineTrack& track : project.tracks) {
        h.uuid(track.id);
        h.integer(static_cast<int64_t>(track.clips.size()));
        h.boolean(track.isMuted);
        h.number(track.volume);
    }
    // A project without voice settings is hashed as if it held the defaults, so storing exactly
    // those defaults does not change the signature.
    feedVoiceChain(h, project.audioFX.value_or(AudioFXSettings::makeDefault()));
    return h.finish();
}

// Covers what the picture is made of and how it looks, with no clip times: a trimmed or moved clip
// keeps this value, a clip with another source file does not.
int64_t visualSignature(const TimelineProject& project) {
    Hasher h;
    const VideoLayout& layout = project.layout;
    h.enumeration(layout.canvasFormat);
    h.enumeration(layout.arrangement);
    h.number(layout.stackRatio);
    h.enumeration(layout.stackOrder);
    h.number(layout.sideBySideRatio);
    h.enumeration(layout.cropAlignment);
    // Switches are fed beside the data they govern and do not hide it. Editing the ratio keyframes
    // changes the signature even with the automation off, and the same holds for zoom keyframes
    // and the picture-in-picture settings.
    h.boolean(project.sideBySideRatioAutomationEnabled);
    h.number(layout.panelCornerRadius);
    h.boolean(layout.panelShadow);
    h.boolean(project.autoZoomEnabled);
    feed(h, project.zoomKeyframes);
    feed(h, project.background);
    h.boolean(project.pipOverlayEnabled);
    feed(h, project.pipConfig);
    h.optionalText(project.cinematicFilterId);
    h.number(project.filterIntensity);
    h.enumeration(project.quality);
    // Whether a start layout exists is fed first, so a project without one differs from a project
    // that has one, whatever that layout holds.
    h.boolean(project.transitionStartLayout.has_value());
    if (project.transitionStartLayout)
        feed(h, *project.transitionStartLayout);
    for (const TimelineTrack& track : project.tracks) {
        h.uuid(track.id);
        h.enumeration(track.type);
        h.integer(static_cast<int64_t>(track.clips.size()));
        for (const TimelineClip& clip : track.clips) {
            h.uuid(clip.id);
            h.url(clip.sourceURL);
            h.url(clip.audioSourceURL);
        }
    }
    // The segments and keyframes are fed in stored order, so the lists are not sorted by time
    // before they are hashed.
    for (const PiPSegment& segment : project.pipSegments)
        feed(h, segment);
    for (const EffectSegment& segment : project.effectSegments)
        feed(h, segment);
    for (const LayoutTransitionSegment& transition : project.layoutTransitions)
        feed(h, transition);
    for (const SideBySideCameraSizeKeyframe& keyframe : project.sideBySideRatioKeyframes)
        feed(h, keyframe);
    return h.finish();
}

}  // namespace glimra::editor
