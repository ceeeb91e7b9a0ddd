#pragma once

#include <optional>
#include <string>

#include "Glimra/app/core/kit_looks.h"
#include "platform/foundation/uuid.h"

namespace glimra::app {

// A short, transient message of the main window. Every notice has an identifier of its own, so
// showing the same text twice counts as two notices.
struct GlimraNotice {
    Uuid id = Uuid::random();
    std::string title;                  // one line
    std::optional<std::string> detail;  // a second, smaller line
    GlimraNoticeStyle style = GlimraNoticeStyle::success;

    bool operator==(const GlimraNotice&) const = default;
};

}  // namespace glimra::app
