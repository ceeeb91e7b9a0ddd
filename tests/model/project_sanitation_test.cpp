/*
 * Checks how sanitizeLoadedProject brings a project read from disk back into valid ranges. Each
 * test builds a project with values that are out of range, undefined or out of order, passes it
 * through the sanitized() helper and compares the result with numbers worked out by hand. The same
 * limits return throughout: 0.05 seconds is the shortest span, and the end of the clips bounds the
 * other timed lists. The last test also puts image files on disk, since a wallpaper is kept only
 * if its file can be found.
 */
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/project_sanitation.h"
#include "tests/model/project_fixture.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Works on a copy, so the caller's project stays as it was and can be compared with the result.
// The default folder is not meant to exist, so tests that do not deal with wallpapers need no
// files.
TimelineProject sanitized(TimelineProject project, const fs::path& projectsFolder = "/nonexistent") {
    sanitizeLoadedProject(project, projectsFolder);
    return project;
}

// The only clip ends at the given time, which makes that time the limit for switch points,
// segments, transitions and overlays.
TimelineProject projectEndingAt(double end) {
    TimelineProject project = TimelineProject::makeNew("A");
    TimelineClip clip;
    clip.sourceDuration = end;
    clip.endTime = end;
    project.tracks = {{.clips = {clip}}};
    return project;
}

