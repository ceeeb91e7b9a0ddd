/*
 * Draws a card through the canvas's painter callback and makes it grow under the pointer. Geometry
 * is worked out for the card at rest, and liftTransform() carries it to the grown state: painting
 * runs through it, the pill's corner is mapped by it and clicks are mapped back by its inverse.
 * Enter and leave events start an animation whose ticks write lift_, move the pill and repaint the
 * canvas. A subclass has to report changes through headerChanged(), because painting does not show
 * or hide the pill.
 */
#include "Glimra/app/preview_card_surface.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/app/glimra_status_pill.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/soft_shadow.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

constexpr double kHeaderInsetX = 12;
constexpr double kHeaderInsetY = 8;
constexpr double kHeaderSpacing = 6;
constexpr double kSymbolSize = 12;
constexpr double kDotSize = 5;

QFont titleFont() {
    return glimraFont(12, QFont::Medium);
}

QFont trailingFont() {
    QFont font = glimraFont(10);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QPainterPath roundedCard(const QRectF& card) {
    QPainterPath path;
    path.addRoundedRect(card, kCardCornerRadius, kCardCornerRadius);
    return path;
}

}  // namespace

PreviewCardSurface::PreviewCardSurface(dispatch::Queue& mainQueue, QWidget* parent)
    : QWidget(parent), canvas_(new ui::FrameView(mainQueue, this)), hoverAnimation_(this) {
    setAttribute(Qt::WA_Hover);
    setMinimumSize(80, 60);
    // The canvas and the pill lie over the card and would take the presses meant for
    // mousePressEvent(), so both let mouse events through.
    canvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
    canvas_->setPainter([this](QPainter& painter, const graphics::Frame& frame) { paintCard(painter, frame); });
    pill_ = new GlimraStatusPill(QStringLiteral("LIVE"), toQColor(model::palette().accent), true, this);
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // header() is pure virtual and cannot be asked during construction, so the pill stays hidden
    // until headerChanged() is called.
    pill_->hide();
    hoverAnimation_.setDuration(kCardHoverMilliseconds);
    hoverAnimation_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        lift_ = value.toDouble();
        placePill();
        canvas_->update();
    });
}

PreviewCardSurface::~PreviewCardSurface() = default;

// The pixel taken off each side leaves room for the outer half of the outline at full lift. With a
// scale of 1.02, a widget of 206 by 104 has a full rectangle of 204 by 102, and the card rests at
// 200 by 100 from (3, 2).
QRectF PreviewCardSurface::cardRect() const {
    const QRectF full = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QSizeF rest = full.size() / kCardHoverScale;
    return QRectF(full.center() - QPointF(rest.width() / 2, rest.height() / 2), rest);
}

// The pill's height counts even while it is hidden, so the picture area does not jump when the
// mark changes.
int PreviewCardSurface::headerHeight() const {
    const double text = QFontMetricsF(titleFont()).height();
    return static_cast<int>(std::ceil(2 * kHeaderInsetY + std::max<double>(text, pill_->sizeHint().height())));
}

QRectF PreviewCardSurface::pictureRect() const {
    const QRectF card = cardRect();
    return card.adjusted(0, headerHeight(), 0, 0);
}

