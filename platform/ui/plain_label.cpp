/*
 * Builds a QLabel with its text format, font and text colour set on the widget itself.
 */
#include "platform/ui/plain_label.h"

#include <QLabel>
#include <QPalette>

namespace glimra::ui {

QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Left on automatic, QLabel would guess the format from the content and could render markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace glimra::ui