TEST(ProjectSanitationTest, ClipTimesAndTrimsComeIntoRange) {
    // An undefined source length becomes 0.05. An undefined end becomes the start plus the source
    // length, 4 + 10 = 14, but an end before the start becomes the start plus 0.05, so 4.05. Times
    // stop at twelve hours, 43200, and the start stops 0.05 earlier, at 43199.95, to leave room
    // for the shortest clip.
    const struct {
        const char* name;
        double source, start, end, trimStart, trimEnd;
        // The trims must leave 0.05 of the source. The start trim is limited first, 10 becoming
        // 9.95, and the end trim gets what remains: 10 - 6 - 0.05 = 3.95. A source of 0.05 leaves
        // nothing to trim, so both become 0, and an infinite trim counts as none.
        double wantSource, wantStart, wantEnd, wantTrimStart, wantTrimEnd;
    } cases[] = {
        {"in range", 10, 1, 11, 2, 3, 10, 1, 11, 2, 3},
        {"no source length", kNaN, 2, kNaN, 0, 0, 0.05, 2, 2.05, 0, 0},
        {"an undefined end", 10, 4, kNaN, 0, 0, 10, 4, 14, 0, 0},
        {"an end before the start", 10, 4, 1, 0, 0, 10, 4, 4.05, 0, 0},
        {"a start past twelve hours", 10, 50000, 60000, 0, 0, 10, 43199.95, 43200, 0, 0},
        {"negative times", -3, -1, -2, -4, -5, 0.05, 0, 0.05, 0, 0},
        {"trim at the full length", 10, 0, 10, 10, 0, 10, 0, 10, 9.95, 0},
        {"trims meeting in the middle", 10, 0, 10, 6, 6, 10, 0, 10, 6, 3.95},
        {"a tiny source keeps no trim", 0.05, 0, 1, 0.05, 0.05, 0.05, 0, 1, 0, 0},
        {"infinite trims", 10, 0, 10, kInf, -kInf, 10, 0, 10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineClip clip;
        clip.sourceDuration = c.source;
        clip.startTime = c.start;
        clip.endTime = c.end;
        clip.trimStart = c.trimStart;
        clip.trimEnd = c.trimEnd;
        TimelineProject project = TimelineProject::makeNew("A");
        project.tracks = {{.clips = {clip}}};
        // The result is assigned back to project because the reference points into it; a reference
        // into the returned temporary would be left dangling.
        const TimelineClip& got = (project = sanitized(project)).tracks[0].clips[0];
        EXPECT_DOUBLE_EQ(got.sourceDuration, c.wantSource);
        EXPECT_DOUBLE_EQ(got.startTime, c.wantStart);
        EXPECT_DOUBLE_EQ(got.endTime, c.wantEnd);
        EXPECT_DOUBLE_EQ(got.trimStart, c.wantTrimStart);
        EXPECT_DOUBLE_EQ(got.trimEnd, c.wantTrimEnd);
    }
}

TEST(ProjectSanitationTest, ClipsAreSortedByStartKeepingTheOrderOfEqualStarts) {
    TimelineClip late, tieA, tieB;
    late.startTime = 9;
    // Equal starts, listed after the later clip: sorting has to move both ahead of it without
    // swapping them, so it must be stable.
    tieA.startTime = tieB.startTime = 2;
    late.endTime = tieA.endTime = tieB.endTime = 20;
    TimelineProject project = TimelineProject::makeNew("A");
    // Volumes run from 0 to 2, so 7 becomes 2 and -1 becomes 0. An undefined volume becomes 1 and
    // not one of the limits.
    project.tracks = {{.clips = {late, tieA, tieB}, .volume = 7}, {.volume = std::nanf("")}, {.volume = -1}};
    const TimelineProject read = sanitized(project);
    ASSERT_EQ(read.tracks.size(), 3u);
    std::vector<Uuid> order;
    for (const TimelineClip& clip : read.tracks[0].clips)
        order.push_back(clip.id);
    EXPECT_EQ(order, (std::vector<Uuid>{tieA.id, tieB.id, late.id}));
    EXPECT_EQ(read.tracks[0].volume, 2.0f);
    EXPECT_EQ(read.tracks[1].volume, 1.0f);
    EXPECT_EQ(read.tracks[2].volume, 0.0f);
}

TEST(ProjectSanitationTest, TimedListsArePulledIntoTheProjectAndSorted) {
    TimelineProject project = projectEndingAt(120);
    // With the project ending at 120, these times become 120, 0 and 30. The repair comes before
    // the sorting, so the tracks read 2, 3, 1 afterwards.
    project.switchPoints = {{.time = 500, .toTrack = 1}, {.time = kNaN, .toTrack = 2}, {.time = 30, .toTrack = 3}};
    project.pipSegments = {{.startTime = 500, .endTime = 600}, {.startTime = 10, .endTime = kNaN}};
    project.effectSegments = {{.startTime = 5, .endTime = 9}, {.startTime = -2, .endTime = 3}};
    project.effectSegments[0].layerOrder = -3;
    project.effectSegments[1].layerOrder = 4;
    const TimelineProject read = sanitized(project);

    ASSERT_EQ(read.switchPoints.size(), 3u);
    EXPECT_EQ(read.switchPoints[0].toTrack, 2);  // undefined time became 0
    EXPECT_EQ(read.switchPoints[1].toTrack, 3);
    EXPECT_EQ(read.switchPoints[2].time, 120);
    ASSERT_EQ(read.pipSegments.size(), 2u);
    EXPECT_EQ(read.pipSegments[0].startTime, 10);
    EXPECT_DOUBLE_EQ(read.pipSegments[0].endTime, 10.05);
    EXPECT_EQ(read.pipSegments[1].startTime, 120);
    // A segment pulled to the very end keeps the shortest span, so it reaches 0.05 past the
    // project's end.
    EXPECT_DOUBLE_EQ(read.pipSegments[1].endTime, 120.05);
    ASSERT_EQ(read.effectSegments.size(), 2u);
    EXPECT_EQ(read.effectSegments[0].startTime, 0);
    // The segment that started at -2 now starts at 0 and comes first, bringing its layer 4 along.
    // The other one's layer of -3 is raised to 0.
    EXPECT_EQ(read.effectSegments[0].layerOrder, 4);
    EXPECT_EQ(read.effectSegments[1].layerOrder, 0);

    TimelineProject absentLayer = projectEndingAt(10);
    absentLayer.effectSegments = {{.startTime = 1, .endTime = 2}};
    // A segment that was given no layer comes out on layer 0.
    EXPECT_EQ(sanitized(absentLayer).effectSegments[0].layerOrder, 0);
}

// A loaded project orders its effect segments as the editor keeps them: starts 0.4 ms apart count
// as equal, so the shorter segment goes first.
TEST(ProjectSanitationTest, EffectSegmentsLoadInTheEditorsOrder) {
    TimelineProject project = projectEndingAt(10);
    const EffectSegment longer{.id = Uuid::random(), .startTime = 1.0, .endTime = 3.0};
    const EffectSegment shorter{.id = Uuid::random(), .startTime = 1.0004, .endTime = 2.0};
    // The longer one goes in first and has the smaller start, so neither keeping the given order
    // nor comparing starts exactly would pass. The lengths, 2.0 against 0.9996, decide.
    project.effectSegments = {longer, shorter};
    const TimelineProject read = sanitized(project);
    ASSERT_EQ(read.effectSegments.size(), 2u);
    EXPECT_EQ(read.effectSegments[0].id, shorter.id);
    EXPECT_EQ(read.effectSegments[1].id, longer.id);
}

TEST(ProjectSanitationTest, AProjectWithoutClipsEndsAtTheShortestSpan) {
    // Without clips the project counts as 0.05 long, so each later start falls back to 0.05. The
    // picture segment then ends at 0.05 + 0.05 = 0.1, and the overlay's duration of 1 is cut to
    // the project's length.
    TimelineProject project = TimelineProject::makeNew("A");
    project.switchPoints = {{.time = 8}};
    project.pipSegments = {{.startTime = 3, .endTime = 4}};
    project.layoutTransitions = {{.time = 2, .duration = 1}};
    project.textOverlays = {{.startTime = 6, .duration = 1, .position = {0.5, 0.5}}};
    const TimelineProject read = sanitized(project);
    EXPECT_DOUBLE_EQ(read.switchPoints[0].time, 0.05);
    EXPECT_DOUBLE_EQ(read.pipSegments[0].startTime, 0.05);
    EXPECT_DOUBLE_EQ(read.pipSegments[0].endTime, 0.1);
    EXPECT_DOUBLE_EQ(read.layoutTransitions[0].time, 0.05);
    EXPECT_DOUBLE_EQ(read.textOverlays[0].startTime, 0.05);
    EXPECT_DOUBLE_EQ(read.textOverlays[0].duration, 0.05);
}

TEST(ProjectSanitationTest, TransitionDurationsAndOverlaysComeIntoRange) {
    // Finite durations are kept between 0.05 and 3 seconds. An infinite or undefined one takes a
    // default that depends on the style, here 0.4 for cardFlip and 0.6 for morph.
    const struct {
        LayoutTransitionStyle style;
        double duration, expected;
    } transitions[] = {
        {LayoutTransitionStyle::cardFlip, kInf, 0.4}, {LayoutTransitionStyle::morph, kNaN, 0.6},
        {LayoutTransitionStyle::slideUp, 10, 3.0},    {LayoutTransitionStyle::squeeze, 0, 0.05},
        {LayoutTransitionStyle::depthPush, 1.2, 1.2},
    };
    // Each coordinate is limited to 0 to 1 by itself, and one that is not finite becomes 0.5
    // across or 0.9 down, so {0.25, kInf} keeps its 0.25. An undefined duration becomes 3, while a
    // start of 30 and a duration of 50 both stop at the project's end, 20.
    const struct {
        double start, duration;
        Point position;
        double wantStart, wantDuration;
        Point wantPosition;
    } overlays[] = {
        {2, 4, {-1, 2}, 2, 4, {0, 1}},
        {kNaN, kNaN, {kNaN, kNaN}, 0, 3.0, {0.5, 0.9}},
        {30, 50, {0.25, kInf}, 20, 20, {0.25, 0.9}},
        {3, 0, {0.1, 0.2}, 3, 0.05, {0.1, 0.2}},
    };
    TimelineProject project = projectEndingAt(20);
    for (const auto& t : transitions)
        project.layoutTransitions.push_back({.time = 1, .duration = t.duration, .style = t.style});
    for (const auto& o : overlays)
        project.textOverlays.push_back({.startTime = o.start, .duration = o.duration, .position = o.position});
    const TimelineProject read = sanitized(project);
    // The transitions all have the same time, so sorting leaves them in place and they can be
    // compared by index.
    for (size_t i = 0; i < std::size(transitions); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.layoutTransitions[i].duration, transitions[i].expected);
    }
    // Overlays are not sorted: their starts come back as 2, 0, 20, 3, in the order stored.
    for (size_t i = 0; i < std::size(overlays); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.textOverlays[i].startTime, overlays[i].wantStart);
        EXPECT_EQ(read.textOverlays[i].duration, overlays[i].wantDuration);
        EXPECT_EQ(read.textOverlays[i].position, overlays[i].wantPosition);
    }

    TimelineProject unordered = projectEndingAt(20);
    // The undefined time becomes 0 and so goes first, followed by 4 and 9.
    unordered.layoutTransitions = {{.time = 9}, {.time = kNaN}, {.time = 4}};
    const auto sorted = sanitized(unordered).layoutTransitions;
    EXPECT_EQ(sorted[0].id, unordered.layoutTransitions[1].id);
    EXPECT_EQ(sorted[1].id, unordered.layoutTransitions[2].id);
}

