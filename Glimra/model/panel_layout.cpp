/*
 * Refits panels already computed for one canvas to another size, without laying them out again.
 */
#include "Glimra/model/panel_layout.h"

#include <algorithm>

namespace glimra::model {

PanelLayout PanelLayout::scaledTo(Size target) const {
    // Written as a negated test so that a NaN side is caught too; the divisions below need both
    // sides positive.
    if (!(renderSize.width > 0 && renderSize.height > 0))
        return *this;
    const double sx = target.width / renderSize.width;
    const double sy = target.height / renderSize.height;
    // From 1920x1080 to 960x1080 the factors are 0.5 and 1, so a radius of 12 becomes 6.
    const double s = std::min(sx, sy);
    PanelLayout scaled{{}, target};
    scaled.panels.reserve(panels.size());
    for (const Panel& panel : panels) {
        scaled.panels.push_back({
            .rect = {{panel.rect.origin.x * sx, panel.rect.origin.y * sy},
                     {panel.rect.size.width * sx, panel.rect.size.height * sy}},
            .cornerRadius = panel.cornerRadius * s,
            .isDeviceFrame = panel.isDeviceFrame,
            .bezelWidth = panel.bezelWidth * s,
            .bezelCornerRadius = panel.bezelCornerRadius * s,
        });
    }
    return scaled;
}

}  // namespace glimra::model
