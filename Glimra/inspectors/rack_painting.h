#pragma once

#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QRectF>

#include "Glimra/model/color.h"

// Colours, fonts and shapes shared by the audio rack's widgets. Sizes are in pixels (1 pt = 1 px).
//
// Thread: GUI.
namespace glimra::inspectors {

QColor toQColor(const model::Color& color);
// An opaque colour from six hexadecimal digits ("34D399").
QColor hexColor(std::string_view hex);
QColor whiteAt(double opacity);

// The system font at a pixel size and weight; `monospaced` picks the fixed-pitch design.
QFont rackFont(int pixelSize, QFont::Weight weight, bool monospaced = false);

// A label in a font and text colour of the rack; owned by `parent`.
QLabel* makeRackLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A row's name in front of its control: 11 px, white at 50 %; owned by `parent`.
QLabel* makeRowLabel(const QString& text, QWidget* parent);

// A rounded rectangle filled with `fill` and, when `outline` is valid, stroked 1 px centred on its edge.
void paintRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill,
                      const QColor& outline = QColor());
// A horizontal bar: the track over the whole rectangle and a fill of `fraction` of its width, the
// fill's gradient spanning the fill's own width.
void paintGradientBar(QPainter& painter, const QRectF& rect, qreal radius, double fraction,
                      std::initializer_list<std::string_view> gradientHex);

}  // namespace glimra::inspectors
