/*
 * Turns interface states into sizes, symbols and colours; colours are looked up in the palette on
 * each call.
 */
#include "Glimra/app/core/kit_looks.h"

namespace glimra::app {

RecordButtonLook recordButtonLook(bool isRecording, bool isPreparing) {
    if (isRecording)
        return {80, true, RecordButtonLook::Centre::stopSquare};
    if (isPreparing)
        return {68, false, RecordButtonLook::Centre::spinner};
    return {68, false, RecordButtonLook::Centre::recordDot};
}

model::Color cardBorderColor(bool highlight, bool hovering) {
    const model::Palette& colors = model::palette();
    if (highlight)
        return colors.accentGlow;
    return hovering ? colors.borderHover : colors.border;
}

NoticeLook noticeLook(GlimraNoticeStyle style) {
    const model::Palette& colors = model::palette();
    // A style other than warning falls through to the success look, so a style added to the enum
    // shows the check mark until it gets a branch here.
    if (style == GlimraNoticeStyle::warning)
        return {"exclamationmark.triangle.fill", colors.warning};
    return {"checkmark.circle.fill", colors.success};
}

}  // namespace glimra::app
