/*
 * Checks the JSON form, the duration and the load-time normalising of a timeline project. The JSON
 * tests encode a new project or the fixture with every record kind, edit the result where a fault
 * is wanted, and read it back through decodeProjectDocument, which decodeText wraps for documents
 * that should succeed. Values that decoding makes afresh are evened out with withIdentityOf before
 * projects are compared. The later tests work in memory: clips alone decide the duration, and
 * normalising turns a project-wide filter into an effect segment.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/timeline_project.h"
#include "tests/model/json_cases.h"
#include "tests/model/project_fixture.h"

namespace glimra::model {
namespace {

using testing::projectWithEveryRecordKind;

// JSON has no form for this value and ordering comparisons with it are false, so both writing a
// project and finding its latest clip end need a rule for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Uuid kId = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// For documents expected to decode. A failure is recorded without stopping the test, and an empty
// project is returned because a failed result must not be dereferenced.
TimelineProject decodeText(const std::string& text, DateCoding dates = DateCoding::iso8601) {
    auto decoded = decodeProjectDocument(text, dates);
    EXPECT_TRUE(decoded) << decoded.error().message;
    return decoded ? *decoded : TimelineProject{};
}

// The fields decoding makes afresh take the values of `from`.
TimelineProject withIdentityOf(TimelineProject project, const TimelineProject& from) {
    // The parameter is a copy, so the caller's project keeps the id and times it was decoded with
    // and can still be checked for them.
    project.id = from.id;
    project.createdAt = from.createdAt;
    project.modifiedAt = from.modifiedAt;
    return project;
}

TEST(TimelineProjectTest, ANewProjectIsWrittenWithEveryDefault) {
    TimelineProject project = TimelineProject::makeNew("Demo");
    project.id = kId;
    project.createdAt = *Instant::parseIso8601("2026-01-02T03:04:05Z");
    // The fraction is cut off, not rounded: 05.999 seconds is expected as 05, where rounding would
    // give 06.
    project.modifiedAt = project.createdAt + std::chrono::milliseconds(999);  // written to the whole second
    // These defaults matter for reading too. A key missing from a file takes the value of a new
    // project, so changing a default here also changes how files without that key are read.
    EXPECT_EQ(encodeTimelineProject(project, DateCoding::iso8601), json::Json::parse(R"({
        "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "Demo",
        "createdAt": "2026-01-02T03:04:05Z", "modifiedAt": "2026-01-02T03:04:05Z", "tracks": [],
        "pipConfig": {"position": "Bottom Right", "size": "Medium", "cornerRadius": 12.0, "borderWidth": 2.0,
                      "borderColor": "#FFFFFF", "shadow": true, "customX": 0.7, "customY": 0.7},
        "pipSegments": [], "pipOverlayEnabled": false, "switchPoints": [], "markers": [], "textOverlays": [],
        "aspectRatio": "9:16", "quality": "1080p", "exportFormat": "MOV",
        "background": {"style": "None", "primaryColor": "#1a1a2e", "secondaryColor": "#16213e",
                       "customImagePixelWidth": 0, "customImagePixelHeight": 0, "gradientAngle": 135.0,
                       "insetPercent": 0.08, "cornerRadius": 12.0, "shadowEnabled": true, "shadowRadius": 30.0,
                       "shadowOpacity": 0.5, "animatedGradientColors": ["#00D2FF", "#7B2FF7", "#FF6B9D"],
                       "animatedGradientSpeed": "Medium", "animatedGradientDirection": "Circular",
                       "particleOverlayEnabled": false, "particleStyle": "Bokeh", "particleDensity": "Medium",
                       "particleOpacity": 0.3, "particleTintColor": "#FFFFFF", "frostedBlurRadius": 30.0,
                       "frostedTintColor": "#1A1A2E", "frostedTintOpacity": 0.3, "frostedSaturationBoost": 1.5,
                       "frostedNoiseAmount": 0.03},
        "layout": {"canvasFormat": "horizontal", "arrangement": "Fullscreen", "mode": "Fullscreen",
                   "stackRatio": 0.6, "stackOrder": "Screen on Top", "sideBySideRatio": 0.5,
                   "cropAlignment": "Center", "panelCornerRadius": 24.0, "panelShadow": true},
        "autoZoomEnabled": false, "cursorEvents": [],
        "autoZoomConfig": {"clickZoomScale": 1.5, "typingZoomScale": 1.2, "scrollZoomScale": 1.1,
                           "zoomInDuration": 0.3, "holdDuration": 1.0, "zoomOutDuration": 0.4,
                           "mergeThreshold": 0.8, "minimumGap": 0.5, "enableSmoothFollow": false,
                           "smoothFollowZoomScale": 1.3, "smoothPanDuration": 0.4, "idleReturnDelay": 3.0,
                           "idleReturnDuration": 0.8, "regionGridSize": 3, "preset": "Default"},
        "cursorHighlight": {"enabled": false, "glowColor": "#FFDD00", "glowRadius": 20.0, "glowOpacity": 0.4,
                            "clickRippleEnabled": true, "clickRippleColor": "#FFDD00",
                            "clickRippleMaxRadius": 40.0},
        "zoomKeyframes": [], "filterIntensity": 1.0, "effectSegments": [], "layoutTransitions": [],
        "sideBySideRatioAutomationEnabled": false, "sideBySideRatioKeyframes": [],
        "captionOverlayOffset": [0.0, 0.0], "captionSegments": []})"));

    const std::string text = *encodeProjectDocument(project, DateCoding::iso8601);
    EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
    // No value in this project contains these character sequences, so a match could only come from
    // spacing between keys and values.
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find(", \""), std::string::npos);
}

TEST(TimelineProjectTest, MissingAndNullKeysTakeTheValuesOfANewProject) {
    const TimelineProject expected = TimelineProject::makeNew("A");
    const std::string documents[] = {
        R"({"name": "A"})",
        R"({"name": "A", "id": null, "audioFX": null, "filterIntensity": null, "aspectRatio": null,
            "cinematicFilterId": null, "createdAt": null, "tracks": null, "unknownKey": [1, 2]})",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        // Taken before decoding, so the check below shows that a missing creation date becomes the
        // time of loading. Equality is allowed, as two readings of the clock can be the same.
        const Instant before = Instant::now();
        const TimelineProject read = decodeText(document);
        // The whole project is compared, so a field that decoding left at some other value fails
        // here even though no line names it.
        EXPECT_EQ(withIdentityOf(read, expected), expected);
        EXPECT_NE(read.id, expected.id);
        EXPECT_GE(read.createdAt, before);
        EXPECT_FALSE(read.audioFX);
        EXPECT_EQ(read.filterIntensity, 1.0f);
        EXPECT_EQ(read.aspectRatio, AspectRatio::vertical);
    }
    // A file without an identifier gets a new one at each load.
    EXPECT_NE(decodeText(documents[0]).id, decodeText(documents[0]).id);
}

TEST(TimelineProjectTest, AnyValueThatDoesNotDecodeFailsTheWholeProject) {
    // The unedited document decodes, as the test of both date codings shows, so each failure built
    // from it is due to its one edit.
    json::Json good = encodeTimelineProject(projectWithEveryRecordKind(), DateCoding::iso8601);
    // Replaces the value at a JSON pointer in a copy, leaving the good document as it was for the
    // next row.
    const auto changed = [&](const std::string& at, json::Json value) {
        json::Json copy = good;
        copy[json::Json::json_pointer(at)] = std::move(value);
        return copy.dump();
    };
    json::Json clipWithoutSource = good;
    // Assigning through a pointer cannot remove a key, so this row is built by hand. The second
    // clip is used so that the reported path has to carry the right index.
    clipWithoutSource["tracks"][0]["clips"][1].erase("sourceURL");
    // The name is the one key here that may be neither missing nor null. A number as a date fails
    // too: the reader keeps to the coding it was given and does not try the other one.
    const testing::FailingDocument cases[] = {
        {"{}", "/name"},
        {R"({"name": null})", "/name"},
        {R"({"name": 7})", "/name"},
        {"[]", ""},
        {changed("/quality", "8K"), "/quality"},
        {changed("/aspectRatio", "vertical"), "/aspectRatio"},
        {changed("/id", "not-an-id"), "/id"},
        {changed("/createdAt", 800000000.0), "/createdAt"},
        {changed("/modifiedAt", "2026-03-02 10:00:05"), "/modifiedAt"},
        {changed("/filterIntensity", "1"), "/filterIntensity"},
        {changed("/captionOverlayOffset", json::Json::array({1})), "/captionOverlayOffset"},
        {changed("/layout/arrangement", "Grid"), "/layout/arrangement"},
        {changed("/audioFX/preset", "Loud"), "/audioFX/preset"},
        {changed("/markers/0/color", "Pink"), "/markers/0/color"},
        {clipWithoutSource.dump(), "/tracks/0/clips/1/sourceURL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = decodeProjectDocument(c.json, DateCoding::iso8601);
        ASSERT_FALSE(decoded);
        // A document whose top level is not an object has no key to point at, so for it only the
        // failure is checked.
        if (!c.pointer.empty()) {
            // Searching backwards from position 0 tests for a prefix. The colon makes the path
            // match to its end, so "/id" would not accept a longer key that begins the same way.
            EXPECT_EQ(decoded.error().message.rfind(c.pointer + ":", 0), 0u) << decoded.error().message;
        }
    }
}

TEST(TimelineProjectTest, EveryFieldSurvivesBothDateCodings) {
    const TimelineProject project = projectWithEveryRecordKind();
    for (const DateCoding dates : {DateCoding::iso8601, DateCoding::referenceSeconds}) {
        SCOPED_TRACE(static_cast<int>(dates));
        const Result<std::string> text = encodeProjectDocument(project, dates);
        ASSERT_TRUE(text) << text.error().message;
        // This holds for the ISO form only because the fixture's times are whole seconds; the
        // fractional case below loses its remainder there.
        EXPECT_EQ(decodeText(*text, dates), project);
    }

    const json::Json iso = encodeTimelineProject(project, DateCoding::iso8601);
    EXPECT_EQ(iso["createdAt"], "2026-03-01T09:30:00Z");
    const json::Json seconds = encodeTimelineProject(project, DateCoding::referenceSeconds);
    EXPECT_EQ(seconds["createdAt"], project.createdAt.referenceSeconds());
    // From the start of 2001 to 1 March 2026 is 9190 days, or 794016000 seconds; 09:30 adds 34200.
    EXPECT_EQ(seconds["createdAt"], 794050200.0);  // seconds from 2001-01-01 00:00:00 UTC

    // Fractions of a second survive the number form (to the precision of a double) only.
    TimelineProject fractional = project;
    fractional.modifiedAt = fractional.modifiedAt + std::chrono::milliseconds(250);
    const auto asSeconds = encodeProjectDocument(fractional, DateCoding::referenceSeconds);
    const Instant readBack = decodeText(*asSeconds, DateCoding::referenceSeconds).modifiedAt;
    // Doubles of this size lie about 0.12 microseconds apart, so the time read back is compared
    // within a microsecond instead of exactly.
    EXPECT_LT(std::chrono::abs(readBack - fractional.modifiedAt), std::chrono::microseconds(1));
    // The ISO form drops the added quarter second, which brings back the time of the unchanged
    // project.
    EXPECT_EQ(decodeText(*encodeProjectDocument(fractional, DateCoding::iso8601)).modifiedAt, project.modifiedAt);
}

TEST(TimelineProjectTest, OptionalFieldsAreLeftOutWhenAbsent) {
    const json::Json full = encodeTimelineProject(projectWithEveryRecordKind(), DateCoding::iso8601);
    // The 28 keys of a plain project plus the five optional ones named below. A key added to the
    // written form changes these counts.
    EXPECT_EQ(full.size(), 33u);
    const json::Json plain = encodeTimelineProject(TimelineProject::makeNew("A"), DateCoding::iso8601);
    EXPECT_EQ(plain.size(), 28u);
    for (const char* key :
         {"audioFX", "cinematicFilterId", "transitionStartLayout", "captionPresetId", "captionStyleConfig"})
        EXPECT_FALSE(plain.contains(key)) << key;
}

TEST(TimelineProjectTest, AProjectWithANumberThatIsNotFiniteCannotBeWritten) {
    TimelineProject project = projectWithEveryRecordKind();
    // A plain dump of the JSON library would write null here and lose the value silently, so
    // encoding has to report an error, even for a number this deep in the project.
    project.textOverlays[0].position.x = kNaN;
    EXPECT_FALSE(encodeProjectDocument(project, DateCoding::iso8601));
}

TimelineClip clipSpanning(double start, double end) {
    TimelineClip clip;
    clip.startTime = start;
    clip.endTime = end;
    return clip;
}

TEST(TimelineProjectTest, DurationIsTheLatestClipEnd) {
    // A clip counts by its start when its end lies earlier or is not a number: {10, 5} gives 10
    // and {7, NaN} gives 7. The result does not fall below 0, and 50000 is held to 43200, which is
    // 12 hours of 3600 seconds.
    const struct {
        const char* name;
        std::vector<std::vector<std::pair<double, double>>> tracks;
        double expected;
    } cases[] = {
        {"no tracks", {}, 0},
        {"tracks without clips", {{}, {}}, 0},
        {"a clip ending before its start", {{{10, 5}}}, 10},
        {"past twelve hours", {{{0, 50000}}}, 43200},
        {"an end that is not a number", {{{7, kNaN}}}, 7},
        {"the latest over every track", {{{0, 12}, {12, 20}}, {{3, 30}}, {}}, 30},
        {"negative times", {{{-4, -1}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineProject project = TimelineProject::makeNew("A");
        for (const auto& spans : c.tracks) {
            TimelineTrack track;
            for (const auto& [start, end] : spans)
                track.clips.push_back(clipSpanning(start, end));
            project.tracks.push_back(track);
        }
        EXPECT_EQ(project.duration(), c.expected);
    }

    TimelineProject withSegments = TimelineProject::makeNew("A");
    // The effect, the caption and the marker all reach 40, past the last clip, and none of them
    // lengthens the project.
    withSegments.tracks = {{.clips = {clipSpanning(0, 30)}}};
    withSegments.effectSegments = {{.startTime = 20, .endTime = 40}};
    withSegments.captionSegments = {{.startTime = 35, .endTime = 40}};
    withSegments.markers = {{.time = 40}};
    EXPECT_EQ(withSegments.duration(), 30);
}

TEST(TimelineProjectTest, NormalisingMovesAProjectWideFilterIntoASegment) {
    TimelineProject project = TimelineProject::makeNew("A");
    project.tracks = {{.clips = {clipSpanning(0, 42)}}};
    // A segment of another effect type does not stop the move. It also lies beyond the clips,
    // which end at 42, and is kept as it is.
    project.effectSegments = {{.effectType = EffectType::grain, .startTime = 50, .endTime = 55}};
    project.cinematicFilterId = "x";
    project.filterIntensity = 0.4f;

    TimelineProject normalised = project;
    normalised.normalizedAfterLoad();
    ASSERT_EQ(normalised.effectSegments.size(), 2u);
    EXPECT_EQ(normalised.effectSegments[0], project.effectSegments[0]);  // appended, not sorted in
    // The new segment spans the project from 0 to its duration of 42. Its id is made during
    // normalising, so it is copied from the result before comparing.
    EffectSegment expected{.id = normalised.effectSegments[1].id, .startTime = 0, .endTime = 42};
    expected.filterId = "x";
    expected.filterIntensity = 0.4f;
    EXPECT_EQ(normalised.effectSegments[1], expected);
    EXPECT_FALSE(normalised.cinematicFilterId);
    // The 0.4 now belongs to the segment, and the project goes back to the value a new one has.
    EXPECT_EQ(normalised.filterIntensity, 1.0f);

    TimelineProject again = normalised;
    // The first pass cleared the project's filter, so a second pass finds nothing to move and adds
    // no further segment.
    again.normalizedAfterLoad();
    EXPECT_EQ(again, normalised);

    TimelineProject empty = TimelineProject::makeNew("A");
    empty.cinematicFilterId = "x";
    empty.normalizedAfterLoad();
    ASSERT_EQ(empty.effectSegments.size(), 1u);
    // Without clips the duration is 0 and the segment would cover nothing, so it ends at 60
    // instead.
    EXPECT_EQ(empty.effectSegments[0].endTime, 60);
}

TEST(TimelineProjectTest, NormalisingLeavesAProjectAloneWithoutAFilterOrWithAFilterSegment) {
    TimelineProject blank = TimelineProject::makeNew("A");
    blank.cinematicFilterId = "";
    blank.filterIntensity = 0.3f;
    TimelineProject withSegment = TimelineProject::makeNew("A");
    withSegment.cinematicFilterId = "x";
    withSegment.filterIntensity = 0.3f;
    // One filter segment is enough to stop the move, even though it covers only 0 to 5.
    withSegment.effectSegments = {{.effectType = EffectType::filter, .startTime = 0, .endTime = 5}};
    for (const TimelineProject& project : {blank, withSegment, TimelineProject::makeNew("A")}) {
        TimelineProject normalised = project;
        normalised.normalizedAfterLoad();
        // Equality covers the project-wide fields too: the second project keeps its "x" and 0.3
        // beside the segment, and they are not cleared.
        EXPECT_EQ(normalised, project);
    }
}

}  // namespace
}  // namespace glimra::model
