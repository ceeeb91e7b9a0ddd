#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace glimra::app {

class SwingAnimation;

// A capsule with a pulsing dot and a short word ("REC", "LIVE") in one colour, on that colour at
// opacity 0.1. It keeps its ideal size: the text never wraps or is cut, however narrow its place.
// The dot swings between full and 0.4 opacity every 0.8 s from its first showing on; with `pulse`
// false it stays still.
// Thread: GUI.
class GlimraStatusPill final : public QWidget {
    Q_OBJECT

public:
    GlimraStatusPill(const QString& text, const QColor& color, bool pulse = true, QWidget* parent = nullptr);

    QString text() const { return text_; }
    double dotOpacity() const;
    bool isPulsing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString text_;
    QColor color_;
    bool pulse_;
    SwingAnimation* swing_;
};

}  // namespace glimra::app
