/*
 * Lays out a notice as an icon beside its lines of text and paints the shadowed panel behind them.
 * The look is taken once from the notice's style in the constructor, and the icon and outline
 * share its accent. The layout decides the widget's size: its margins include shadowMargins(), and
 * paintEvent() takes the same margins off again to find the panel.
 */
#include "Glimra/app/glimra_notice_banner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/soft_shadow.h"
#include "Glimra/model/palette.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

QLabel* textLabel(const std::string& text, const QFont& font, const model::Color& color, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // Plain text keeps Qt from reading markup into a title or detail that happens to contain angle
    // brackets.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

GlimraNoticeBanner::GlimraNoticeBanner(const GlimraNotice& notice, QWidget* parent)
    : QWidget(parent), notice_(notice), look_(noticeLook(notice.style)) {
    const model::Palette& colors = model::palette();
    auto* row = new QHBoxLayout(this);
    const QMargins shadow = shadowMargins();
    row->setContentsMargins(shadow.left() + 14, shadow.top() + 10, shadow.right() + 14, shadow.bottom() + 10);
    row->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setPixmap(ui::symbolPixmap(look_.symbol, toQColor(look_.accent), 17, devicePixelRatioF()));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    title_ = textLabel(notice.title, glimraFont(13, QFont::DemiBold), colors.textPrimary, this);
    lines->addWidget(title_);
    if (notice.detail) {
        QLabel* detail = textLabel(*notice.detail, glimraFont(11, QFont::Medium), colors.textSecondary, this);
        // A long detail (a folder and a reason) wraps rather than running past the window's edges.
        if (detail->sizeHint().width() > kMaxTextWidth) {
            // The width was measured with wrapping off, so it is that of the unbroken text. Once
            // wrapping is on, the height depends on the width, so both are fixed together and the
            // row reserves space for every wrapped line.
            detail->setWordWrap(true);
            detail->setFixedSize(kMaxTextWidth, detail->heightForWidth(kMaxTextWidth));
        }
        lines->addWidget(detail);
    }
    row->addLayout(lines);
    // Makes the layout hold the banner at its size hint, so a parent cannot squeeze the text.
    row->setSizeConstraint(QLayout::SetFixedSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor GlimraNoticeBanner::outlineColor() const {
    return withOpacity(look_.accent, 0.35);
}

QSize GlimraNoticeBanner::sizeHint() const {
    return layout()->sizeHint();
}

void GlimraNoticeBanner::paintEvent(QPaintEvent*) {
    const model::Palette& colors = model::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).marginsRemoved(shadowMargins()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, 8, 8);
    // The shadow goes first, so that the panel covers its middle. The 16 and the drop of 8 match
    // shadowMargins(): 16 at the sides, 16 - 8 = 8 above, 16 + 8 = 24 below.
    paintSoftShadow(painter, outline, QColor::fromRgbF(0, 0, 0, 0.35), 16, QPointF(0, 8));
    painter.fillPath(outline, withOpacity(colors.surface, 0.98));
    painter.setPen(QPen(outlineColor(), 1));
    painter.drawPath(outline);
}

}  // namespace glimra::app
