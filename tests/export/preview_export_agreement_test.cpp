// Small projects played through the live preview's own video composition and exported through the
// export operation: the same time of each shows the same picture, compared on a coarse grid of
// block averages so that the two renderers' sizes and edge filtering do not count.
//
// The media: a 4 s camera take and a 3 s second camera take of another size, imported together, so
// the camera's clip is 0 ... 3 s of its file.
//
// What the preview's video composition does not hold, and so is left out of the comparison: the
// background and its inset, which the editor's view paints around the composition, and titles,
// which the view draws over it. Both have tests of their own on the export side.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/imported_videos.h"
#include "Glimra/export/pip_export_job.h"
#include "Glimra/preview/pip_preview_composition.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/picture_grid.h"
#include "tests/export/preview_export_frames.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;
using Arrangement = model::Arrangement;

// The share of grid cells in which two pictures differ by more than kCellTolerance levels in a
// channel: at most kSamePicture for two pictures of the same project time, at least kOtherPicture
// for two that should differ (a medium picture-in-picture box covers about a tenth of the frame).
// Panel corners and shadows are measured in pixels, so on the export's small canvas (a fifth of
// the preview's) they reach further in: the panel layouts' corner cells may differ.
constexpr double kCellTolerance = 48;
constexpr double kSamePicture = 0.06;
constexpr double kOtherPicture = 0.05;
constexpr int kGridWidth = 48;

// Orange with a blue upper left quarter and a white block low on the right: every flip, crop and
// zoom shows. 384 x 216, 4 s.
std::string cameraTake() {
    return lavfiTake("camera-4s",
                     "color=c=orange:s=384x216:r=30,drawbox=x=0:y=0:w=192:h=108:color=blue:t=fill,"
                     "drawbox=x=288:y=144:w=96:h=72:color=white:t=fill",
                     4);
}

// Colour bars, 256 x 144, 3 s.
std::string secondTake() {
    return lavfiTake("second-3s", "smptebars=s=256x144:r=30", 3);
}

// The share of the grid's cells in which the pictures differ.
double difference(const graphics::Frame& a, const graphics::Frame& b) {
    return differingCells(a, b, kGridWidth, kCellTolerance);
}

std::string sizeText(const graphics::Frame& frame) {
    return std::to_string(frame.width()) + " x " + std::to_string(frame.height());
}

class PreviewExportAgreement : public preview::testing::LivePreviewFixture {
protected:
    // The two takes imported as the editor imports them: linked clips fitted to the shorter take, so
    // the camera's clip is 0 ... 3 s of its 4 s file, with the automatic layout's choices.
    model::TimelineProject importedProject() {
        open(model::TimelineProject::makeNew("Agreement"));
        editor::ImportedVideos videos;
        videos.cameraFile = model::Url::fileUrl(cameraTake());
        videos.secondCameraFile = model::Url::fileUrl(secondTake());
        bool loaded = false;
        editor->loadVideos(videos, [&loaded] { loaded = true; });
        for (int i = 0; i < 2000 && !loaded; ++i)
            dispatcher.advance(step);
        EXPECT_TRUE(loaded);
        model::TimelineProject p = editor->currentProject();
        p.exportFormat = model::ExportFormat::mp4;
        p.quality = model::VideoQuality::hd720;
        EXPECT_EQ(p.tracks.size(), 2u);
        if (p.tracks.size() == 2) {
            const model::TimelineClip& camera = p.tracks[0].clips.at(0);
            EXPECT_LT(camera.endTime - camera.startTime, camera.sourceDuration - 0.5)
                << "the camera clip is shorter than its file";
            EXPECT_NEAR(camera.endTime, p.tracks[1].clips.at(0).endTime, 1e-9);
        }
        return p;
    }

    // The project with an arrangement, as the layout panel sets it (stacked on the vertical canvas).
    static model::TimelineProject arranged(model::TimelineProject p, Arrangement arrangement) {
        p.layout.arrangement = arrangement;
        // The camera on the full frame (the automatic layout leaves the screen on top for the others).
        if (arrangement == Arrangement::fullscreen)
            p.layout.stackOrder = model::VideoLayout::StackOrder::cameraOnTop;
        // The view paints the background around the preview's composition; the export draws it in.
        p.background.style = model::VideoBackground::BackgroundStyle::none;
        p.layout.canvasFormat = arrangement == Arrangement::stacked ? model::CanvasOrientation::vertical
                                                                    : model::CanvasOrientation::horizontal;
        return p;
    }

    // The preview's picture at each time.
    std::vector<graphics::Frame> previewFrames(const model::TimelineProject& project,
                                               const std::vector<double>& times) {
        return previewFramesOf(*this, project, times);
    }

    // The exported movie's picture at each time.
    std::vector<graphics::Frame> exportedFrames(const model::TimelineProject& project, const std::string& name,
                                                const std::vector<double>& times) {
        return exportedFramesOf(project, folder / (name + ".mp4"), exportDispatcher, times);
    }

