#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QRectF>
#include <QWidget>

// Colours, text styles and shapes of the canvas export sheet and its picker. Sizes are in
// device-independent pixels (1 pt = 1 px).
//
// Thread: GUI.
namespace glimra::smart_canvas {

// The sheet's accent, the palette's red.
QColor canvasAccent(double opacity = 1.0);
QColor canvasWhite(double opacity);
// The sheet's own background.
QColor canvasSheetBackground();

enum class CanvasTextStyle { title2, headline, caption, caption2, symbol };
QFont canvasFont(CanvasTextStyle style, QFont::Weight weight = QFont::Normal);

// A label in a font and text colour of the sheet, owned by `parent`.
QLabel* makeCanvasLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// A one-pixel horizontal rule in white at 0.1, owned by `parent`.
QFrame* makeCanvasDivider(QWidget* parent);

// Whether `widget` has the focus and it came there by the keyboard (the only time a focus ring shows).
bool showsKeyboardFocus(const QWidget& widget);

// Fills a rounded rectangle (smooth corners) with antialiasing.
void fillCanvasRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);
// Strokes a rounded rectangle with the line centred on its edge.
void strokeCanvasRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width);

}  // namespace glimra::smart_canvas
