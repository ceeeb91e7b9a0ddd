#pragma once

#include <QPushButton>
#include <QVariantAnimation>

namespace glimra::app {

// The kit's two buttons around the caller's label (text, or icon and text):
//   primary    the filled red button: 13 semibold white on the accent, corner radius 20, with a
//              red shadow that goes while pressed
//   secondary  the quiet outlined one: 12 medium in the secondary text colour, corner radius 8
// Both shrink to 0.97 while pressed, easing out in 0.15 s. The primary button keeps room around
// its capsule for the shadow.
// Thread: GUI.
class GlimraButton final : public QPushButton {
    Q_OBJECT

public:
    enum class Style { primary, secondary };

    GlimraButton(Style style, const QString& text, QWidget* parent = nullptr);

    Style style() const { return style_; }
    double scale() const { return scale_; }
    // The space kept around the button's shape for its shadow.
    QMargins shadowMargins() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize padding() const;

    Style style_;
    double scale_ = 1.0;
    QVariantAnimation press_;
};

}  // namespace glimra::app