    // Both pictures of each time agree; the pictures are kept for the caller.
    void expectAgreement(const model::TimelineProject& project, const std::string& name,
                         const std::vector<double>& times, std::vector<graphics::Frame>* shown = nullptr) {
        const std::vector<graphics::Frame> previewed = previewFrames(project, times);
        const std::vector<graphics::Frame> exported = exportedFrames(project, name, times);
        ASSERT_EQ(previewed.size(), times.size());
        ASSERT_EQ(exported.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_LT(difference(previewed[i], exported[i]), kSamePicture)
                << name << " at " << times[i] << " s: preview " << sizeText(previewed[i]) << ", export "
                << sizeText(exported[i]);
        }
        if (shown)
            *shown = previewed;
    }

    fs::path folder = ::glimra::testing::makeTempFolder("preview-export");
    dispatch::RunLoopMainExecutor exportExecutor;
    dispatch::RealDispatcher exportDispatcher{exportExecutor};
};

// A clip shorter than its file keeps every arrangement in the preview, and each matches the
// export's picture of the same time. The export draws the two-panel arrangements through its
// compositor, with rounded panels and their shadows; the preview's plain two-panel compositions
// leave the corners to the editor view, which paints the panels over them. So their corner cells
// differ, and the stacked panels also lie a few pixels apart in height: with the camera on top the
// share of differing cells comes to about 6 % (the screen on top, as here, to about 5 %).
TEST_F(PreviewExportAgreement, ATrimmedPrimaryClipShowsEachArrangement) {
    const Arrangement arrangements[] = {Arrangement::fullscreen, Arrangement::sideBySide, Arrangement::stacked};
    const model::TimelineProject imported = importedProject();
    std::vector<graphics::Frame> shown;
    for (const Arrangement arrangement : arrangements) {
        SCOPED_TRACE(static_cast<int>(arrangement));
        const model::TimelineProject project = arranged(imported, arrangement);
        std::vector<graphics::Frame> frames;
        expectAgreement(project, "arrangement-" + std::to_string(static_cast<int>(arrangement)), {1.5}, &frames);
        ASSERT_EQ(frames.size(), 1u);
        shown.push_back(frames[0]);
    }
    for (size_t a = 0; a < shown.size(); ++a) {
        for (size_t b = a + 1; b < shown.size(); ++b)
            EXPECT_GT(difference(shown[a], shown[b]), kOtherPicture) << "arrangements " << a << " and " << b;
    }
}

// One edit each, on the trimmed two-track project; each edit shows in the compared picture (the
// edited preview differs from the unedited one where `shows` says so).
TEST_F(PreviewExportAgreement, EachEditLooksTheSameInThePreviewAndTheExport) {
    const auto zoomSegment = [](double start, double end) {
        model::EffectSegment zoom;
        zoom.effectType = model::EffectType::zoomPan;
        zoom.startTime = start;
        zoom.endTime = end;
        // The upper left quarter, y counted from the bottom: the blue block fills the frame.
        zoom.zoomKeyframes = {{Uuid::random(), start, {{0, 0.5}, {0.5, 0.5}}, 0},
                              {Uuid::random(), end, {{0, 0.5}, {0.5, 0.5}}, 0}};
        return zoom;
    };
    struct Case {
        const char* name;
        std::function<void(model::TimelineProject&)> edit;
        std::vector<double> times;
        double shows;  // a time at which the edit changes the picture
    };
    const std::vector<Case> cases{
        {"picture in picture",
         [](model::TimelineProject& p) {
             model::PiPSegment segment;
             segment.startTime = 1;
             segment.endTime = 3;
             p.pipOverlayEnabled = true;
             p.pipSegments = {segment};
         },
         {0.5, 2},
         2},
        {"layout transition to side by side",
         [](model::TimelineProject& p) {
             model::LayoutTransitionSegment transition;
             transition.time = 1;
             transition.duration = 0.5;
             transition.fromLayout.mode = model::VideoLayout::LayoutMode::fullscreen;
             transition.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
             p.layoutTransitions = {transition};
         },
         {0.5, 2.5},
         2.5},
        // Outside the segment the transitions' layouts show, as in the export. (Inside it the preview
        // draws on its own canvas, larger than the export's, where the overlay's margin of 20 pixels is
        // a smaller share; the case below and the frame test compare the segment itself.)
        {"picture in picture with a layout transition",
         [](model::TimelineProject& p) {
             model::PiPSegment segment;
             segment.startTime = 0.8;
             segment.endTime = 1.8;
             p.pipOverlayEnabled = true;
             p.pipSegments = {segment};
             model::LayoutTransitionSegment transition;
             transition.time = 2;
             transition.duration = 0.4;
             transition.fromLayout.mode = model::VideoLayout::LayoutMode::fullscreen;
             transition.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
             p.layoutTransitions = {transition};
         },
         {0.4, 2.7},
         2.7},
        {"zoom and pan", [&](model::TimelineProject& p) { p.effectSegments = {zoomSegment(1, 3)}; }, {0.5, 2}, 2},
        {"zoom and pan beside a title",
         [&](model::TimelineProject& p) {
             p.effectSegments = {zoomSegment(1, 3)};
             model::TextOverlay title;
             title.text = "Title";
             title.startTime = 0;
             title.duration = 0.3;  // over before the compared times
             title.position = {0.5, 0.5};
             p.textOverlays = {title};
         },
         {0.5, 2},
         2},
        {"zoom and pan side by side",
         [&](model::TimelineProject& p) {
             p = arranged(p, Arrangement::sideBySide);
             p.effectSegments = {zoomSegment(1, 3)};
         },
         {2},
         2},
        // An effect takes the export through its compositor, which showed the screen here.
        {"a blur segment in fullscreen with the screen on top",
         [](model::TimelineProject& p) {
             p.layout.stackOrder = model::VideoLayout::StackOrder::screenOnTop;
             model::EffectSegment blur;
             blur.effectType = model::EffectType::blur;
             blur.blurIntensity = 30;  // in pixels of a picture 1080 high
             blur.startTime = 1;
             blur.endTime = 3;
             p.effectSegments = {blur};
         },
         {0.5, 2},
         2},
        {"blur and vignette segments",
         [](model::TimelineProject& p) {
             model::EffectSegment blur;
             blur.effectType = model::EffectType::blur;
             blur.blurIntensity = 30;  // in pixels of a picture 1080 high
             blur.startTime = 1;
             blur.endTime = 3;
             model::EffectSegment vignette = blur;
             vignette.id = Uuid::random();
             vignette.effectType = model::EffectType::vignette;
             vignette.vignetteIntensity = 1;
             p.effectSegments = {blur, vignette};
         },
         {0.5, 2},
         2},
    };
    const model::TimelineProject base = arranged(importedProject(), Arrangement::fullscreen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project = base;
        c.edit(project);
        expectAgreement(project, c.name, c.times);
        const std::vector<graphics::Frame> edited = previewFrames(project, {c.shows});
        const model::TimelineProject plain = arranged(base, project.layout.arrangement);
        const std::vector<graphics::Frame> unedited = previewFrames(plain, {c.shows});
        ASSERT_EQ(edited.size(), 1u);
        ASSERT_EQ(unedited.size(), 1u);
        EXPECT_GT(difference(edited[0], unedited[0]), kOtherPicture) << "the edit shows";
    }
}

