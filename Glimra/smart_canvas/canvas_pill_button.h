#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

// A plain button drawn as its label on an optional rounded background: the sheet's Export and
// Close buttons, the picker's quick selections, "Clear" and the background style buttons. Its
// colours are set by its owner from the state it shows.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class CanvasPillButton : public QAbstractButton {
    Q_OBJECT

public:
    CanvasPillButton(const QString& label, const QFont& font, QMargins padding, qreal cornerRadius,
                     QWidget* parent = nullptr);

    // A fully transparent background draws none. Repaints only when something changed.
    void setColors(const QColor& background, const QColor& text);
    QColor backgroundColor() const { return background_; }
    QColor textColor() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins padding_;
    qreal cornerRadius_;
    QColor background_ = Qt::transparent;
    QColor text_ = Qt::white;
};

}  // namespace glimra::smart_canvas
