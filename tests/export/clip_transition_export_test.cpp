// A stored project whose second camera clip comes in by a transition, exported by the editor's own
// export call and shown by the live preview: in the ramp the outgoing clip goes on (the pictures its
// file holds past the shown part, else its last picture) and the incoming one comes in over it, with
// no black frame, the preview showing what the movie holds. The outgoing clip's sound ends at the cut.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/export/pip_export_job.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/audio_reader.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/picture_grid.h"
#include "tests/export/preview_export_frames.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;
using model::TransitionType;

constexpr double kFrame = 1.0 / 30;
constexpr int kGridWidth = 48;
// Two renderers' pictures of one time, as the agreement of the preview and the export counts them.
constexpr double kCellTolerance = 48;
constexpr double kSamePicture = 0.06;

// A 2 s red take with a 440 Hz tone.
std::string redTake() {
    return lavfiTake("red-take", "color=c=red:s=320x180:r=30", 2);
}

// 2 s: red for the first second, yellow for the second.
std::string redThenYellow() {
    return lavfiClip("red-then-yellow",
                     "color=c=red:s=320x180:r=30:d=1[a];color=c=yellow:s=320x180:r=30:d=1[b];[a][b]concat=n=2:v=1:a=0");
}

struct Rgb {
    double red = 0, green = 0, blue = 0;
};

// The mean colour of the picture's cells in the column band [from, to) of its width.
Rgb meanColour(const graphics::Frame& frame, double from, double to) {
    const PictureGrid grid = pictureGrid(frame, kGridWidth);
    Rgb sum;
    int cells = 0;
    for (int y = 0; y < grid.height; ++y) {
        for (int x = int(from * grid.width); x < int(to * grid.width); ++x) {
            const size_t cell = size_t((y * grid.width + x) * 3);
            sum.red += grid.values[cell];
            sum.green += grid.values[cell + 1];
            sum.blue += grid.values[cell + 2];
            ++cells;
        }
    }
    return cells == 0 ? Rgb{} : Rgb{sum.red / cells, sum.green / cells, sum.blue / cells};
}

// The darkest cell's brightest channel: about 0 where any part of the picture is black.
double darkestCell(const graphics::Frame& frame) {
    const PictureGrid grid = pictureGrid(frame, kGridWidth);
    double darkest = 255;
    for (size_t cell = 0; cell + 2 < grid.values.size(); cell += 3)
        darkest = std::min(darkest, std::max({grid.values[cell], grid.values[cell + 1], grid.values[cell + 2]}));
    return grid.values.empty() ? 0 : darkest;
}

