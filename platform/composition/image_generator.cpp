/*
 * Produces single pictures by handing a time to one VideoRenderer and shrinking the result when a
 * size limit is given. A movie file is first wrapped as a one-track composition starting at time
 * zero, so files and ready-made compositions go through the same constructor and the same
 * imageAt().
 */
#include "platform/composition/image_generator.h"

#include <algorithm>
#include <cmath>

#include "platform/composition/layer_drawing.h"
#include "platform/media/asset_probe.h"

namespace glimra::composition {

ImageGenerator::ImageGenerator(std::shared_ptr<const Composition> composition,
                               std::shared_ptr<const VideoComposition> video, std::shared_ptr<MediaSources> sources) {
    // Must come before the renderer is built, which moves `composition` away; without a video
    // composition, `composition` must not be null.
    if (!video)
        video = std::make_shared<VideoComposition>(makeDefaultVideoComposition(*composition));
    VideoRendererOptions options;
    options.sources = std::move(sources);
    renderer_ = std::make_unique<VideoRenderer>(std::move(composition), std::move(video), options);
}

Result<std::unique_ptr<ImageGenerator>> ImageGenerator::forFile(const std::string& path,
                                                                std::shared_ptr<MediaSources> sources) {
    auto probed = media::probeAsset(path);
    if (!probed)
        return Error{"Could not read " + path + ": " + media::errorText(probed.error())};
    const media::TrackInfo* info = probed->firstTrack(media::TrackKind::Video);
    if (!info)
        return Error{path + " has no video."};
    auto composition = std::make_shared<Composition>();
    const TrackId id = *composition->addTrack(MediaType::Video);
    CompositionTrack& track = *composition->track(id);
    track.naturalSize = info->naturalSize;
    track.preferredTransform = info->preferredTransform;
    // A track without a positive duration of its own takes the whole file's.
    MediaTime duration = info->duration.isValid() && info->duration.value > 0 ? info->duration : probed->duration;
    const MediaTime start = info->start.isValid() ? info->start : MediaTime::zero();
    // The track's own start lands on time zero: if it starts at 2 s, a request for 0 s reads the
    // file at 2 s.
    if (Status inserted =
            composition->insertTimeRange(id, path, info->streamIndex, {start, duration}, MediaTime::zero());
        !inserted)
        return inserted.error();
    // A fine grid: the reader itself picks the frame showing at the requested time, and a rate
    // estimated from the file's header must not move the request onto another frame.
    const MediaTime frameDuration{1, 90000};
    auto video = std::make_shared<VideoComposition>(makeDefaultVideoComposition(*composition, frameDuration));
    return std::make_unique<ImageGenerator>(std::move(composition), std::move(video), std::move(sources));
}

Result<graphics::Frame> ImageGenerator::imageAt(const MediaTime& time, media::PixelSize maximumSize) {
    Result<graphics::Frame> frame = renderer_->renderFrame(time);
    if (!frame || maximumSize.isEmpty())
        return frame;
    const graphics::Frame& full = *frame;
    // The tighter side decides and 1.0 forbids enlarging: 1920x1080 into 320x320 gives min(1,
    // 0.167, 0.296), so 320x180.
    const double scale =
        std::min({1.0, double(maximumSize.width) / full.width(), double(maximumSize.height) / full.height()});
    if (scale >= 1.0)
        return frame;
    // A very thin picture keeps at least one pixel: 4000x10 into 100x100 has a height of 0.25,
    // which rounds to 0.
    const int width = std::max(1, static_cast<int>(std::lround(full.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(full.height() * scale)));
    graphics::Frame scaled = graphics::Frame::allocate(width, height);
    // Each axis is scaled by its rounded size, not by `scale`, so the picture fills the new frame
    // to its edges.
    drawLayer(scaled, full, {double(width) / full.width(), 0, 0, double(height) / full.height(), 0, 0}, 1.0f);
    // Drawing copies only pixels, so the time is carried over separately.
    scaled.setPresentationTime(full.presentationTime());
    return scaled;
}

}  // namespace glimra::composition
