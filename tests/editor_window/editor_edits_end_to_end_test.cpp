// Edits made the way a user makes them, in the editor window as the application opens it (see
// live_editor_window.h), on a camera take and a shorter screen take of other shapes: the sidebar's
// arrangement and canvas tiles, the PiP button, the Filters row, the Effects row with the effect
// settings panel, the Transition button with its panel and the Background inspector (presets, an
// image chosen in the file dialog, the inset, the corners and the shadow). After each edit the
// preview's picture (the window's canvas as the user sees it) at a few times, the project as saved
// and the exported movie's frames at the same times agree, and the edit shows where it should and
// nowhere else.
//
// The preview and the export are compared on a coarse grid of block averages: their sizes differ
// (the preview's canvas is drawn at the window's size, the export renders at its small planned size
// through a lossy encode), so edges may differ by a cell here and there. Everything else is drawn
// by the same rules in both: the background with the video inset on it, its corners and shadow as
// shares of the canvas, the panels, the whole-frame effects over all of it and the picture-in-
// picture segment's own entrance.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "tests/editor_window/window_edits.h"
#include "tests/export/picture_grid.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::editor_window::testing {
namespace {

namespace fs = std::filesystem;
using model::Arrangement;
using Style = model::VideoBackground::BackgroundStyle;

// The grid the pictures are compared on, and what counts as the same and as another picture: at
// most kSamePicture of the cells differ by more than kCellTolerance levels between the preview and
// the export of one time, at least kOtherPicture between the pictures before and after an edit
// where it shows (a picture-in-picture inset covers about a tenth of the frame). A misplaced inset,
// a missing panel, shadow, look or background, or an effect that covers less of the frame in one of
// them differs far more than the few edge cells scaling and the encode leave.
constexpr int kGridColumns = 32;
constexpr double kCellTolerance = 40;
constexpr double kSamePicture = 0.03;
constexpr double kOtherPicture = 0.05;
// An edit that changes the picture a little all round (corners, a shadow) shows as a mean change of
// the cells of at least this many levels; an edit that does not show changes none.
constexpr double kFaintChange = 1.0;
// The compared times: before anything added at a playhead, and inside everything added; during the
// layout transition, and while the picture-in-picture overlay enters.
constexpr double kBefore = 0.5;
constexpr double kInside = 2.6;
constexpr double kDuringTransition = 1.2;
constexpr double kPiPEntering = 1.7;
// Where the layout transition and the segments are added.
constexpr double kTransitionAt = 0.9;
constexpr double kSegmentsAt = 1.6;

// The camera's shape: 16:9 as the export's canvas, 4:3, or a phone held upright.
enum class Camera { wide, fourByThree, portrait };

// Orange with a blue upper left quarter and a white block low on the right, 5 s.
fs::path cameraTake(Camera camera) {
    const auto [width, height] = camera == Camera::wide          ? std::pair{320, 180}
                                 : camera == Camera::fourByThree ? std::pair{240, 180}
                                                                 : std::pair{180, 320};
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto box = [](int x, int y, int w, int h, const char* colour) {
        return "drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(y) + ":w=" + std::to_string(w) +
               ":h=" + std::to_string(h) + ":color=" + colour + ":t=fill";
    };
    return exporter::testing::lavfiTake("edits-camera-" + size + "-5s",
                                        "color=c=orange:s=" + size + ":r=30," +
                                            box(0, 0, width / 2, height / 2, "blue") + "," +
                                            box(width * 3 / 4, height * 2 / 3, width / 4, height / 3, "white"),
                                        5);
}

// Colour bars, 4:3, 3.5 s: the shorter take sets the timeline's length.
fs::path screenTake() {
    return exporter::testing::lavfiTake("edits-screen-3.5s", "smptebars=s=288x216:r=30", 3.5);
}

// A background picture: teal with a magenta band and a yellow block, so that a crop or a stretch
// shows.
fs::path backgroundImage(const fs::path& folder) {
    const fs::path path = folder / "background.png";
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 128));
    QPainter painter(&image);
    painter.fillRect(0, 60, 320, 40, QColor(220, 0, 200));
    painter.fillRect(240, 140, 60, 50, QColor(250, 220, 0));
    painter.end();
    image.save(QString::fromStdString(path.string()));
    return path;
}