// The last call acts on a point first: it is moved to the origin, scaled and moved back, which
// keeps the card's centre still. At lift 0.5 the scale is 1.01.
QTransform PreviewCardSurface::liftTransform() const {
    const double scale = 1 + (kCardHoverScale - 1) * lift_;
    const QPointF centre = cardRect().center();
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.scale(scale, scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

void PreviewCardSurface::headerChanged() {
    pill_->setVisible(header().mark == CardStatusMark::live);
    placePill();
    canvas_->update();
}

void PreviewCardSurface::placePill() {
    const QRectF card = cardRect();
    const QSizeF size = pill_->sizeHint();
    const QPointF rest(card.right() - kHeaderInsetX - size.width(), card.top() + (headerHeight() - size.height()) / 2);
    pill_->resize(size.toSize());
    pill_->move(liftTransform().map(rest).toPoint());
}

void PreviewCardSurface::paintCard(QPainter& painter, const graphics::Frame& frame) {
    const model::Palette& colors = model::palette();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // The glow reaches outside the card, so it is drawn before the clip is set, with a path
    // already lifted because the painter has no lift yet.
    if (lift_ > 0)
        paintSoftShadow(painter, liftTransform().map(roundedCard(card)),
                        withOpacity(colors.accent, kCardHoverShadowOpacity * lift_), kCardHoverShadowRadius);
    painter.setTransform(liftTransform(), true);
    const Header content = header();
    painter.save();
    painter.setClipPath(roundedCard(card));
    const QRectF headerRect(card.left(), card.top(), card.width(), headerHeight());
    painter.fillRect(headerRect, toQColor(colors.surface));
    paintHeader(painter, headerRect, content);
    const QRectF picture = pictureRect();
    painter.fillRect(picture, toQColor(colors.appBackground));
    paintPicture(painter, picture, frame);
    // Dropping the clip here keeps the outer half of the outline, which runs along the very edge
    // of the clip path.
    painter.restore();
    const CardOutline stroke = outline();
    painter.setPen(QPen(withOpacity(stroke.color, stroke.opacity), stroke.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedCard(card));
}

// Space is handed out from both ends and the title gets the rest. For a bar from 3 to 203, left
// goes from 15 to 33 after the symbol, right from 191 to 180 after a dot and to 134 after 40 of
// trailing text, so the title has 101.
void PreviewCardSurface::paintHeader(QPainter& painter, const QRectF& bar, const Header& header) {
    const model::Palette& colors = model::palette();
    const double centreY = bar.center().y();
    double left = bar.left() + kHeaderInsetX;
    double right = bar.right() - kHeaderInsetX;
    const QPixmap symbol = ui::symbolPixmap(header.symbol, header.symbolColor, static_cast<int>(kSymbolSize),
                                            painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    painter.drawPixmap(QPointF(left, centreY - kSymbolSize / 2), symbol);
    left += kSymbolSize + kHeaderSpacing;

    if (header.mark == CardStatusMark::live) {
        right -= pill_->sizeHint().width() + kHeaderSpacing;
    } else if (header.mark == CardStatusMark::dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(colors.success));
        painter.drawEllipse(QRectF(right - kDotSize, centreY - kDotSize / 2, kDotSize, kDotSize));
        right -= kDotSize + kHeaderSpacing;
    }
    if (header.trailingText) {
        painter.setFont(trailingFont());
        painter.setPen(toQColor(colors.textMuted));
        const double width = QFontMetricsF(painter.font()).horizontalAdvance(*header.trailingText);
        painter.drawText(QRectF(right - width, bar.top(), width, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         *header.trailingText);
        right -= width + kHeaderSpacing;
    }
    painter.setFont(titleFont());
    painter.setPen(toQColor(colors.textSecondary));
    const QFontMetricsF metrics(painter.font());
    // On a narrow card right can fall below left; the title then gets no width instead of a
    // negative one.
    const double room = std::max(0.0, right - left);
    painter.drawText(QRectF(left, bar.top(), room, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(header.title, Qt::ElideRight, room));
}

void PreviewCardSurface::animateHover(bool hovering) {
    hovering_ = hovering;
    hoverAnimation_.stop();
    // Starting from the present lift avoids a jump when the pointer turns back midway: leaving at
    // 0.4 runs from 0.4 down to 0.
    hoverAnimation_.setStartValue(lift_);
    hoverAnimation_.setEndValue(hovering ? 1.0 : 0.0);
    hoverAnimation_.start();
}

void PreviewCardSurface::enterEvent(QEnterEvent* event) {
    animateHover(true);
    QWidget::enterEvent(event);
}

void PreviewCardSurface::leaveEvent(QEvent* event) {
    animateHover(false);
    QWidget::leaveEvent(event);
}

void PreviewCardSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The pointer is over the lifted card, so its position is taken back to rest coordinates
    // before the comparison.
    const QPointF rest = liftTransform().inverted().map(event->position());
    if (pictureRect().contains(rest))
        pictureClicked(rest);
    event->accept();
}

void PreviewCardSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    placePill();
}

}  // namespace glimra::app
