#pragma once

// What an export paints behind the video on its own: for now the blurred still of the recording that
// the frosted-glass look puts behind the panels.
//
// Thread: any; each call makes its own frame generator and shares nothing.

#include <memory>
#include <system_error>

#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

enum class VideoBackgroundRendererError {
    renderFailed = -1,  // "Failed to render blurred frame"
};

// The category named "VideoBackgroundRenderer"; its message() gives each code's description.
const std::error_category& videoBackgroundRendererCategory();
Error videoBackgroundRendererError(VideoBackgroundRendererError code);

// A `width` × `height` still of the composition's picture at `time` (its first video track shown
// upright, decoded no larger than the output), blurred with a Gaussian of standard deviation
// `radius` whose edges fade into transparency, then scaled until it covers the output. Where the
// still's aspect differs from the output's, the excess is cut at the right or at the top edge.
// Fails with the frame generator's error unchanged, or with renderFailed when no picture results
// (an output side that is not positive, no picture at that time).
Result<graphics::Frame> makeBlurredFrameImage(std::shared_ptr<const composition::Composition> asset,
                                              const MediaTime& time, double radius, int width, int height,
                                              std::shared_ptr<composition::MediaSources> sources = nullptr);

}  // namespace glimra::render
