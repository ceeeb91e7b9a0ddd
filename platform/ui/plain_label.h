#pragma once

class QColor;
class QFont;
class QLabel;
class QString;
class QWidget;

// A label that shows `text` as written (never as rich text) in `font` and `color`.
//
// Thread: GUI.
namespace glimra::ui {

QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

}  // namespace glimra::ui
