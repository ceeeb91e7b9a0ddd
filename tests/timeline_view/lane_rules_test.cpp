// The rules of the effect, camera-size, layout-transition and audio lanes.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/timeline_view/core/audio_lane_items.h"
#include "Glimra/timeline_view/core/camera_size_geometry.h"
#include "Glimra/timeline_view/core/effect_segment_title.h"
#include "Glimra/timeline_view/core/transition_rows.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::timeline_view {
namespace {

using model::LayoutState;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// A filter takes the name of the preset its identifier finds, and a missing or unknown identifier
// falls back to "Filter". A blur puts its kind before "Blur".
TEST(EffectSegmentTitle, NamesFilmLooksBlursAndTypes) {
    // at() throws when the catalogue has fewer than four entries, instead of reading past its end.
    const auto& preset = render::CinematicFilter::catalog().at(3);
    struct Case {
        model::EffectType type;
        std::optional<std::string> filterId;
        model::BlurType blur;
        std::string title;
    };
    const Case cases[] = {
        {model::EffectType::filter, preset.id, model::BlurType::gaussian, preset.name},
        {model::EffectType::filter, std::nullopt, model::BlurType::gaussian, "Filter"},
        {model::EffectType::filter, "no-such-look", model::BlurType::gaussian, "Filter"},
        {model::EffectType::blur, std::nullopt, model::BlurType::motion, "Motion Blur"},
        {model::EffectType::blur, std::nullopt, model::BlurType::pixelate, "Pixelate Blur"},
        {model::EffectType::blur, std::nullopt, model::BlurType::zoom, "Zoom Blur"},
        {model::EffectType::zoomPan, std::nullopt, model::BlurType::gaussian, "Zoom/Pan"},
        {model::EffectType::fadeToBlack, std::nullopt, model::BlurType::gaussian, "Fade to Black"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        model::EffectSegment segment;
        segment.effectType = c.type;
        segment.filterId = c.filterId;
        segment.blurType = c.blur;
        EXPECT_EQ(effectSegmentTitle(segment), c.title);
    }
}

// The ratio runs from 1.0 at the top to 0.1 at the bottom, between margins of 4 points: y = 4 + (1
// - ratio) / 0.9 * drawn height. In a 40 pt lane 0.55 gives 4 + 0.5 * 32 = 20. Ratios outside the
// range are clamped, and a NaN lands at the bottom.
TEST(CameraSizeGeometry, RatioAndYAtTheLanesEdges) {
    struct Case {
        double laneHeight;
        double ratio;
        double y;
    };
    // A 40 pt lane draws 32 pt; a 10 pt lane still draws 8 pt, past its bottom edge.
    const Case cases[] = {{40, 1.0, 4},   {40, 0.1, 36},          {40, 0.55, 20}, {40, 1.7, 4},
                          {40, 0.02, 36}, {40, std::nan(""), 36}, {10, 0.1, 12},  {16, 0.1, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ratio << " in " << c.laneHeight);
        EXPECT_DOUBLE_EQ(cameraSizeY(c.ratio, c.laneHeight), c.y);
    }
    EXPECT_EQ(cameraSizeRatio(0, 40), 1.0);  // above the drawing area
    // A NaN position gives the largest ratio, whereas a NaN ratio above is drawn as the smallest.
    EXPECT_EQ(cameraSizeRatio(std::nan(""), 40), 1.0);
    EXPECT_EQ(cameraSizeRatio(60, 40), 0.1);  // below it
    EXPECT_NEAR(cameraSizeRatio(20, 40), 0.55, 1e-12);
    // Both directions have to use the same minimum of 8 drawn points, or a dragged keyframe would
    // jump in a low lane: 0.3 lies at about 10.2, below the lane's edge, and still comes back as
    // 0.3.
    EXPECT_NEAR(cameraSizeRatio(cameraSizeY(0.3, 10), 10), 0.3, 1e-12);
}

TEST(CameraSizeGeometry, VisibleKeyframesKeepHalfASecondAroundTheRangeAndTheDraggedOne) {
    std::vector<model::SideBySideCameraSizeKeyframe> keyframes(5);
    // For the range 10 to 20 the kept times run from 9.5 to 20.5, bounds included, so 9.4 and 20.6
    // just miss it. The one at 40 stays because its identifier is passed as the dragged one.
    const double times[] = {20.6, 9.5, 9.4, 20.5, 40};
    for (size_t i = 0; i < 5; ++i)
        keyframes[i].time = times[i];
    const auto sorted = sortedCameraSizeKeyframes(keyframes);
    ASSERT_EQ(sorted.front().time, 9.4);
    const auto visible = visibleCameraSizeKeyframes(sorted, keyframes[4].id, {10, 20});
    std::vector<double> shown;
    for (const auto& keyframe : visible)
        shown.push_back(keyframe.time);
    EXPECT_EQ(shown, (std::vector<double>{9.5, 20.5, 40}));
}

TEST(CameraSizeGeometry, ClicksAndTheirTimes) {
    // Each axis is judged alone, and 4 points is already a drag: this movement is about 5.5 points
    // long and still a click.
    EXPECT_TRUE(isCameraSizeClick(3.9, -3.9));
    EXPECT_FALSE(isCameraSizeClick(4, 0));
    EXPECT_FALSE(isCameraSizeClick(0, -4));
    // The time is x divided by the scale, 600 / 60 = 10, and then clamped to the duration of 30 s.
    // A NaN ends up at the duration, not at 0.
    EXPECT_EQ(cameraSizeClickTime(600, 60, 30), 10);
    EXPECT_EQ(cameraSizeClickTime(6000, 60, 30), 30);
    EXPECT_EQ(cameraSizeClickTime(-5, 60, 30), 0);
    EXPECT_EQ(cameraSizeClickTime(std::nan(""), 60, 30), 30);
}

// The default identifier is drawn anew for each call, so transitions stay distinct; tests about
// ties pass their own.
model::LayoutTransitionSegment transition(double time, double duration, Uuid id = Uuid::random()) {
    model::LayoutTransitionSegment t;
    t.id = id;
    t.time = time;
    t.duration = duration;
    return t;
}

// Lists the row of each item in the order the packing returned them, which follows time and not
// the input.
std::vector<int> rows(const std::vector<TransitionDisplayItem>& items) {
    std::vector<int> out;
    for (const auto& item : items)
        out.push_back(item.lane);
    return out;
}

// Traced through the first case: the block at 1 holds row 0 until 1.333, so the one at 1.2 takes
// row 1 until 1.7. The third, moved to 1.7, finds row 0 free and holds it until 2.033, which sends
// the fourth, at 1.8, to row 1. By 5 both are free and the lowest row wins.
TEST(TransitionRows, PackingReusesRowsAndReservesTwentyPoints) {
    // At 60 pt/s 20 pt are a third of a second: a 0.1 s transition reserves 0.333 s of its row.
    const auto items = packTransitionRows(
        {transition(1, 0.1), transition(1.2, 0.5), transition(1.3, 0.1), transition(1.75, 1), transition(5, 1)}, 60, 60,
        std::nullopt, 0);
    // Normalised, they run end to end: 1, 1.2, 1.7, 1.8 and 5.
    EXPECT_EQ(rows(items), (std::vector<int>{0, 1, 0, 1, 0}));
    // Blocks that touch to within 0.001 s share a row.
    EXPECT_EQ(rows(packTransitionRows({transition(1, 1), transition(2.0005, 1)}, 60, 60, std::nullopt, 0)),
              (std::vector<int>{0, 0}));
}

TEST(TransitionRows, EqualTimesAreLaidEndToEndInIdentifierOrder) {
    // Fixed identifiers make the tie predictable; random ones would change the order from run to
    // run.
    const Uuid low = Uuid::parse("00000000-0000-4000-8000-000000000001").value();
    const Uuid high = Uuid::parse("F0000000-0000-4000-8000-000000000001").value();
    // Long enough for both to fit: the second starts at the first's end, in row 0.
    auto items = packTransitionRows({transition(5, 1, high), transition(5, 1, low)}, 60, 60, std::nullopt, 0);
    ASSERT_EQ(items.size(), 2u);
    // The input lists the high identifier first, so this order can come from the identifiers
    // alone.
    EXPECT_EQ(items[0].transition.id, low);
    // Moved from 5 to the end of the first, 5 + 1.
    EXPECT_EQ(items[1].transition.time, 6);
    EXPECT_EQ(rows(items), (std::vector<int>{0, 0}));
    // Short ones: the first block is widened to 20 pt past the second's start, which goes to row 1.
    items = packTransitionRows({transition(5, 0.1, high), transition(5, 0.1, low)}, 60, 60, std::nullopt, 0);
    EXPECT_EQ(rows(items), (std::vector<int>{0, 1}));
}

TEST(TransitionRows, TheDraggedBlockIsPackedAtItsShiftedStart) {
    const auto a = transition(1, 1), b = transition(4, 1);
    // -150 points at 60 pt/s put the block at 1.5 s, inside the one from 1 to 2, so it needs a
    // second row.
    const auto items = packTransitionRows({a, b}, 60, 60, b.id, -150);  // 2.5 s to the left: over a
    EXPECT_EQ(rows(items), (std::vector<int>{0, 1}));
    EXPECT_EQ(items[1].transition.time, 4);  // drawn from its own time plus the offset
}

TEST(TransitionRows, RowCountAndLaneHeight) {
    // An empty list still counts as one row, so the lane keeps its base height instead of
    // collapsing.
    EXPECT_EQ(transitionRowCount({}), 1);
    EXPECT_EQ(transitionLaneHeight(40, transitionRowCount({})), 40);
    EXPECT_EQ(transitionLaneHeight(10, 1), 20);
    // At 3 pt/s each block reserves 6.7 s.
    const auto items = packTransitionRows(
        {transition(1, 0.1), transition(2, 0.1), transition(3, 0.1), transition(4, 0.1)}, 60, 3, std::nullopt, 0);
    // 20 points at 3 pt/s are 6.67 s, so the first block holds its row until 7.67 and the blocks
    // at 2, 3 and 4 each need another.
    EXPECT_EQ(transitionRowCount(items), 4);
    EXPECT_EQ(transitionLaneHeight(40, 4), 62);
    // Past the end: cut, or dropped when it starts there.
    const auto cut = packTransitionRows({transition(9, 5), transition(9.99995, 1)}, 10, 60, std::nullopt, 0);
    // The timeline is 10 s long. The first block keeps 10 - 9 = 1 s, and the second would have at
    // most 0.00005 s left.
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].transition.duration, 1);
}

