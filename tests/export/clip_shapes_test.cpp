// Clips of other sizes, turns and pixel shapes put one after another on the camera's track as the
// editor puts them there (imported, then duplicated and given another file), played through the live
// preview's own video composition and exported through the editor's export job. Every clip shows
// whole, its shape kept and centred in the movie, also where it comes in by a transition, and the
// movie is as large as its largest clip.
//
// Each clip is grey with a mark in each corner (red, green, blue, yellow from the top left, a sixth
// of the picture each way as stored), so that a clip cut off, squeezed or drawn in a corner shows.
#include <cmath>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/imported_videos.h"
#include "Glimra/export/export_frame_plan.h"
#include "Glimra/export/pip_export_job.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/export/picture_grid.h"
#include "tests/export/preview_export_frames.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kClipSeconds = 1;
// Levels a mark's or the ground's colour may be off after the encode and the scaling.
constexpr int kColourTolerance = 60;
// Two renderers' pictures of one time, as the agreement of the preview and the export counts them.
constexpr int kGridWidth = 48;
constexpr double kCellTolerance = 48;
constexpr double kSamePicture = 0.06;

struct Clip {
    const char* name;
    int width;
    int height;
    const char* pixelAspect;  // as the ffmpeg command line writes it
    bool turned = false;      // a display matrix turns it a quarter
    const char* extension = ".mp4";
};

// The clip's file, made once per test program: grey, with the corner marks, at 10 pictures a second.
std::string clipFile(const Clip& clip) {
    const fs::path root = glimra::testing::throwawayRoot();
    const fs::path path = root / (std::string(clip.name) + clip.extension);
    if (fs::exists(path))
        return path.string();
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    std::string marks;
    const char* colours[] = {"red", "lime", "blue", "yellow"};
    for (int corner = 0; corner < 4; ++corner) {
        marks += std::string("drawbox=x=") + (corner % 2 ? "iw*5/6" : "0") + ":y=" + (corner / 2 ? "ih*5/6" : "0") +
                 ":w=iw/6:h=ih/6:color=" + colours[corner] + ":t=fill,";
    }
    const fs::path stored = clip.turned ? root / (std::string(clip.name) + "-stored" + clip.extension) : path;
    runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=" + size + ":r=10", "-vf", marks + "setsar=" + clip.pixelAspect,
               "-t", std::to_string(kClipSeconds), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-pix_fmt",
               "yuv420p", "-an", stored.string()});
    if (clip.turned)
        runFfmpeg({"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", path.string()});
    return path.string();
}

// Where a clip shows in a frame, in fractions of the frame's width and height.
struct Box {
    double x = 0, y = 0, width = 1, height = 1;
};

uint32_t rgb(const graphics::Frame& frame, double fx, double fy) {
    const int x = std::clamp(int(fx * frame.width()), 0, frame.width() - 1);
    const int y = std::clamp(int(fy * frame.height()), 0, frame.height() - 1);
    return frame.pixel(x, y) & 0xFFFFFFu;
}

