// Whole exports through the export operation with the planned instruction builders: the compositor
// plan of a stacked layout and the picture-in-picture plan, read back from the written file.
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/export/pip_export_job.h"
#include "Glimra/export/planned_instruction_builders.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/media/video_frame_reader.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/solid_clip_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

class PlannedExport : public ::testing::Test {
protected:
    // An MPEG-4 export of a red camera and a blue screen, both 320 x 180 and 2 s (the render size
    // follows the camera).
    model::TimelineProject project() const {
        model::TimelineProject p;
        p.exportFormat = model::ExportFormat::mp4;
        p.quality = model::VideoQuality::hd720;
        p.tracks = {trackOf(model::TrackType::primary, {clipOf(solidClip("red"), 0, 2)}),
                    trackOf(model::TrackType::screen, {clipOf(solidClip("blue"), 0, 2)})};
        return p;
    }
    // Runs a complete export and reads one picture back from the file. When the file can't be
    // opened, sought or read, the result is an empty frame, so callers must test it before using
    // its pixels or size.
    graphics::Frame exportedFrameAt(const model::TimelineProject& p, const std::string& name, MediaTime at) {
        const fs::path destination = folder / name;
        PiPExportJob job(p, services(), dispatcher);
        std::promise<editor::ExportOutcome> ended;
        job.start(
            model::Url::fileUrl(destination.string()), [](double) {},
            [&ended](editor::ExportOutcome outcome) { ended.set_value(std::move(outcome)); });
        // Blocks until the job reports its end, which keeps the job and the promise alive for the
        // callback and the file unread until it is finished. No outcome value means success.
        EXPECT_EQ(ended.get_future().get(), std::nullopt);
        auto reader = media::VideoFrameReader::open(destination.string());
        EXPECT_TRUE(reader);
        if (!reader || reader.value()->seek(at) != media::MediaError::None)
            return {};
        auto frame = reader.value()->next();
        return frame ? *frame : graphics::Frame();
    }
    static ExportServices services() {
        // Only the instruction builders are replaced; the other services keep their defaults.
        ExportServices s;
        s.builders = std::make_shared<PlannedInstructionBuilders>();
        return s;
    }
    void expectColour(const graphics::Frame& frame, int x, int y, uint32_t colour) {
        // A failed assertion leaves this helper only, and the calling test goes on. The size check
        // comes before any pixel is read.
        ASSERT_TRUE(frame);
        ASSERT_TRUE(x < frame.width() && y < frame.height());
        // Encoding shifts colours slightly, so a near match is enough.
        EXPECT_LE(::glimra::testing::colourDistance(frame.pixel(x, y), colour), 48)
            << "at (" << x << ", " << y << "): " << std::hex << frame.pixel(x, y);
    }

    fs::path folder = ::glimra::testing::makeTempFolder("planned-export");
    // Declared before the dispatcher, which is constructed from it and destroyed first.
    dispatch::RunLoopMainExecutor mainExecutor;
    dispatch::RealDispatcher dispatcher{mainExecutor};
};

TEST_F(PlannedExport, StackedLayoutThroughTheCompositor) {
    model::TimelineProject p = project();
    p.layout.arrangement = model::Arrangement::stacked;
    p.layout.stackRatio = 0.5;
    p.layout.stackOrder = model::VideoLayout::StackOrder::screenOnTop;
    const graphics::Frame frame = exportedFrameAt(p, "stacked.mp4", {30, 30});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.width(), 320);
    // Screen panel on top, camera panel below: bands of 75.4 under a margin of 12.8, a gap of 3.6.
    expectColour(frame, 160, 50, kBlue);
    // The heights add up to 180: 12.8 + 75.4 + 3.6 + 75.4 + 12.8. The lower band therefore runs
    // from 91.8 to 167.2, and the upper one from 12.8 to 88.2.
    expectColour(frame, 160, 130, kRed);
    // x = 4 is inside the left margin and y = 90 is in the gap, so neither panel covers this
    // point.
    expectColour(frame, 4, 90, 0xFF000000);
}

TEST_F(PlannedExport, PictureInPictureSegmentThroughLayerInstructions) {
    model::TimelineProject p = project();
    model::PiPSegment segment;
    segment.startTime = 0.5;
    segment.endTime = 2;
    p.pipOverlayEnabled = true;
    p.pipSegments = {segment};
    // Medium, bottom right: 96 x 54 at (204, 106).
    const graphics::Frame during = exportedFrameAt(p, "pip.mp4", {30, 30});
    // The centre of the overlay: 204 + 48 and 106 + 27.
    expectColour(during, 252, 133, kBlue);
    expectColour(during, 100, 60, kRed);
    // The same point at 0.2 s, before the segment starts at 0.5 s, shows the camera. This call
    // exports the project again to the same path; the earlier frame has already been checked.
    expectColour(exportedFrameAt(p, "pip.mp4", {6, 30}), 252, 133, kRed);
}

}  // namespace
}  // namespace glimra::exporter::testing