TEST(TransitionRows, ShortNames) {
    struct Case {
        LayoutState state;
        std::string_view name;
    };
    // In fullscreen the stack order picks the camera or the screen, and the last flag adds "+P".
    // The 0.6 is the same in all the cases, so it cannot account for a difference.
    const Case cases[] = {
        {{Mode::sideBySide, 0.6, Order::cameraOnTop, true}, "SbS"},
        {{Mode::vertical, 0.6, Order::screenOnTop, false}, "Stk"},
        {{Mode::fullscreen, 0.6, Order::cameraOnTop, true}, "C+P"},
        {{Mode::fullscreen, 0.6, Order::screenOnTop, true}, "S+P"},
        {{Mode::fullscreen, 0.6, Order::cameraOnTop, false}, "Cam"},
        {{Mode::fullscreen, 0.6, Order::screenOnTop, false}, "Scr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layoutShortName(c.state), c.name);
}

using editor::testing::makeClip;
using editor::testing::makeTrack;

TEST(AudioLaneItems, ClipsOfEveryTrackTouchingTheRangeInclusive) {
    const auto tracks = std::vector{makeTrack(model::TrackType::primary, {makeClip(0, 10), makeClip(10, 20)}),
                                    makeTrack(model::TrackType::screen, {makeClip(20, 30), makeClip(30.01, 40)})};
    const auto items = audioLaneItems(tracks, {10, 30});
    // Both bounds count: the clip ending at 10 is in, and the one starting at 30.01 is out. Items
    // follow track order, then clip order.
    ASSERT_EQ(items.size(), 3u);  // one ends at the lower bound, one starts at the upper bound
    EXPECT_EQ(items[0].clip.id, tracks[0].clips[0].id);
    EXPECT_EQ(items[2].trackType, model::TrackType::screen);
}

// A clip is heard when the file it plays its sound from has sound: a silent screen recording has no
// block, a clip whose sound comes from a microphone file keeps one.
TEST(AudioLaneItems, ClipsWhoseSoundFileHasNoSoundAreNotHeard) {
    // Such a clip plays the sound of its own file, until an audio source is set on it.
    const auto playing = [](double start, double end, const std::string& path) {
        model::TimelineClip clip = makeClip(start, end);
        clip.sourceURL = model::Url::fileUrl(path);
        return clip;
    };
    const auto camera = playing(0, 10, "/media/camera.mov");
    const auto screen = playing(0, 10, "/media/screen.mp4");
    auto narrated = playing(10, 20, "/media/screen.mp4");
    // The picture still comes from the silent file, but the sound now comes from one that is not
    // in the silent set.
    narrated.audioSourceURL = model::Url::fileUrl("/media/mic.m4a");
    // Its file is not in the silent set, so the mute flag alone decides its label.
    auto muted = makeTrack(model::TrackType::secondary, {playing(0, 10, "/media/second.mov")});
    muted.isMuted = true;
    const auto tracks = std::vector{makeTrack(model::TrackType::primary, {camera}),
                                    makeTrack(model::TrackType::secondary, {screen, narrated}), muted};
    const std::set<std::string> silent{"/media/screen.mp4"};
    const auto items = audioLaneItems(tracks, {0, 20}, silent);
    // Of the four clips just the plain screen recording is dropped. The check has to stop the test
    // here, because the lines below index the items.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].clip.id, camera.id);
    EXPECT_EQ(audioBadgeLabel(items[0]), "Primary");
    EXPECT_EQ(items[1].clip.id, narrated.id);
    EXPECT_EQ(audioBadgeLabel(items[1]), "Mic");
    EXPECT_EQ(audioBadgeLabel(items[2]), "Muted") << "a muted track stays, saying why it is not heard";
    EXPECT_EQ(audioLaneItems(tracks, {0, 20}).size(), 4u) << "until a file is known to be silent, it is shown";
}

// The label is chosen in order: a muted track first, then a separate audio source, then the track
// type. One item is changed step by step, so each label has to win over the one before it.
TEST(AudioLaneItems, BadgeLabels) {
    AudioLaneItem item{makeClip(0, 2), model::TrackType::screen, false};
    EXPECT_EQ(audioBadgeLabel(item), "Screen");
    item.clip.audioSourceURL = model::Url::fileUrl("/media/mic.m4a");
    EXPECT_EQ(audioBadgeLabel(item), "Mic");
    EXPECT_EQ(audioFilePath(item.clip), "/media/mic.m4a");
    item.trackMuted = true;
    EXPECT_EQ(audioBadgeLabel(item), "Muted");  // before "Mic"
    // The width must exceed 84 points; exactly 84 shows no badge.
    EXPECT_FALSE(showsAudioBadge(84));
    EXPECT_TRUE(showsAudioBadge(84.5));
    // An end before the start gives 0 rather than a negative length, and in the next case the part
    // before time 0 is left out: from -2 to 2 leaves 2 s.
    EXPECT_DOUBLE_EQ(audioBlockDuration(makeClip(3, 2)), 0);
    EXPECT_DOUBLE_EQ(audioBlockDuration(makeClip(-2, 2)), 2);
}

// The levels alternate between 0.2 and 0.4, so neighbours can be told apart and the RMS of a pair
// is known. The rate follows from the arguments: 500 levels over 5 s are 100 a second.
WaveformData ramp(size_t count, double duration) {
    WaveformData data;
    std::vector<float> levels;
    for (size_t i = 0; i < count; ++i)
        levels.push_back(static_cast<float>(i % 2 == 0 ? 0.2 : 0.4));
    data.samples = std::move(levels);
    data.duration = duration;
    data.sampleRate = static_cast<double>(count) / duration;
    return data;
}

TEST(WaveformLevels, ReductionToTheWidth) {
    const auto data = ramp(500, 5);
    // 300 points of 500 levels: buckets of one, the first 300 levels.
    const auto narrow = visibleWaveformLevels(data, {0, 5}, 300);
    // 500 / 300 is cut to whole buckets of one level, so the bars show the first 300 levels and
    // not all of them.
    ASSERT_EQ(narrow.size(), 300u);
    EXPECT_FLOAT_EQ(narrow[1], 0.4f);
    // 250 points: each bar the RMS of two levels.
    const auto half = visibleWaveformLevels(data, {0, 5}, 250.7);
    // The width is cut to whole points, 250.7 to 250, and 500 / 250 puts two levels in each bar.
    ASSERT_EQ(half.size(), 250u);
    EXPECT_NEAR(half[0], std::sqrt((0.04 + 0.16) / 2), 1e-6);
    // Wider than the levels: all of them; a range from 2 s on starts at level 200.
    EXPECT_EQ(visibleWaveformLevels(data, {2, 5}, 1000).size(), 300u);
    // Some of the bars alone are the same bars; past the last one there are none.
    for (const auto& [width, all] :
         {std::pair{250.7, half}, std::pair{1000.0, visibleWaveformLevels(data, {0, 5}, 1000)}}) {
        // Asks for bars 10 up to but not including 20. The count still covers the whole width,
        // which lets a caller place a part among all the bars.
        const WaveformBars part = visibleWaveformBars(data, {0, 5}, width, 10, 20);
        EXPECT_EQ(part.count, all.size());
        EXPECT_EQ(part.first, 10u);
        // The values must match exactly, so the buckets have to be counted from the start of the
        // range and not from the first bar asked for.
        EXPECT_EQ(part.levels, std::vector<float>(all.begin() + 10, all.begin() + 20));
        EXPECT_TRUE(visibleWaveformBars(data, {0, 5}, width, all.size(), all.size() + 5).levels.empty());
    }
    // Four bars in 20 points get 5 each, so the third starts at 10; it is 4 wide and leaves 1 as a
    // gap.
    EXPECT_EQ(waveformBarSlot(2, 4, 20).x, 10);
    EXPECT_EQ(waveformBarSlot(2, 4, 20).width, 4);
    // 400 bars in 300 points get 0.75 each, yet a bar is still drawn 1 wide.
    EXPECT_EQ(waveformBarSlot(0, 400, 300).width, 1);
}

// Each case breaks one precondition and must give an empty list, not a crash or made-up bars: no
// duration, no usable width, an infinite range, a range past the 5 s of data, an empty range, and
// no samples.
TEST(WaveformLevels, NothingOutsideTheLimits) {
    const auto data = ramp(500, 5);
    const double inf = std::numeric_limits<double>::infinity();
    // With a duration of 0 the helper's division makes the sample rate infinite as well.
    EXPECT_TRUE(visibleWaveformLevels(ramp(500, 0), {0, 5}, 300).empty());
    EXPECT_TRUE(visibleWaveformLevels(data, {0, 5}, 0).empty());
    EXPECT_TRUE(visibleWaveformLevels(data, {0, 5}, std::nan("")).empty());
    EXPECT_TRUE(visibleWaveformLevels(data, {0, inf}, 300).empty());
    EXPECT_TRUE(visibleWaveformLevels(data, {6, 9}, 300).empty());
    EXPECT_TRUE(visibleWaveformLevels(data, {2, 2}, 300).empty());
    EXPECT_TRUE(visibleWaveformLevels(WaveformData{}, {0, 5}, 300).empty());
}

}  // namespace
}  // namespace glimra::timeline_view
