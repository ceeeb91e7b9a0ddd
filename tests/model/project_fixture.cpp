/*
 * Builds a project filled with fixed sample values, for tests that need its lists and optional
 * parts populated. The public function starts from a new project, sets the project-wide settings,
 * takes the clips from one helper and lets a second helper fill the lists of timed records in
 * place. Some ids are random, so two calls do not give equal projects; a test should keep one
 * result and compare against that.
 */
#include "tests/model/project_fixture.h"

namespace glimra::model::testing {
namespace {

TimelineTrack cameraTrack() {
    TimelineClip clip;
    clip.sourceURL = Url::fileUrl("/media/take 1.mov");
    clip.audioSourceURL = Url::fileUrl("/media/take 1.wav");
    clip.remoteBackupSessionID = "session-7";
    clip.startTime = 1.5;
    clip.endTime = 31.5;
    clip.trimStart = 2;
    clip.trimEnd = 0.25;
    clip.sourceDuration = 32.25;
    clip.linkGroupId = Uuid::random();
    clip.transitionIn = TransitionType::crossfade;
    // The copy keeps the link group, so both clips belong to the same one, but it needs an id of
    // its own. It starts exactly where the first ends and drops the separate audio file, so the
    // track has a clip with one and a clip without.
    TimelineClip second = clip;
    second.id = Uuid::random();
    second.startTime = 31.5;
    second.endTime = 40;
    second.audioSourceURL.reset();
    return {.type = TrackType::primary, .clips = {clip, second}, .isMuted = true, .volume = 0.75f};
}

// Replaces each list it touches instead of appending. The times lie between 0 and 40, where the
// camera track's second clip ends.
void addTimedRecords(TimelineProject& p) {
    p.pipSegments = {{.startTime = 3,
                      .endTime = 9,
                      .pipTrack = TrackType::screen,
                      .config = {.position = PiPConfig::PiPPosition::custom, .customX = 0.2},
                      .transitionIn = PiPTransition::fade}};
    p.switchPoints = {{.time = 12.5, .fromTrack = 0, .toTrack = 1, .transition = "crossfade"}};
    p.markers = {
        {.time = 4, .label = "Intro", .color = Marker::MarkerColor::blue, .type = Marker::MarkerType::chapter}};
    TextOverlay overlay{.text = "Hello", .startTime = 2, .duration = 3, .position = {0.5, 0.8}};
    overlay.style.backgroundColor = "#112233";
    overlay.animation = TextAnimation::typewriter;
    p.textOverlays = {overlay};
    p.cursorEvents = {{.timestamp = 1.25, .position = {0.1, 0.9}, .type = CursorEvent::EventType::scroll}};
    p.zoomKeyframes = {{.time = 5, .rect = {{0.25, 0.25}, {0.5, 0.5}}, .rotation = 3}};
    // The two segments fill different optional parts: the blur has a layer order and a keyframe at
    // 6.5, inside its 6 to 8 span, while the filter has an id and an intensity.
    EffectSegment blur{.effectType = EffectType::blur, .startTime = 6, .endTime = 8};
    blur.layerOrder = 2;
    blur.zoomKeyframes = {{.time = 6.5}};
    EffectSegment filter{.effectType = EffectType::filter, .startTime = 0, .endTime = 40};
    filter.filterId = "warm_print";
    filter.filterIntensity = 0.5f;
    p.effectSegments = {blur, filter};
    p.layoutTransitions = {{.time = 10,
                            .duration = 0.5,
                            .style = LayoutTransitionStyle::cubeRotation,
                            .toLayout = {.mode = VideoLayout::LayoutMode::sideBySide, .showPiP = true}}};
    p.sideBySideRatioKeyframes = {{.time = 11, .ratio = 0.35}};
    // The single word entry, 1 to 1.4, lies within the caption's own 1 to 2.
    p.captionSegments = {{.text = "hi there",
                          .startTime = 1,
                          .endTime = 2,
                          .words = {{.text = "hi", .startTime = 1, .endTime = 1.4, .confidence = 0.9f}}}};
}

}  // namespace

TimelineProject projectWithEveryRecordKind() {
    TimelineProject p = TimelineProject::makeNew("Every record");
    // Fixed instants replace whatever times the new project came with, so these two fields do not
    // depend on the clock. The texts must parse, as the result is dereferenced unchecked.
    p.createdAt = *Instant::parseIso8601("2026-03-01T09:30:00Z");
    p.modifiedAt = *Instant::parseIso8601("2026-03-02T10:00:05Z");
    TimelineTrack screen{.type = TrackType::screen, .isVisible = false};
    p.tracks = {cameraTrack(), screen};
    p.pipConfig.size = PiPConfig::PiPSize::large;
    p.pipOverlayEnabled = true;
    p.aspectRatio = AspectRatio::square;
    p.quality = VideoQuality::uhd4k;
    p.exportFormat = ExportFormat::mp4;
    p.background.style = VideoBackground::BackgroundStyle::gradient;
    p.background.customImageRelativePath = "Backgrounds/X/a.png";
    p.background.customImageOriginalFilename = "a.png";
    p.layout.arrangement = Arrangement::stacked;
    p.layout.canvasFormat = CanvasOrientation::vertical;
    // The settings have to be assigned before the preset and the override are applied through
    // them.
    p.audioFX = AudioFXSettings::makeDefault();
    p.audioFX->applyPreset(AudioFXPreset::podcast);
    p.audioFX->trackOverrides["0A0B0C0D-0000-4000-8000-000000000001"] = {.midQ = 1.5f};
    p.autoZoomEnabled = true;
    p.autoZoomConfig.apply(AutoZoomConfig::AutoZoomPreset::tutorial);
    p.cursorHighlight.enabled = true;
    p.cinematicFilterId = "noir";
    p.filterIntensity = 0.4f;
    p.transitionStartLayout = LayoutState{.mode = VideoLayout::LayoutMode::vertical};
    p.sideBySideRatioAutomationEnabled = true;
    p.captionPresetId = "bold-pop";
    // A default style is put in place first so that the next line has an object to change.
    p.captionStyleConfig = CaptionStyleConfig{};
    p.captionStyleConfig->highlightColor = "#FF0000";
    p.captionOverlayOffset = {4, -6};
    addTimedRecords(p);
    return p;
}

}  // namespace glimra::model::testing
