/*
 * Measures and paints two short texts side by side in a capsule. sizeHint() and paintEvent() use
 * the same fonts, 7 px side margins and 4 px gap, so a change to one must be repeated in the
 * other, or the texts no longer fit the fixed size.
 */
#include "Glimra/inspectors/audio_flow_pill.h"

#include <QFontMetrics>
#include <QPainter>

#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"

namespace glimra::inspectors {
namespace {

QFont titleFont() {
    return rackFont(8, QFont::Bold, true);
}
QFont subtitleFont() {
    return rackFont(8, QFont::Medium);
}

}  // namespace

AudioFlowPill::AudioFlowPill(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(title.toUpper()), subtitle_(subtitle) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AudioFlowPill::sizeHint() const {
    const QFontMetrics titleMetrics(titleFont()), subtitleMetrics(subtitleFont());
    // A title 30 px wide and a subtitle of 24 px give 7 + 30 + 4 + 24 + 7 = 72 px.
    const int width = 7 + titleMetrics.horizontalAdvance(title_) + 4 + subtitleMetrics.horizontalAdvance(subtitle_) + 7;
    const int height = 4 + std::max(titleMetrics.height(), subtitleMetrics.height()) + 4;
    return {width, height};
}

void AudioFlowPill::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    // A radius of half the height turns both ends into semicircles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(painter, capsule, capsule.height() / 2, toQColor(palette.panelBackground),
                     toQColor(palette.hairline));
    painter.setFont(titleFont());
    painter.setPen(toQColor(palette.secondaryText));
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(title_);
    painter.drawText(QRect(7, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    painter.setFont(subtitleFont());
    painter.setPen(toQColor(palette.tertiaryText));
    // This rectangle runs past the right edge, so the widget's bounds limit the subtitle, not the
    // rectangle.
    painter.drawText(QRect(7 + titleWidth + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, subtitle_);
}

}  // namespace glimra::inspectors
