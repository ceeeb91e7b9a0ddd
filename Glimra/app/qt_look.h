#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "Glimra/model/color.h"

namespace glimra::app {

QColor toQColor(const model::Color& color);
// The color at another opacity.
QColor withOpacity(const model::Color& color, double opacity);

// The application's one dark look, built from the palette, for the Fusion style.
QPalette glimraPalette();

// The interface font at a size in device-independent pixels.
QFont glimraFont(int pixelSize, QFont::Weight weight = QFont::Normal, double letterSpacing = 0);

}  // namespace glimra::app
