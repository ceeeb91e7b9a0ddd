#pragma once

#include <string_view>

#include "Glimra/model/palette.h"

namespace glimra::app {

// What the round record button draws for the state its caller passes.
struct RecordButtonLook {
    enum class Centre { recordDot, spinner, stopSquare };
    int diameter = 68;  // 80 with the glow ring while recording
    bool glowRing = false;
    Centre centre = Centre::recordDot;

    bool operator==(const RecordButtonLook&) const = default;
};

// Recording wins over preparing: both show the stop square and the glow ring.
RecordButtonLook recordButtonLook(bool isRecording, bool isPreparing);

// The border of a card: the glow while highlighted (hover or not), else brighter under the pointer.
model::Color cardBorderColor(bool highlight, bool hovering);

enum class GlimraNoticeStyle { success, warning };

struct NoticeLook {
    std::string_view symbol;  // an icon name of the interface's symbol set
    model::Color accent;

    bool operator==(const NoticeLook&) const = default;
};

NoticeLook noticeLook(GlimraNoticeStyle style);

}  // namespace glimra::app
