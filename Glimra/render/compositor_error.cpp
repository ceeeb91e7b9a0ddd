/*
 * Defines the compositor's error category and builds errors from it, taking each error's text from
 * the category so that message and code agree.
 */
#include "Glimra/render/compositor_error.h"

#include <string>

namespace glimra::render {
namespace {

class CompositorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "GlimraCompositor"; }
    std::string message(int code) const override {
        switch (static_cast<CompositorErrorCode>(code)) {
            case CompositorErrorCode::noSourceFrame:
                return "No source frame";
            case CompositorErrorCode::outputBufferFailed:
                return "Failed to create output buffer";
            case CompositorErrorCode::drawingContextFailed:
                return "Failed to create CGContext";
        }
        // Reached for an integer that matches no enumerator, since an error_code can carry any
        // int.
        return "Unknown compositor error";
    }
};

}  // namespace

const std::error_category& compositorErrorCategory() {
    // Error codes compare their categories by address, so one shared instance has to serve them
    // all.
    static const CompositorCategory category;
    return category;
}

Error compositorError(CompositorErrorCode code) {
    const std::error_code error(static_cast<int>(code), compositorErrorCategory());
    return Error{error.message(), error};
}

}  // namespace glimra::render
