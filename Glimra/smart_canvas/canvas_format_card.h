#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include "Glimra/smart_canvas/core/canvas_layout.h"

// One format's card in the canvas picker: a rounded preview tile with the format's width-to-height
// ratio (60 high at most) and its symbol, over the format's name. A click anywhere on the card
// toggles the format; the card draws the selected look it is told.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class CanvasFormatCard : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kPreviewHeight = 60;

    CanvasFormatCard(CanvasFormat format, QWidget* parent = nullptr);

    CanvasFormat format() const { return format_; }
    bool isSelected() const { return selected_; }
    // Repaints only when the look changes.
    void setSelected(bool selected);
    // The preview tile in the card's own coordinates.
    QRectF tileRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& symbol() const;

    CanvasFormat format_;
    bool selected_ = false;
    QPixmap selectedSymbol_;
    QPixmap plainSymbol_;
};

}  // namespace glimra::smart_canvas