enum class Edit { filmLook, blur, vignette, zoom, pip, transition, gradient, solid, image, cornersAndShadow };

const char* editName(Edit edit) {
    switch (edit) {
        case Edit::filmLook:
            return "film look";
        case Edit::blur:
            return "blur";
        case Edit::vignette:
            return "vignette";
        case Edit::zoom:
            return "zoom";
        case Edit::pip:
            return "picture in picture";
        case Edit::transition:
            return "layout transition";
        case Edit::gradient:
            return "background";
        case Edit::solid:
            return "colour background";
        case Edit::image:
            return "image background";
        case Edit::cornersAndShadow:
            return "corners and shadow";
    }
    return "";
}

struct Case {
    Arrangement arrangement;
    Edit edit;
    // Made before the edit, with the same controls.
    bool withPiP = false;
    bool withTransition = false;
    bool withBackground = false;
    Camera camera = Camera::wide;
    // The vertical canvas for an arrangement that does not choose it itself (stacked does).
    bool vertical = false;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    std::string name = std::string(enumToString(c.arrangement)) + "_" + editName(c.edit);
    if (c.withPiP)
        name += "_over_pip";
    if (c.withTransition)
        name += "_with_transition";
    if (c.withBackground)
        name += "_on_background";
    if (c.camera != Camera::wide)
        name += c.camera == Camera::fourByThree ? "_4_3_camera" : "_portrait_camera";
    if (c.vertical)
        name += "_vertical";
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
}

// What an edit changes where it shows: a look and a background everywhere, the rest only from the
// playhead it was added at on.
bool showsBefore(Edit edit) {
    switch (edit) {
        case Edit::filmLook:
        case Edit::gradient:
        case Edit::solid:
        case Edit::image:
        case Edit::cornersAndShadow:
            return true;
        default:
            return false;
    }
}

// The times compared: before and inside, then while a layout transition runs and while a picture-
// in-picture overlay enters, where the case has them.
std::vector<double> comparedTimes(const Case& c) {
    std::vector<double> times{kBefore, kInside};
    if (c.withTransition || c.edit == Edit::transition)
        times.push_back(kDuringTransition);
    if (c.withPiP || c.edit == Edit::pip)
        times.push_back(kPiPEntering);
    return times;
}

class EditorEditsEndToEndTest : public WindowEditsTest<Case> {
protected:
    void SetUp() override {
        WindowEditsTest::SetUp();
        if (IsSkipped())
            return;
        // The renderers read background pictures from the user's Movies folder: the project store's.
        ::setenv("XDG_VIDEOS_DIR", (folder / "Movies").c_str(), 1);
        transitionAt = kTransitionAt;
        segmentsAt = kSegmentsAt;
        ASSERT_NO_FATAL_FAILURE(openWindow(cameraTake(GetParam().camera), screenTake()));
        ASSERT_NEAR(project().duration(), 3.5, 0.05);
    }
    void TearDown() override { live.close(); }

    void make(Edit edit) {
        switch (edit) {
            case Edit::filmLook:
                return chooseFilmLook();
            case Edit::blur:
                return addBlur();
            case Edit::vignette:
                return addVignette();
            case Edit::zoom:
                return addZoom();
            case Edit::pip:
                return addPiP();
            case Edit::transition:
                return addTransition();
            case Edit::gradient:
                return chooseBackground();
            case Edit::solid:
                choosePreset(QStringLiteral("Clean White"));
                return settle();
            case Edit::image:
                return chooseImageBackground(backgroundImage(folder));
            case Edit::cornersAndShadow:
                ASSERT_NO_FATAL_FAILURE(setCorners(40));
                return setShadow(true);
        }
    }