// The overlay's rounded corners and border, in the preview and in the export: a green line at the
// overlay's edge, the picture inside it, and the camera behind at the rounded-off corner. With a
// layout transition in the project the preview draws the segment on its own, larger canvas.
TEST_F(PreviewExportAgreement, APictureInPictureShowsItsBorderAndRoundCorners) {
    model::PiPSegment segment;
    segment.startTime = 1;
    segment.endTime = 3;
    // Lengths of a canvas 1920 wide: each picture shows them as the same share of its own width.
    segment.config.cornerRadius = 120;
    segment.config.borderWidth = 40;
    segment.config.borderColor = "#00FF00";
    model::TimelineProject framed = arranged(importedProject(), Arrangement::fullscreen);
    framed.pipOverlayEnabled = true;
    framed.pipSegments = {segment};
    model::TimelineProject withTransition = framed;
    model::LayoutTransitionSegment transition;
    transition.time = 2.5;
    transition.duration = 0.3;
    transition.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
    withTransition.layoutTransitions = {transition};

    constexpr uint32_t kGreen = 0xFF00FF00;
    const auto distance = [](uint32_t a, uint32_t b) {
        int largest = 0;
        for (int shift = 0; shift < 24; shift += 8)
            largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return largest;
    };
    const auto check = [&](const graphics::Frame& frame, const std::string& what) {
        SCOPED_TRACE(what + " " + sizeText(frame));
        ASSERT_TRUE(frame);
        const model::Rect r = preview::pipOverlayRect(segment.config, {double(frame.width()), double(frame.height())});
        const int left = int(std::lround(r.minX())), top = int(std::lround(r.minY()));
        const int middle = int(std::lround(r.minY() + r.size.height / 2));
        const double border = 40 * frame.width() / 1920.0;
        EXPECT_LE(distance(frame.pixel(left + int(border / 2), middle), kGreen), 60) << "the border at the left edge";
        EXPECT_GT(distance(frame.pixel(left + int(border + r.size.width / 10), middle), kGreen), 100)
            << "the picture inside the border";
        // Past the rounded corner the camera shows, as it does just left of the overlay.
        EXPECT_LE(distance(frame.pixel(left + 2, top + 2), frame.pixel(left - 6, top + 2)), 40)
            << "the camera at the rounded-off corner";
        EXPECT_GT(distance(frame.pixel(left + 2, top + 2), kGreen), 100);
    };
    for (const model::TimelineProject* project : {&framed, &withTransition}) {
        const std::string name = project == &framed ? "framed" : "framed-with-transition";
        const std::vector<graphics::Frame> previewed = previewFrames(*project, {2});
        const std::vector<graphics::Frame> exported = exportedFrames(*project, name, {2});
        ASSERT_EQ(previewed.size(), 1u);
        ASSERT_EQ(exported.size(), 1u);
        check(previewed[0], name + " preview");
        check(exported[0], name + " export");
    }
}

}  // namespace
}  // namespace glimra::exporter::testing
