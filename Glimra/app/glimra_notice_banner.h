#pragma once

#include <string_view>

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "Glimra/app/core/glimra_notice.h"

namespace glimra::app {

// Draws one notice: the style's icon and colour, the title on one line and the detail, when there
// is one, on a second, smaller line, on a surface outlined in the style's colour with a drop
// shadow. It keeps its ideal size: as wide as its longest line, never cut; only a detail wider
// than kMaxTextWidth (a folder and a reason) wraps onto more lines, so that the recorder window
// shows all of it. Room for the shadow is kept around the banner's shape (shadowMargins()).
// Thread: GUI.
class GlimraNoticeBanner final : public QWidget {
    Q_OBJECT

public:
    // The widest a detail line gets before it wraps, so that the banner fits the recorder window.
    static constexpr int kMaxTextWidth = 380;

    explicit GlimraNoticeBanner(const GlimraNotice& notice, QWidget* parent = nullptr);

    const GlimraNotice& notice() const { return notice_; }
    std::string_view symbolName() const { return look_.symbol; }
    QColor outlineColor() const;
    QMargins shadowMargins() const { return {16, 8, 16, 24}; }
    const QLabel* titleLabel() const { return title_; }
    const QLabel* iconLabel() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlimraNotice notice_;
    NoticeLook look_;
    QLabel* icon_;
    QLabel* title_;
};

}  // namespace glimra::app
