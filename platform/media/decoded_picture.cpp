/*
 * Keeps a decoded FFmpeg frame and its time alive through shared ownership, and answers zero or
 * false while it holds no frame.
 */
#include "platform/media/decoded_picture.h"

#include "platform/media/ffmpeg_support.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace glimra::media {

DecodedPicture DecodedPicture::referencing(const AVFrame* frame, const MediaTime& presentationTime) {
    DecodedPicture picture;
    if (!frame)
        return picture;
    // The clone outlives the caller's unref of its own frame; if cloning fails, the picture stays
    // empty and its time unset.
    AVFrame* reference = av_frame_clone(frame);
    if (!reference)
        return picture;
    picture.frame_ = std::shared_ptr<const AVFrame>(reference, [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
    picture.time_ = presentationTime;
    return picture;
}

PixelSize DecodedPicture::size() const {
    return frame_ ? PixelSize{frame_->width, frame_->height} : PixelSize{};
}

int64_t DecodedPicture::bytes() const {
    if (!frame_)
        return 0;
    // Alignment 1 leaves out row padding: 1920x1080 in yuv420p counts 3,110,400 bytes, though the
    // frame's buffers may be larger.
    const int64_t bytes =
        av_image_get_buffer_size(static_cast<AVPixelFormat>(frame_->format), frame_->width, frame_->height, 1);
    // FFmpeg reports failure as a negative number, which must not enter a sum of sizes.
    return bytes > 0 ? bytes : 0;
}

bool DecodedPicture::hasEncodedColours() const {
    return frame_ && detail::isVideoRange709(frame_.get());
}

bool DecodedPicture::convertsToEncodedColours() const {
    return frame_ && detail::isPlanar709(frame_.get());
}

}  // namespace glimra::media