TEST(ProjectSanitationTest, CaptionsAreDroppedAndTheFilterLevelLimited) {
    const TimelineProject project = testing::projectWithEveryRecordKind();
    // Makes sure the fixture has captions at all; without them the checks below would pass with
    // nothing dropped.
    ASSERT_FALSE(project.captionSegments.empty());
    TimelineProject read = sanitized(project);
    EXPECT_TRUE(read.captionSegments.empty());
    EXPECT_FALSE(read.captionPresetId);
    EXPECT_FALSE(read.captionStyleConfig);
    EXPECT_EQ(read.captionOverlayOffset, Size{});
    // What the repair does not name passes unchanged.
    EXPECT_EQ(read.cursorEvents, project.cursorEvents);
    EXPECT_EQ(read.markers, project.markers);
    EXPECT_EQ(read.audioFX, project.audioFX);
    EXPECT_EQ(read.background, project.background);

    // The level runs from 0 to 1, and an undefined one becomes 1, the full strength.
    for (const auto& [level, expected] : {std::pair{0.4f, 0.4f}, {1.5f, 1.0f}, {-1.0f, 0.0f}, {std::nanf(""), 1.0f}}) {
        TimelineProject filtered = project;
        filtered.filterIntensity = level;
        EXPECT_EQ(sanitized(filtered).filterIntensity, expected);
    }
}