double rms(const std::vector<float>& samples, double from, double to, int rate) {
    const size_t first = std::min(samples.size(), size_t(from * rate));
    const size_t last = std::min(samples.size(), size_t(to * rate));
    double sum = 0;
    for (size_t i = first; i < last; ++i)
        sum += double(samples[i]) * samples[i];
    return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

class ClipTransitionExport : public preview::testing::LivePreviewFixture {
protected:
    // The project as stored: the outgoing clip, then a 2 s blue clip from `cut` coming in by the transition.
    static model::TimelineProject stored(model::TimelineClip outgoing, double cut, TransitionType transition) {
        model::TimelineProject project = model::TimelineProject::makeNew("Ramps");
        project.exportFormat = model::ExportFormat::mp4;
        project.quality = model::VideoQuality::hd720;
        project.layout.arrangement = model::Arrangement::fullscreen;
        project.background.style = model::VideoBackground::BackgroundStyle::none;
        model::TimelineClip incoming = clipOf(solidClip("blue"), cut, 2);
        incoming.transitionIn = transition;
        project.tracks = {trackOf(model::TrackType::primary, {std::move(outgoing), incoming})};
        return project;
    }

    // Exports the project from an editor holding it, as the export sheet does; the movie's path.
    std::string exportFromEditor(const model::TimelineProject& project, const std::string& name) {
        const fs::path destination = folder / (name + ".mp4");
        editor::TimelineEditor exporting(exportDispatcher, project,
                                         editor::TimelineEditorOptions{&notifications, environment, &exportStore});
        exporting.setExporterFactory(makeExporterFactory(exportDispatcher));
        std::optional<editor::ExportOutcome> outcome;
        exporting.exportProject(model::Url::fileUrl(destination.string()), [&](editor::ExportOutcome ended) {
            outcome = std::move(ended);
            exportExecutor.quit();
        });
        exportExecutor.run();
        EXPECT_TRUE(outcome && *outcome == std::nullopt) << name;
        return destination.string();
    }

    fs::path folder = ::glimra::testing::makeTempFolder("clip-transitions");
    dispatch::RunLoopMainExecutor exportExecutor;  // this thread is the export's main thread
    dispatch::RealDispatcher exportDispatcher{exportExecutor};
    model::ProjectManager exportStore{exportDispatcher, model::ProjectFolders(folder / "Movies")};
};

TEST_F(ClipTransitionExport, TheOutgoingClipGoesOnUnderTheRampInTheMovieAndThePreview) {
    model::TimelineClip trimmed = clipOf(redThenYellow(), 0, 1, 0, 2);
    trimmed.trimEnd = 1;  // its file holds yellow pictures past the shown red second
    struct Case {
        const char* name;
        model::TimelineClip outgoing;
        double cut;
        TransitionType transition;
        double ramp;
        Rgb goesOn;  // the outgoing picture in the ramp
    };
    const Case cases[] = {
        {"crossfade from a clip trimmed short of its file", trimmed, 1, TransitionType::crossfade, 0.3, {255, 255, 0}},
        {"crossfade from a clip at its file's end",
         clipOf(redTake(), 0, 2),
         2,
         TransitionType::crossfade,
         0.3,
         {255, 0, 0}},
        {"slide left", clipOf(redTake(), 0, 2), 2, TransitionType::slideLeft, 0.25, {255, 0, 0}},
        {"zoom", clipOf(redTake(), 0, 2), 2, TransitionType::zoom, 0.2, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const model::TimelineProject project = stored(c.outgoing, c.cut, c.transition);
        // The middle of every frame of the ramp, and one after it.
        const int rampFrames = int(std::ceil(c.ramp / kFrame - 1e-6));
        std::vector<double> times;
        for (int k = 0; k <= rampFrames; ++k)
            times.push_back(c.cut + (k + 0.5) * kFrame);
        const std::vector<graphics::Frame> movie = movieFrames(exportFromEditor(project, c.name), times);
        const std::vector<graphics::Frame> previewed = previewFramesOf(*this, project, times);
        ASSERT_EQ(movie.size(), times.size());
        ASSERT_EQ(previewed.size(), times.size());
        for (size_t k = 0; k < times.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k) + " of the ramp");
            EXPECT_GT(darkestCell(movie[k]), 100) << "black in the movie";
            EXPECT_GT(darkestCell(previewed[k]), 100) << "black in the preview";
            EXPECT_LT(differingCells(previewed[k], movie[k], kGridWidth, kCellTolerance), kSamePicture)
                << "the preview and the movie differ";
        }
        // The ramp's first frame is the outgoing picture alone; the frame after the ramp the incoming one.
        const Rgb first = meanColour(movie.front(), 0, 1), after = meanColour(movie.back(), 0, 1);
        EXPECT_NEAR(first.red, c.goesOn.red, 40);
        EXPECT_NEAR(first.green, c.goesOn.green, 40);
        EXPECT_LT(first.blue, 40);
        EXPECT_LT(after.red, 40);
        EXPECT_GT(after.blue, 200);
        // Halfway both pictures show: mixed, or side by side where the slide has moved the outgoing one.
        for (const auto* frames : {&movie, &previewed}) {
            const graphics::Frame& half = (*frames)[size_t(rampFrames / 2)];
            const Rgb whole = meanColour(half, 0, 1);
            EXPECT_GT(whole.red, 60) << (frames == &movie ? "movie" : "preview");
            EXPECT_GT(whole.blue, 60) << (frames == &movie ? "movie" : "preview");
            EXPECT_NEAR(whole.green, c.goesOn.green * whole.red / 255, 40);
        }
        if (c.transition == TransitionType::slideLeft) {
            // The red picture moves out to the left as the blue one follows it in.
            for (const auto* frames : {&movie, &previewed}) {
                const graphics::Frame& early = (*frames)[2];  // a quarter of the way
                const graphics::Frame& late = (*frames)[6];   // four fifths of the way
                EXPECT_GT(meanColour(early, 0.45, 0.55).red, 200);
                EXPECT_GT(meanColour(late, 0.45, 0.55).blue, 200);
                EXPECT_GT(meanColour(late, 0, 0.1).red, 200);
                EXPECT_GT(meanColour(late, 0.3, 1).blue, 200);
            }
        }
    }
}

// Only the picture goes on: the outgoing clip's sound ends at the cut, in the movie and in the
// preview's composition.
TEST_F(ClipTransitionExport, TheOutgoingClipsSoundEndsAtTheCut) {
    const model::TimelineProject project = stored(clipOf(redTake(), 0, 2), 2, TransitionType::crossfade);
    const std::string movie = exportFromEditor(project, "sound");
    constexpr int kRate = 48000;
    const media::MediaResult<std::vector<float>> sound = media::readAllAudio(movie, kRate, 1);
    ASSERT_TRUE(sound);
    EXPECT_GT(rms(*sound, 1.5, 1.9, kRate), 0.05) << "the tone before the cut";
    EXPECT_LT(rms(*sound, 2.05, 2.3, kRate), 0.005) << "the tone under the ramp";

    ASSERT_EQ(previewFramesOf(*this, project, {2.1}).size(), 1u);
    const auto built = live->previewComposition();
    ASSERT_TRUE(built);
    const auto audio = built->tracksOfType(composition::MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]->end(), MediaTime::fromSeconds(2));
    const auto video = built->tracksOfType(composition::MediaType::Video);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0]->end(), MediaTime::fromSeconds(2.3)) << "the picture goes on under the ramp";
}

}  // namespace
}  // namespace glimra::exporter::testing
