#pragma once

#include <vector>

#include "Glimra/model/geometry.h"

// The panel rectangles of a layout, computed for one render size. Not stored.
//
// Thread: any (values).
namespace glimra::model {

struct PanelLayout {
    struct Panel {
        Rect rect;
        double cornerRadius = 0;
        bool isDeviceFrame = false;  // drawn as a device with a bezel
        double bezelWidth = 0;
        double bezelCornerRadius = 0;

        bool operator==(const Panel&) const = default;
    };

    std::vector<Panel> panels;
    Size renderSize;  // the canvas size the panels were computed for

    // The same panels for another canvas size: rectangles scaled per axis, radii and bezels by the
    // smaller factor. Unchanged when the render size has a side that is not positive.
    PanelLayout scaledTo(Size target) const;

    bool operator==(const PanelLayout&) const = default;
};

}  // namespace glimra::model
