#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "Glimra/app/core/preview_card_looks.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/graphics/frame.h"
#include "platform/ui/frame_view.h"

namespace glimra::app {

class GlimraStatusPill;

// The drawing shared by the live preview cards: a header on the surface colour (symbol, one-line
// title, optional trailing text, then the "LIVE" pill or a green dot) above a picture area on the
// window background, clipped to corner radius 12 and outlined. The newest picture lives in a frame
// view that fills the card, so producers on other threads hand frames to it directly and at most
// one repaint waits at a time.
//
// Under the pointer the card grows by 2 % about its centre with a faint red glow, both eased in
// 0.15 s. A widget cannot draw past its parent, so the card rests at 1/1.02 of its frame and grows
// to fill it.
// Thread: GUI.
class PreviewCardSurface : public QWidget {
    Q_OBJECT

public:
    struct Header {
        std::string symbol;
        QColor symbolColor;
        QString title;
        std::optional<QString> trailingText;  // small monospaced-digit text before the mark
        CardStatusMark mark = CardStatusMark::none;
    };

    // The main queue posts the repaints of frames handed over on other threads.
    explicit PreviewCardSurface(dispatch::Queue& mainQueue, QWidget* parent = nullptr);
    ~PreviewCardSurface() override;

    bool isHovering() const { return hovering_; }
    // 0 at rest, 1 fully lifted.
    double hoverProgress() const { return lift_; }
    // The picture area in the card's own coordinates at rest (the lift scales it about the centre).
    QRectF pictureRect() const;
    QRectF cardRect() const;
    int headerHeight() const;
    // The pill while the header shows "LIVE"; null otherwise.
    GlimraStatusPill* livePill() const { return pill_; }
    ui::FrameView& canvas() { return *canvas_; }

protected:
    virtual Header header() const = 0;
    virtual CardOutline outline() const = 0;
    // Draws the picture area's content over the window background, in rest coordinates.
    virtual void paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame& frame) = 0;
    // A click on the picture area, in rest coordinates; nothing by default.
    virtual void pictureClicked(QPointF) {}

    // Call when what header() or outline() answer has changed.
    void headerChanged();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintCard(QPainter& painter, const graphics::Frame& frame);
    void paintHeader(QPainter& painter, const QRectF& card, const Header& header);
    QTransform liftTransform() const;
    void placePill();
    void animateHover(bool hovering);

    ui::FrameView* canvas_;
    GlimraStatusPill* pill_;  // a child of the card
    QVariantAnimation hoverAnimation_;
    bool hovering_ = false;
    double lift_ = 0;
};

}  // namespace glimra::app
