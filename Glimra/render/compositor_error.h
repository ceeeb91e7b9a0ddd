#pragma once

// The errors the compositor finishes a frame request with, in the error domain "GlimraCompositor".
//
// Thread: any.

#include <system_error>

#include "platform/foundation/result.h"

namespace glimra::render {

enum class CompositorErrorCode {
    noSourceFrame = -1,         // "No source frame"
    outputBufferFailed = -2,    // "Failed to create output buffer"
    drawingContextFailed = -3,  // "Failed to create CGContext"
};

// The category named "GlimraCompositor"; its message() gives each code's description.
const std::error_category& compositorErrorCategory();

// The error for a code: its description as the message, the code in the compositor's category.
Error compositorError(CompositorErrorCode code);

}  // namespace glimra::render
