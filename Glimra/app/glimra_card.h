#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace glimra::app {

// A rounded card around any content: the content inset by 16, a surface fill clipped to corner
// radius 12 and a one-point border that glows while highlighted and brightens under the pointer
// (fading in 0.15 s).
// Thread: GUI.
class GlimraCard final : public QWidget {
    Q_OBJECT

public:
    explicit GlimraCard(QWidget* content = nullptr, bool highlight = false, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    void setHighlight(bool highlight);
    bool highlight() const { return highlight_; }
    bool isHovering() const { return hovering_; }
    // The border as painted now, and the colour it is fading to.
    QColor borderColor() const { return border_; }
    QColor targetBorderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fadeBorder();

    bool highlight_ = false;
    bool hovering_ = false;
    QColor border_;
    QVariantAnimation fade_;
};

}  // namespace glimra::app
