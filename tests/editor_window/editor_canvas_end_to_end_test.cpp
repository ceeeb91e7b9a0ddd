// The canvas the project's format names is the frame of the preview and of the movie, whatever the
// camera's own shape: in the editor window as the application opens it (live_editor_window.h),
// the sidebar's canvas and arrangement tiles and the PiP button are used as a user uses them, and
// after each the preview's picture (the window's canvas as the user sees it) and the exported
// movie's frame at the same time agree, the movie has the canvas's shape at the size the export
// plans, and the Background inspector names that size.
//
// One window per camera shape (16:9, 4:3 and a 9:16 phone picture), each taken through both canvases
// and every arrangement they offer, with and without a picture-in-picture segment. The camera takes
// are small lavfi pictures with coloured bands at every edge and blocks in two corners, so that a
// picture cut otherwise, stretched or shown whole where it should be cut shows on the grid.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor_window/core/preview_geometry.h"
#include "tests/editor_window/window_edits.h"
#include "tests/export/picture_grid.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::editor_window::testing {
namespace {

namespace fs = std::filesystem;
using model::Arrangement;
using model::CanvasOrientation;

// The grid of the comparison and what counts as the same picture (see the edits group: the
// preview is the window's painting at its size, the export a lossy encode at the planned size).
constexpr int kGridColumns = 32;
constexpr double kCellTolerance = 40;
constexpr double kSamePicture = 0.06;
// The compared time, inside the picture-in-picture segment added at kPiPAt.
constexpr double kAt = 1.8;
constexpr double kPiPAt = 1.0;

// The camera's picture at a size: orange with a blue upper left quarter, a white lower right
// corner, green and magenta bands down the left and right edges, yellow and cyan bands across the
// top and bottom.
std::string cameraGraph(int width, int height) {
    return "color=c=orange:s=" + std::to_string(width) + "x" + std::to_string(height) +
           ":r=30,"
           "drawbox=x=0:y=0:w=iw/2:h=ih/2:color=blue:t=fill,"
           "drawbox=x=iw*3/4:y=ih*3/4:w=iw/4:h=ih/4:color=white:t=fill,"
           "drawbox=x=0:y=0:w=iw/10:h=ih:color=green:t=fill,"
           "drawbox=x=iw*9/10:y=0:w=iw/10:h=ih:color=magenta:t=fill,"
           "drawbox=x=0:y=0:w=iw:h=ih/10:color=yellow:t=fill,"
           "drawbox=x=0:y=ih*9/10:w=iw:h=ih/10:color=cyan:t=fill";
}

// Colour bars, 4:3, 2.5 s: the shorter take sets the timeline's length.
fs::path screenTake() {
    return exporter::testing::lavfiTake("canvas-screen-2.5s", "smptebars=s=288x216:r=30", 2.5);
}

struct CameraShape {
    const char* name;
    int width;
    int height;
    // The movie's frame on the horizontal canvas: the larger of the camera's and the screen's
    // (288 x 216) long sides, at 16:9 in even pixels; the vertical canvas stands it up.
    model::Size movie;
};

const CameraShape kShapes[] = {
    {"wide", 320, 180, {320, 180}},
    {"four_by_three", 240, 180, {288, 162}},
    {"phone", 180, 320, {320, 180}},
};

// One state the window is taken through, in this order.
struct State {
    const char* name;
    CanvasOrientation canvas;
    Arrangement arrangement;
    bool pip;
};

const State kStates[] = {
    {"horizontal fullscreen", CanvasOrientation::horizontal, Arrangement::fullscreen, false},
    {"horizontal side by side", CanvasOrientation::horizontal, Arrangement::sideBySide, false},
    {"vertical fullscreen", CanvasOrientation::vertical, Arrangement::fullscreen, false},
    {"vertical stacked", CanvasOrientation::vertical, Arrangement::stacked, false},
    {"vertical picture in picture", CanvasOrientation::vertical, Arrangement::fullscreen, true},
    {"horizontal picture in picture", CanvasOrientation::horizontal, Arrangement::fullscreen, true},
};

// The source's picture covering a frame of `size`, centred, the overflow cut equally on both sides:
// what the fullscreen arrangement shows of a camera of another shape.
graphics::Frame coveringPicture(const graphics::Frame& source, model::Size size) {
    const QSize frame(int(size.width), int(size.height));
    const QImage scaled =
        ui::FrameView::wrap(source).scaled(frame, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return frameOf(scaled.copy((scaled.width() - frame.width()) / 2, (scaled.height() - frame.height()) / 2,
                               frame.width(), frame.height()));
}

std::string fileName(const CameraShape& shape, const State& state) {
    std::string name = std::string(shape.name) + "_" + state.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

class EditorCanvasEndToEndTest : public WindowEditsTest<CameraShape> {
protected:
    void SetUp() override {
        WindowEditsTest::SetUp();
        if (IsSkipped())
            return;
        const CameraShape& shape = GetParam();
        camera = exporter::testing::lavfiTake(std::string("canvas-camera-") + shape.name,
                                              cameraGraph(shape.width, shape.height), 3);
        segmentsAt = kPiPAt;
        ASSERT_NO_FATAL_FAILURE(openWindow(camera, screenTake()));
        ASSERT_NEAR(project().duration(), 2.5, 0.05);
        // A new project comes with a background; the canvas shows the sources alone here.
        ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("None")));
    }
    void TearDown() override { live.close(); }

    void reach(const State& state) {
        if (project().layout.canvasFormat != state.canvas) {
            ASSERT_NO_FATAL_FAILURE(chooseCanvas(state.canvas));
        }
        if (project().layout.arrangement != state.arrangement) {
            ASSERT_NO_FATAL_FAILURE(choose(state.arrangement));
        }
        if (state.pip && project().pipSegments.empty()) {
            ASSERT_NO_FATAL_FAILURE(addPiP());
        }
        ASSERT_EQ(project().layout.canvasFormat, state.canvas);
        ASSERT_EQ(project().layout.arrangement, state.arrangement);
        ASSERT_EQ(project().pipSegments.empty(), !state.pip);
    }

    // The preview's picture, the movie's frame and the whole window of each state, in the run's
    // "screenshots" folder for the developer to look at (small pictures: kept for every state).
    void keepShots(const std::string& name, const graphics::Frame& preview, const graphics::Frame& movie) {
        const fs::path shots = glimra::testing::throwawayRoot() / "screenshots";
        fs::create_directories(shots);
        ui::FrameView::wrap(preview).save(QString::fromStdString((shots / (name + "_preview.png")).string()));
        ui::FrameView::wrap(movie).save(QString::fromStdString((shots / (name + "_export.png")).string()));
        view().grab().save(QString::fromStdString((shots / (name + "_window.png")).string()));
    }

    fs::path camera;
};

TEST_P(EditorCanvasEndToEndTest, ThePreviewAndTheMovieShowTheCanvasTheProjectNames) {
    const CameraShape& shape = GetParam();
    graphics::Frame source;
    {
        auto reader = media::VideoFrameReader::open(camera.string());
        ASSERT_TRUE(reader);
        auto first = reader.value()->next();
        ASSERT_TRUE(first);
        source = *first;
    }
    for (const State& state : kStates) {
        SCOPED_TRACE(state.name);
        ASSERT_NO_FATAL_FAILURE(reach(state));
        const bool vertical = state.canvas == CanvasOrientation::vertical;
        const model::Size movie = vertical ? model::Size{shape.movie.height, shape.movie.width} : shape.movie;

        // The preview's canvas has the canvas's shape, whatever the camera's.
        const model::Size rendered = live.editor->actualRenderSize().value();
        EXPECT_NEAR(rendered.width / rendered.height, movie.width / movie.height, 0.01)
            << "the preview renders " << rendered.width << " x " << rendered.height;
        const std::vector<graphics::Frame> preview = previewPictures({kAt});
        // The inspector names the movie's frame.
        EXPECT_EQ(inspectorCanvasText().toStdString(),
                  "Canvas " + std::to_string(int(movie.width)) + "x" + std::to_string(int(movie.height)));

        const std::string name = fileName(shape, state);
        const std::vector<graphics::Frame> exported = exportedPictures(name, {kAt});
        ASSERT_TRUE(exported[0]);
        EXPECT_EQ(exported[0].width(), int(movie.width));
        EXPECT_EQ(exported[0].height(), int(movie.height));

        const double apart = exporter::testing::differingCells(preview[0], exported[0], kGridColumns, kCellTolerance);
        EXPECT_LT(apart, kSamePicture) << "the preview and the export differ; preview " << preview[0].width() << " x "
                                       << preview[0].height() << ", export " << exported[0].width() << " x "
                                       << exported[0].height();
        std::cout << "[ canvas   ] " << name << ": preview and export differ in " << apart * 100 << " % of the cells\n";
        if (state.arrangement == Arrangement::fullscreen && !state.pip) {
            // Fullscreen is the camera covering the canvas, centred: cut, never stretched or whole.
            const double off = exporter::testing::differingCells(coveringPicture(source, movie), exported[0],
                                                                 kGridColumns, kCellTolerance);
            EXPECT_LT(off, kSamePicture) << "the movie is not the camera covering the canvas";
        }
        keepShots(name, preview[0], exported[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EditorCanvasEndToEndTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<CameraShape>& info) { return info.param.name; });

}  // namespace
}  // namespace glimra::editor_window::testing
