#pragma once

#include <QPixmap>

namespace glimra::app {

// The application's mark, drawn: a red lens ring around a red record dot, with a small white
// glint, as wide as it is high. `height` is in device-independent pixels.
QPixmap glimraLogo(int height, qreal devicePixelRatio = 1.0);

}  // namespace glimra::app