int distance(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

// The clip shows whole in the box: its marks at the box's corners (turned a quarter with the clip
// when it is turned), its grey in the middle, and black beside the box where there is room.
void expectClipIn(const graphics::Frame& frame, const Box& box, bool turned, const std::string& what) {
    ASSERT_TRUE(frame) << what;
    SCOPED_TRACE(what + " (" + std::to_string(frame.width()) + " x " + std::to_string(frame.height()) + ")");
    constexpr uint32_t kMarks[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    // Stored corners top left, top right, bottom left, bottom right; the command line's rotate=90
    // turns the picture a quarter anticlockwise (as its own player shows it): the top right shows at
    // the top left.
    constexpr int kTurnedCorner[] = {2, 0, 3, 1};
    for (int corner = 0; corner < 4; ++corner) {
        const int shown = turned ? kTurnedCorner[corner] : corner;
        const double fx = box.x + box.width * (shown % 2 ? 11.0 / 12 : 1.0 / 12);
        const double fy = box.y + box.height * (shown / 2 ? 11.0 / 12 : 1.0 / 12);
        EXPECT_LE(distance(rgb(frame, fx, fy), kMarks[corner]), kColourTolerance)
            << "mark " << corner << " at " << fx << ", " << fy;
    }
    EXPECT_LE(distance(rgb(frame, box.x + box.width / 2, box.y + box.height / 2), 0x808080), kColourTolerance);
    if (box.x > 0.05) {
        EXPECT_LE(distance(rgb(frame, box.x / 2, 0.5), 0), kColourTolerance) << "left of the clip";
        EXPECT_LE(distance(rgb(frame, 1 - box.x / 2, 0.5), 0), kColourTolerance) << "right of the clip";
    }
}

// A clip shown `shownWidth` by `shownHeight` fitted into a frame of `frameAspect` (width by height),
// centred.
Box fittedIn(double shownWidth, double shownHeight, double frameAspect) {
    const double aspect = shownWidth / shownHeight;
    if (aspect >= frameAspect) {
        const double height = frameAspect / aspect;
        return {0, (1 - height) / 2, 1, height};
    }
    const double width = aspect / frameAspect;
    return {(1 - width) / 2, 0, width, 1};
}

Box fittedIn16By9(double shownWidth, double shownHeight) {
    return fittedIn(shownWidth, shownHeight, 16.0 / 9);
}

class ClipShapes : public preview::testing::LivePreviewFixture {
protected:
    // The first clip imported as the camera, then each further clip put after the one before as the
    // editor does it: the clip duplicated, and the copy given the other file.
    model::TimelineProject clipsOneAfterAnother(const std::vector<Clip>& clips) {
        open(model::TimelineProject::makeNew("Shapes"));
        editor::ImportedVideos videos;
        videos.cameraFile = model::Url::fileUrl(clipFile(clips.front()));
        bool done = false;
        editor->loadVideos(videos, [&done] { done = true; });
        waitFor(done);
        for (size_t i = 1; i < clips.size(); ++i) {
            const model::TimelineProject before = editor->currentProject();
            EXPECT_EQ(before.tracks.size(), 1u);
            if (before.tracks.empty())
                break;
            editor->selectedClipId().set(before.tracks[0].clips.back().id);
            editor->duplicateClip();
            done = false;
            editor->replaceClipMedia(model::Url::fileUrl(clipFile(clips[i])), [&done] { done = true; });
            waitFor(done);
            EXPECT_FALSE(editor->errorMessage().value()) << *editor->errorMessage().value();
        }
        model::TimelineProject project = editor->currentProject();
        EXPECT_EQ(project.tracks.size(), 1u);
        if (!project.tracks.empty()) {
            EXPECT_EQ(project.tracks[0].clips.size(), clips.size());
        }
        project.exportFormat = model::ExportFormat::mp4;
        project.quality = model::VideoQuality::hd1080;
        project.background.style = model::VideoBackground::BackgroundStyle::none;
        return project;
    }

    void waitFor(const bool& done) {
        for (int i = 0; i < 3000 && !done; ++i)
            dispatcher.advance(step);
        EXPECT_TRUE(done);
    }

    // The middle of each of `clips` clips.
    static std::vector<double> middles(size_t clips) {
        std::vector<double> times;
        for (size_t i = 0; i < clips; ++i)
            times.push_back((double(i) + 0.5) * kClipSeconds);
        return times;
    }

    // The exported movie's picture in the middle of each clip.
    std::vector<graphics::Frame> exportedFrames(const model::TimelineProject& project, const std::string& name,
                                                size_t clips) {
        return exportedFramesOf(project, folder / (name + ".mp4"), exportDispatcher, middles(clips));
    }

    fs::path folder = ::glimra::testing::makeTempFolder("clip-shapes");
    dispatch::RunLoopMainExecutor exportExecutor;
    dispatch::RealDispatcher exportDispatcher{exportExecutor};
};

const Clip kFullHd{"full-hd", 1920, 1080, "1"};
const Clip kHd{"hd", 1280, 720, "1"};
const Clip kPortrait{"portrait", 1080, 1920, "1"};
const Clip kTurnedFullHd{"turned-full-hd", 1920, 1080, "1", true};
const Clip kHdv{"hdv", 1440, 1080, "4/3"};
const Clip kPalWide{"pal-wide", 720, 576, "64/45", false, ".ts"};
const Clip kNtscNarrow{"ntsc-narrow", 720, 480, "8/9", false, ".mkv"};

// How each clip shows: its size as shown, and whether it is turned.
struct Shown {
    double width;
    double height;
    bool turned;
};
Shown shownAs(const Clip& clip) {
    if (clip.turned)
        return {double(clip.height), double(clip.width), true};
    double aspect = 1;
    if (std::string(clip.pixelAspect) != "1") {
        const std::string ratio = clip.pixelAspect;
        const size_t slash = ratio.find('/');
        aspect = std::stod(ratio.substr(0, slash)) / std::stod(ratio.substr(slash + 1));
    }
    return {clip.width * aspect, double(clip.height), false};
}

// Clips of other sizes and shapes after one another on one track, each in the preview and the export:
// every clip fitted whole into the movie, centred, and the movie as large as the largest clip at the
// chosen quality, whichever comes first; the export sheet names the movie's size beforehand.
struct ShapesCase {
    const char* name;
    std::vector<Clip> clips;
    double movieWidth;
    double movieHeight;
};

class EveryClipFits : public ClipShapes, public ::testing::WithParamInterface<ShapesCase> {};

TEST_P(EveryClipFits, WholeIntoTheMovie) {
    const ShapesCase& c = GetParam();
    const model::TimelineProject project = clipsOneAfterAnother(c.clips);
    EXPECT_EQ(plannedExportFrame(project), (model::Size{c.movieWidth, c.movieHeight}));
    const std::vector<graphics::Frame> previewed = previewFramesOf(*this, project, middles(c.clips.size()));
    const std::vector<graphics::Frame> exported = exportedFrames(project, c.name, c.clips.size());
    ASSERT_EQ(previewed.size(), c.clips.size());
    ASSERT_EQ(exported.size(), c.clips.size());
    // The track takes the first clip's shape, which fills the movie; the others fit into it.
    const Shown first = shownAs(c.clips.front());
    const Box track = fittedIn16By9(first.width, first.height);
    EXPECT_NEAR(track.width * track.height, 1, 1e-6) << "the first clip is of the movie's shape";
    for (size_t i = 0; i < c.clips.size(); ++i) {
        const Shown shown = shownAs(c.clips[i]);
        const Box box = fittedIn16By9(shown.width, shown.height);
        expectClipIn(previewed[i], box, shown.turned, std::string("preview of ") + c.clips[i].name);
        expectClipIn(exported[i], box, shown.turned, std::string("export of ") + c.clips[i].name);
        EXPECT_EQ(exported[i].width(), int(c.movieWidth));
        EXPECT_EQ(exported[i].height(), int(c.movieHeight));
    }
}

INSTANTIATE_TEST_SUITE_P(
    OnOneTrack, EveryClipFits,
    ::testing::Values(ShapesCase{"full_hd_first", {kFullHd, kHd, kPortrait, kTurnedFullHd}, 1920, 1080},
                      ShapesCase{"hd_first", {kHd, kFullHd, kPortrait}, 1920, 1080},
                      ShapesCase{"non_square_pixels", {kHdv, kPalWide, kNtscNarrow, kFullHd}, 1920, 1080},
                      ShapesCase{"wide_pixels_alone", {kPalWide}, 1024, 576}),
    [](const ::testing::TestParamInfo<ShapesCase>& info) { return std::string(info.param.name); });

// A clip of another shape than the one before it coming in by a transition, in the preview and the
// export: the movie takes the first clip's shape, the incoming clip is fitted whole into it, and the
// preview draws the ramp's frames as the movie holds them. The ramp starts where the incoming clip
// does.
struct TransitionCase {
    const char* name;
    Clip outgoing;
    Clip incoming;
    model::TransitionType transition;
};

void PrintTo(const TransitionCase& c, std::ostream* out) {
    *out << c.name;
}

class ClipOfAnotherShapeComesIn : public ClipShapes, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(ClipOfAnotherShapeComesIn, WholeThroughTheRamp) {
    const TransitionCase& c = GetParam();
    model::TimelineProject project = clipsOneAfterAnother({c.outgoing, c.incoming});
    ASSERT_EQ(project.tracks.size(), 1u);
    ASSERT_EQ(project.tracks[0].clips.size(), 2u);
    project.tracks[0].clips[1].transitionIn = c.transition;
    constexpr double kFrame = 1.0 / 30;
    // The outgoing clip alone, two frames inside the shortest ramp (a slide's 7.5), and the incoming
    // clip alone.
    const std::vector<double> times = {0.5, kClipSeconds + 4.5 * kFrame, kClipSeconds + 6.5 * kFrame,
                                       kClipSeconds + 0.5};
    const std::vector<graphics::Frame> previewed = previewFramesOf(*this, project, times);
    const std::vector<graphics::Frame> exported =
        exportedFramesOf(project, folder / (std::string(c.name) + ".mp4"), exportDispatcher, times);
    ASSERT_EQ(previewed.size(), times.size());
    ASSERT_EQ(exported.size(), times.size());
    const auto expectShown = [](const graphics::Frame& frame, const Clip& clip, const std::string& what) {
        ASSERT_TRUE(frame) << what;
        const Shown shown = shownAs(clip);
        expectClipIn(frame, fittedIn(shown.width, shown.height, double(frame.width()) / frame.height()), shown.turned,
                     what);
    };
    for (const auto& [frames, source] : {std::pair{&previewed, "preview"}, std::pair{&exported, "export"}}) {
        expectShown(frames->front(), c.outgoing, std::string(source) + " of the outgoing clip");
        expectShown(frames->back(), c.incoming, std::string(source) + " of the incoming clip after the ramp");
        const Shown first = shownAs(c.outgoing);
        EXPECT_NEAR(double(frames->front().width()) / frames->front().height(), first.width / first.height, 0.01)
            << source << " takes the first clip's shape";
    }
    for (size_t k = 1; k + 1 < times.size(); ++k) {
        EXPECT_LT(differingCells(previewed[k], exported[k], kGridWidth, kCellTolerance), kSamePicture)
            << "the preview and the movie differ at " << times[k];
    }
}

INSTANTIATE_TEST_SUITE_P(
    BesideTransitions, ClipOfAnotherShapeComesIn,
    ::testing::Values(
        TransitionCase{"portrait_by_crossfade", kHd, kPortrait, model::TransitionType::crossfade},
        TransitionCase{"portrait_by_slide", kHd, kPortrait, model::TransitionType::slideLeft},
        TransitionCase{"turned_by_slide", kHd, kTurnedFullHd, model::TransitionType::slideRight},
        TransitionCase{"narrow_pixels_by_crossfade", kFullHd, kNtscNarrow, model::TransitionType::crossfade},
        TransitionCase{"portrait_after_wide_pixels_by_slide", kHdv, kPortrait, model::TransitionType::slideLeft},
        TransitionCase{"wide_after_portrait_by_crossfade", kPortrait, kHd, model::TransitionType::crossfade}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimra::exporter::testing
