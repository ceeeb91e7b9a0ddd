#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/pip_export_job.h"
#include "Glimra/render/effect_filter_handler.h"
#include "platform/composition/video_renderer.h"
#include "platform/media/video_frame_reader.h"
#include "tests/preview/live_preview_fixture.h"

// The pictures the live preview and a written movie show at given times, for the tests that hold
// the two side by side.
namespace glimra::exporter::testing {

// The preview's picture at each time: the fixture's live preview opened on the project as the editor
// window wires it, rebuilt, and its installed video composition rendered.
inline std::vector<graphics::Frame> previewFramesOf(preview::testing::LivePreviewFixture& fixture,
                                                    const model::TimelineProject& project,
                                                    const std::vector<double>& times) {
    preview::LivePreviewOptions options;
    options.filterHandlerFactory = render::makeEffectFilterHandler;
    fixture.open(project, std::move(options));
    EXPECT_TRUE(fixture.rebuild(preview::testing::PreviewRebuildReason::structural, std::chrono::milliseconds(20000)));
    std::vector<graphics::Frame> frames;
    preview::LivePreview* live = fixture.live;
    if (!live->previewComposition() || !live->previewPlayer() || !live->previewPlayer()->player().currentItem()) {
        ADD_FAILURE() << "no preview was installed";
        return frames;
    }
    composition::VideoRenderer renderer(live->previewComposition(),
                                        live->previewPlayer()->player().currentItem()->videoComposition());
    for (const double t : times) {
        auto frame = renderer.renderFrame(MediaTime::fromSeconds(t));
        EXPECT_TRUE(frame.ok()) << "preview at " << t << ": " << (frame.ok() ? "" : frame.error().message);
        frames.push_back(frame.ok() ? frame.value() : graphics::Frame());
    }
    return frames;
}

// The movie's picture at each time, each read after a seek of its own.
inline std::vector<graphics::Frame> movieFrames(const std::string& path, const std::vector<double>& times) {
    std::vector<graphics::Frame> frames;
    for (const double t : times) {
        auto reader = media::VideoFrameReader::open(path);
        EXPECT_TRUE(reader);
        graphics::Frame frame;
        if (reader && reader.value()->seek(MediaTime::fromSeconds(t)) == media::MediaError::None) {
            auto next = reader.value()->next();
            if (next)
                frame = *next;
        }
        EXPECT_TRUE(frame) << "movie at " << t;
        frames.push_back(frame);
    }
    return frames;
}

// The project exported to `destination` through the editor's export job, and the movie's picture at
// each time.
inline std::vector<graphics::Frame> exportedFramesOf(const model::TimelineProject& project,
                                                     const std::filesystem::path& destination,
                                                     dispatch::Dispatcher& dispatcher,
                                                     const std::vector<double>& times) {
    PiPExportJob job(project, ExportServices{}, dispatcher);
    std::promise<editor::ExportOutcome> ended;
    job.start(
        model::Url::fileUrl(destination.string()), [](double) {},
        [&ended](editor::ExportOutcome outcome) { ended.set_value(std::move(outcome)); });
    EXPECT_EQ(ended.get_future().get(), std::nullopt);
    return movieFrames(destination.string(), times);
}

}  // namespace glimra::exporter::testing