TEST(ProjectSanitationTest, AWallpaperWithoutItsFileLoadsAsNoBackground) {
    const fs::path projects = glimra::testing::makeTempFolder("projects");
    fs::create_directories(projects / "Backgrounds/ID");
    std::ofstream(projects / "Backgrounds/ID/a.png") << "png";
    // A real file just outside the projects folder. The two paths that lead to it must be refused
    // for leaving the folder, not for want of a file.
    std::ofstream(projects.parent_path() / "outside.png") << "png";

    const struct {
        const char* stored;
        bool kept;
    } cases[] = {
        {"Backgrounds/ID/a.png", true}, {"Backgrounds\\ID\\a.png", true},         {"Backgrounds/ID/deleted.png", false},
        {"../outside.png", false},      {"Backgrounds/../../outside.png", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TimelineProject project = TimelineProject::makeNew("A");
        VideoBackground& background = project.background;
        background.style = VideoBackground::BackgroundStyle::wallpaper;
        background.primaryColor = "#010203";
        background.customImageRelativePath = c.stored;
        background.customImageOriginalFilename = "a.png";
        // Width and height are repaired one by one: with the image kept, -4 becomes 0 while the
        // height of 300 stays.
        background.customImagePixelWidth = -4;
        background.customImagePixelHeight = 300;
        const VideoBackground read = sanitized(project, projects).background;
        EXPECT_EQ(read.primaryColor, "#010203");
        if (c.kept) {
            EXPECT_EQ(read.style, VideoBackground::BackgroundStyle::wallpaper);
            // The path stays as it was stored, backslashes included; it is turned into a usable
            // path when it is resolved, not rewritten here.
            EXPECT_EQ(read.customImageRelativePath, c.stored);
            EXPECT_EQ(read.customImagePixelWidth, 0);
            EXPECT_EQ(read.customImagePixelHeight, 300);
        } else {
            // Losing the image clears the style and everything about the image together, so no
            // name or size is left without a file. The colour checked above survives.
            EXPECT_EQ(read.style, VideoBackground::BackgroundStyle::none);
            EXPECT_FALSE(read.customImageRelativePath);
            EXPECT_FALSE(read.customImageOriginalFilename);
            EXPECT_EQ(read.customImagePixelWidth, 0);
            EXPECT_EQ(read.customImagePixelHeight, 0);
        }
    }

    // Another style keeps its image fields whatever they hold.
    TimelineProject gradient = TimelineProject::makeNew("A");
    gradient.background.style = VideoBackground::BackgroundStyle::gradient;
    // No such file exists, so a repair that did not look at the style first would clear this path
    // and the comparison would fail.
    gradient.background.customImageRelativePath = "gone.png";
    EXPECT_EQ(sanitized(gradient, projects).background, gradient.background);
}

}  // namespace
}  // namespace glimra::model
