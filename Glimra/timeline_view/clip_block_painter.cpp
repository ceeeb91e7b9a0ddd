#include "Glimra/timeline_view/clip_block_painter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>

#include "Glimra/timeline_view/core/clip_block_layout.h"
#include "Glimra/timeline_view/core/track_style.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

constexpr double kCornerRadius = 6;
constexpr uint32_t kSelectionColour = 0xDD2B23;

// A text or symbol chip on a dark rounded background, anchored at its bottom-left corner.
void drawChip(QPainter& painter, const QRectF& content, double padX, double padY, double radius, double opacity) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(opacity * 255)));
    painter.drawRoundedRect(content.adjusted(-padX, -padY, padX, padY), radius, radius);
}

void drawFullLabel(QPainter& painter, const QRectF& body, const model::TimelineClip& clip, double length) {
    const QFont nameFont = timelineFont(9, QFont::Medium);
    const QFont lengthFont = timelineFont(8, QFont::Medium, true);
    const QString name = QString::fromStdString(clipDisplayName(clip));
    const QString lengthText = QString::fromStdString(formatClipDuration(length));
    const QFontMetricsF nameMetrics(nameFont), lengthMetrics(lengthFont);
    const double maxWidth = body.width() - 16;
    const QString elided = nameMetrics.elidedText(name, Qt::ElideRight, maxWidth);
    const bool linked = clip.isLinked();
    const bool trimmed = isTrimmed(clip);
    const double rowWidth = lengthMetrics.horizontalAdvance(lengthText) + (linked ? 10 : 0) + (trimmed ? 10 : 0);
    const double width = std::min(maxWidth, std::max(nameMetrics.horizontalAdvance(elided), rowWidth));
    const double height = nameMetrics.height() + 2 + lengthMetrics.height();
    const QRectF content(body.left() + 8, body.bottom() - 7 - height, width, height);
    drawChip(painter, content, 4, 3, 3, 0.4);
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(content.left(), content.top(), width, nameMetrics.height()), Qt::AlignLeft, elided);
    const double rowTop = content.top() + nameMetrics.height() + 2;
    painter.setFont(lengthFont);
    painter.setPen(QColor(255, 255, 255, 179));
    painter.drawText(QPointF(content.left(), rowTop + lengthMetrics.ascent()), lengthText);
    double x = content.left() + lengthMetrics.horizontalAdvance(lengthText) + 3;
    for (const auto& [shown, symbol] : {std::pair{linked, "link"}, std::pair{trimmed, "scissors"}}) {
        if (!shown)
            continue;
        const QImage badge = cachedSymbol(symbol, QColor(255, 255, 255, 128), 7, painter.device()->devicePixelRatioF());
        painter.drawImage(QPointF(x, rowTop + (lengthMetrics.height() - 7) / 2), badge);
        x += 10;
    }
}

void drawLabel(QPainter& painter, const QRectF& body, const model::TimelineClip& clip, const ClipBlockLook& look,
               double width, double length) {
    switch (clipLabelFor(width)) {
        case ClipLabel::none:
            return;
        case ClipLabel::full:
            drawFullLabel(painter, body, clip, length);
            return;
        case ClipLabel::name: {
            const QFont font = timelineFont(8, QFont::Medium);
            const QFontMetricsF metrics(font);
            const QString name =
                metrics.elidedText(QString::fromStdString(clipDisplayName(clip)), Qt::ElideRight, body.width() - 14);
            const QRectF content(body.left() + 7, body.bottom() - 5 - metrics.height(), metrics.horizontalAdvance(name),
                                 metrics.height());
            drawChip(painter, content, 4, 2, 2, 0.4);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, name);
            return;
        }
        case ClipLabel::icon: {
            const QRectF content(body.left() + 6, body.bottom() - 6 - 10, 10, 10);
            drawChip(painter, content, 3, 3, 2, 0.3);
            const QImage icon = cachedSymbol(trackIconName(look.trackType), QColor(255, 255, 255, 153), 10,
                                             painter.device()->devicePixelRatioF());
            painter.drawImage(content.topLeft(), icon);
            return;
        }
    }
}

}  // namespace

void paintClipBlock(QPainter& painter, const QRectF& block, const model::TimelineClip& clip,
                    const ClipBlockLook& look) {
    const uint32_t colour = trackColour(look.trackType);
    const double length = liveLength(clip, look.resizeEdge, look.resizeStartTime, look.resizeEndTime);
    painter.save();
    // Shadow, then the block clipped to its rounded shape.
    QPainterPath shape;
    shape.addRoundedRect(block, kCornerRadius, kCornerRadius);
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, look.selected ? 102 : 51));
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillRect(block, hexColour(colour, 0.4));  // the handles show at both ends
    const QRectF body = block.adjusted(kHandleWidth, 0, -kHandleWidth, 0);
    painter.fillRect(body, hexColour(colour, 0.58));
    QLinearGradient sheen(body.topLeft(), body.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(1, QColor(0, 0, 0, 41));
    painter.fillRect(body, sheen);
    drawLabel(painter, body, clip, look, block.width(), length);
    painter.restore();

    painter.save();
    if (const auto outline = trimOutline(clip, look.resizeEdge, look.pps)) {
        QPen dashed(hexColour(colour, 0.3), 1.5);
        dashed.setDashPattern({4 / 1.5, 3 / 1.5});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        const QRectF source(block.left() + outline->x, block.top(), outline->width, block.height());
        painter.drawRoundedRect(source.adjusted(0.75, 0.75, -0.75, -0.75), kCornerRadius, kCornerRadius);
    }
    if (look.selected) {
        painter.setPen(QPen(hexColour(kSelectionColour), 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(block, kCornerRadius, kCornerRadius);
    }
    painter.restore();
}

}  // namespace glimra::timeline_view