    // The edit is in the project, as the control makes it.
    static void expectEdit(Edit edit, const model::TimelineProject& unedited, const model::TimelineProject& edited) {
        const auto addedEffect = [&](model::EffectType type) {
            ASSERT_EQ(edited.effectSegments.size(), unedited.effectSegments.size() + 1);
            EXPECT_EQ(edited.effectSegments.back().effectType, type);
        };
        switch (edit) {
            case Edit::filmLook:
                ASSERT_EQ(edited.effectSegments.size(), unedited.effectSegments.size() + 1);
                EXPECT_EQ(edited.effectSegments.back().filterId, std::optional<std::string>("matrix_green_master"));
                break;
            case Edit::blur:
                addedEffect(model::EffectType::blur);
                if (::testing::Test::HasFatalFailure())
                    return;
                EXPECT_NEAR(edited.effectSegments.back().blurIntensity, 30, 0.5);
                break;
            case Edit::vignette:
                addedEffect(model::EffectType::vignette);
                if (::testing::Test::HasFatalFailure())
                    return;
                EXPECT_NEAR(edited.effectSegments.back().vignetteIntensity, 2, 0.01);
                break;
            case Edit::zoom:
                addedEffect(model::EffectType::zoomPan);
                if (::testing::Test::HasFatalFailure())
                    return;
                EXPECT_GE(edited.effectSegments.back().zoomKeyframes.size(), 2u);
                break;
            case Edit::pip:
                EXPECT_EQ(edited.pipSegments.size(), unedited.pipSegments.size() + 1);
                break;
            case Edit::transition:
                EXPECT_EQ(edited.layoutTransitions.size(), unedited.layoutTransitions.size() + 1);
                break;
            case Edit::gradient:
                EXPECT_EQ(edited.background.style, Style::gradient);
                break;
            case Edit::solid:
                EXPECT_EQ(edited.background.style, Style::solid);
                break;
            case Edit::image:
                EXPECT_EQ(edited.background.style, Style::wallpaper);
                EXPECT_TRUE(edited.background.hasCustomImage());
                break;
            case Edit::cornersAndShadow:
                EXPECT_NEAR(edited.background.cornerRadius, 40, 0.1);
                EXPECT_TRUE(edited.background.shadowEnabled);
                break;
        }
    }

    void keepScreenshots(const std::string& name, const graphics::Frame& preview, const graphics::Frame& exported,
                         const graphics::Frame& before) {
        const fs::path shots = glimra::testing::throwawayRoot() / "screenshots";
        fs::create_directories(shots);
        ui::FrameView::wrap(preview).save(QString::fromStdString((shots / (name + "_preview.png")).string()));
        ui::FrameView::wrap(exported).save(QString::fromStdString((shots / (name + "_export.png")).string()));
        ui::FrameView::wrap(before).save(QString::fromStdString((shots / (name + "_before.png")).string()));
    }
};

TEST_P(EditorEditsEndToEndTest, TheEditShowsAlikeInThePreviewTheSavedProjectAndTheExport) {
    const Case& c = GetParam();
    if (c.vertical)
        ASSERT_NO_FATAL_FAILURE(chooseCanvas(model::CanvasOrientation::vertical));
    ASSERT_NO_FATAL_FAILURE(choose(c.arrangement));
    // A new project comes with a background; the cases without one start from none.
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("None")));
    ASSERT_EQ(project().background.style, Style::none);
    if (c.withBackground)
        ASSERT_NO_FATAL_FAILURE(chooseBackground());
    if (c.withTransition)
        ASSERT_NO_FATAL_FAILURE(addTransition());
    if (c.withPiP)
        ASSERT_NO_FATAL_FAILURE(addPiP());
    if (c.edit == Edit::cornersAndShadow) {
        // Square corners and no shadow, for the edit to round and shadow them.
        ASSERT_NO_FATAL_FAILURE(setCorners(0));
        ASSERT_NO_FATAL_FAILURE(setShadow(false));
    }
    const model::TimelineProject unedited = project();
    const std::vector<double> times = comparedTimes(c);
    const std::vector<graphics::Frame> before = previewPictures(times);

    ASSERT_NO_FATAL_FAILURE(make(c.edit));
    const model::TimelineProject edited = project();
    const std::vector<graphics::Frame> after = previewPictures(times);

    // The arrangement the user chose stays, and the edit is in the project.
    EXPECT_EQ(edited.layout.arrangement, c.arrangement);
    ASSERT_NO_FATAL_FAILURE(expectEdit(c.edit, unedited, edited));

    const std::optional<model::TimelineProject> saved = savedProject();
    ASSERT_TRUE(saved.has_value()) << "the saved project could not be read";
    EXPECT_EQ(saved->layout, edited.layout);
    EXPECT_EQ(saved->effectSegments, edited.effectSegments);
    EXPECT_EQ(saved->pipSegments, edited.pipSegments);
    EXPECT_EQ(saved->layoutTransitions, edited.layoutTransitions);
    EXPECT_EQ(saved->background, edited.background);

    const std::vector<graphics::Frame> exported = exportedPictures(caseName({c, 0}), times);
    double worst = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE("at " + std::to_string(times[i]) + " s");
        const double apart = exporter::testing::differingCells(after[i], exported[i], kGridColumns, kCellTolerance);
        worst = std::max(worst, apart);
        EXPECT_LT(apart, kSamePicture) << "the preview and the export differ; preview " << after[i].width() << " x "
                                       << after[i].height() << ", export " << exported[i].width() << " x "
                                       << exported[i].height();
        if (times[i] == kBefore || times[i] == kInside) {
            const double change = exporter::testing::differingCells(before[i], after[i], kGridColumns, kCellTolerance);
            if (c.edit == Edit::cornersAndShadow) {
                // Rounder corners and a soft shadow change a few cells a little each.
                EXPECT_GT(exporter::testing::meanCellDifference(before[i], after[i], kGridColumns), kFaintChange)
                    << "the corners and the shadow do not show in the preview";
            } else if (times[i] == kInside || showsBefore(c.edit))
                EXPECT_GT(change, kOtherPicture) << "the edit does not show in the preview";
            else
                EXPECT_LT(change, kSamePicture) << "the edit shows before the time it was added at";
        }
        if (HasFailure())
            keepScreenshots(caseName({c, 0}) + "_" + std::to_string(i), after[i], exported[i], before[i]);
    }
    RecordProperty("worstDifferingCells", std::to_string(worst));
    std::printf("[ grid ] %s: worst share of differing cells %.4f\n", caseName({c, 0}).c_str(), worst);
}

// Every edit kind side by side (the arrangement), the others under the full frame and the
// stacked canvas, then over a picture-in-picture segment, a layout transition and a background,
// alone and together: a look over a segment, a transition and a background is the project the
// faults were first seen in, and a segment over a transition on the stacked canvas with a
// background the one whose background shadow the window alone drew.
const Case kCases[] = {
    {Arrangement::sideBySide, Edit::filmLook},
    {Arrangement::sideBySide, Edit::blur},
    {Arrangement::sideBySide, Edit::pip},
    {Arrangement::sideBySide, Edit::transition},
    {Arrangement::sideBySide, Edit::gradient},
    {Arrangement::fullscreen, Edit::pip},
    {Arrangement::fullscreen, Edit::gradient},
    {Arrangement::fullscreen, Edit::blur, true},
    {Arrangement::stacked, Edit::filmLook},
    {Arrangement::stacked, Edit::transition},
    // Whole-frame effects over the background, the panels and their shadows.
    {Arrangement::fullscreen, Edit::blur, false, false, true},
    {Arrangement::sideBySide, Edit::vignette, false, false, true},
    {Arrangement::sideBySide, Edit::zoom, false, false, true},
    // Backgrounds of each kind, and the corners and shadow of the inset.
    {Arrangement::fullscreen, Edit::solid},
    {Arrangement::fullscreen, Edit::cornersAndShadow, false, false, true},
    {Arrangement::sideBySide, Edit::image, false, true},
    {Arrangement::sideBySide, Edit::transition, false, false, true},
    {Arrangement::stacked, Edit::pip, false, true, true},
    {Arrangement::sideBySide, Edit::filmLook, true, true, true},
    // Cameras of other shapes, cut to the canvas in both, on either canvas.
    {Arrangement::fullscreen, Edit::blur, false, false, true, Camera::fourByThree},
    {Arrangement::fullscreen, Edit::filmLook, false, false, false, Camera::fourByThree, true},
    {Arrangement::stacked, Edit::blur, false, false, true, Camera::portrait},
    {Arrangement::fullscreen, Edit::filmLook},
    {Arrangement::fullscreen, Edit::filmLook, false, false, false, Camera::wide, true},
    {Arrangement::fullscreen, Edit::filmLook, false, false, false, Camera::fourByThree},
    {Arrangement::fullscreen, Edit::pip, false, false, true, Camera::portrait, true},
};

INSTANTIATE_TEST_SUITE_P(Edits, EditorEditsEndToEndTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace glimra::editor_window::testing
