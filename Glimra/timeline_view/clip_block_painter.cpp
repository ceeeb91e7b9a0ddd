/*
 * Plans and paints a clip block, its label and its outlines. Both entry points build their label
 * from the same planLabel, so the area clipLabelArea reports is the one paintClipBlock fills,
 * provided they get the same block, clip and look. The plan settles the kind of label, its
 * rectangle and the shortened name; the drawing functions follow it without measuring the fit
 * again. The fill and label are painted clipped to the rounded shape, the trim outline and
 * selection ring afterwards without that clip.
 */
#include "Glimra/timeline_view/clip_block_painter.h"

#include <algorithm>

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

// Where a block's label goes: its kind, its content rectangle (the chip adds its padding around
// it) and the name as it fits.
struct LabelPlan {
    ClipLabel kind = ClipLabel::none;
    QRectF content;
    double padX = 0;
    double padY = 0;
    QString name;
    QString lengthText;
};

// The narrowest text a label moved aside for the lane's name still shows; less shows nothing.
constexpr double kShortestMovedLabel = 24;

// The kind is chosen from the full block width, but the text has to fit the body between the
// handles. The first choice can therefore still drop from full to name, and either of these or the
// icon to none.
LabelPlan planLabel(const QRectF& body, const model::TimelineClip& clip, const ClipBlockLook& look, double width,
                    double length) {
    LabelPlan plan;
    plan.kind = clipLabelFor(width);
    const QFontMetricsF nameMetrics(timelineFont(9, QFont::Medium)),
        lengthMetrics(timelineFont(8, QFont::Medium, true));
    // A block too low for the two lines shows the name alone.
    if (plan.kind == ClipLabel::full && nameMetrics.height() + 2 + lengthMetrics.height() + 7 + 3 > body.height())
        plan.kind = ClipLabel::name;
    // The minimum applies to the chip, so its padding is added to get the content's edge. With the
    // body at 100, an inset of 8, a minimum of 120 and padding of 4, the content starts at 124 and
    // the chip at 120; without a minimum the content starts at 108.
    const auto leftFrom = [&](double inset, double padX) {
        return std::max(body.left() + inset, look.labelMinLeft + padX);
    };
    switch (plan.kind) {
        case ClipLabel::none:
            return plan;
        case ClipLabel::full: {
            plan.padX = 4;
            plan.padY = 3;
            const double left = leftFrom(8, plan.padX);
            const double maxWidth = body.right() - 8 - left;
            plan.name = nameMetrics.elidedText(QString::fromStdString(clipDisplayName(clip)), Qt::ElideRight, maxWidth);
            plan.lengthText = QString::fromStdString(formatClipDuration(length));
            // Each badge takes 10: a gap of 3 and a symbol 7 wide. drawFullLabel advances by the
            // same amounts, so a change there must be made here too.
            const double rowWidth = lengthMetrics.horizontalAdvance(plan.lengthText) + (clip.isLinked() ? 10 : 0) +
                                    (isTrimmed(clip) ? 10 : 0);
            const double textWidth = std::min(maxWidth, std::max(nameMetrics.horizontalAdvance(plan.name), rowWidth));
            const double height = nameMetrics.height() + 2 + lengthMetrics.height();
            // Built up from the bottom: 7 below the text, of which the chip's padding takes 3,
            // leaves 4 between chip and block edge.
            plan.content = QRectF(left, body.bottom() - 7 - height, textWidth, height);
            break;
        }
        case ClipLabel::name: {
            const QFontMetricsF metrics(timelineFont(8, QFont::Medium));
            plan.padX = 4;
            plan.padY = 2;
            const double left = leftFrom(7, plan.padX);
            plan.name = metrics.elidedText(QString::fromStdString(clipDisplayName(clip)), Qt::ElideRight,
                                           body.right() - 7 - left);
            plan.content = QRectF(left, body.bottom() - 5 - metrics.height(), metrics.horizontalAdvance(plan.name),
                                  metrics.height());
            break;
        }
        case ClipLabel::icon:
            plan.padX = 3;
            plan.padY = 3;
            plan.content = QRectF(leftFrom(6, plan.padX), body.bottom() - 6 - 10, 10, 10);
            break;
    }
    // Moved aside so far that too little of a cut name would show: no label.
    const bool moved = plan.content.left() > body.left() + 8;
    // The icon has no name to compare, so it cannot count as cut.
    const bool cut = plan.kind != ClipLabel::icon && plan.name != QString::fromStdString(clipDisplayName(clip));
    // The first test catches a label pushed past the body's end, such as an icon at 90 in a body
    // ending at 100: 90 + 10 + 3 is too far. The second drops a moved label only if its name was
    // shortened, so a short name that fits whole stays even below the limit.
    if (plan.content.right() + plan.padX > body.right() || (moved && cut && plan.content.width() < kShortestMovedLabel))
        plan.kind = ClipLabel::none;
    return plan;
}

// Uses the same fonts and the same gap of 2 between the lines as planLabel; if they differ, the
// text no longer fits the chip.
void drawFullLabel(QPainter& painter, const LabelPlan& plan, const model::TimelineClip& clip) {
    const QFont nameFont = timelineFont(9, QFont::Medium);
    const QFont lengthFont = timelineFont(8, QFont::Medium, true);
    const QFontMetricsF nameMetrics(nameFont), lengthMetrics(lengthFont);
    const QRectF& content = plan.content;
    drawChip(painter, content, plan.padX, plan.padY, 3, 0.4);
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(content.left(), content.top(), content.width(), nameMetrics.height()), Qt::AlignLeft,
                     plan.name);
    const double rowTop = content.top() + nameMetrics.height() + 2;
    painter.setFont(lengthFont);
    painter.setPen(QColor(255, 255, 255, 179));
    // Drawing at a point places the baseline there, hence the ascent added to the row's top.
    painter.drawText(QPointF(content.left(), rowTop + lengthMetrics.ascent()), plan.lengthText);
    double x = content.left() + lengthMetrics.horizontalAdvance(plan.lengthText) + 3;
    for (const auto& [shown, symbol] : {std::pair{clip.isLinked(), "link"}, std::pair{isTrimmed(clip), "scissors"}}) {
        if (!shown)
            continue;
        // Drawn for the device's pixel ratio, so the symbol stays sharp on scaled screens.
        const QImage badge = cachedSymbol(symbol, QColor(255, 255, 255, 128), 7, painter.device()->devicePixelRatioF());
        painter.drawImage(QPointF(x, rowTop + (lengthMetrics.height() - 7) / 2), badge);
        x += 10;
    }
}

void drawLabel(QPainter& painter, const LabelPlan& plan, const ClipBlockLook& look) {
    switch (plan.kind) {
        case ClipLabel::none:
        // The full label needs the clip for its badges, so paintClipBlock sends it to
        // drawFullLabel instead.
        case ClipLabel::full:
            return;
        case ClipLabel::name:
            drawChip(painter, plan.content, plan.padX, plan.padY, 2, 0.4);
            painter.setFont(timelineFont(8, QFont::Medium));
            painter.setPen(Qt::white);
            painter.drawText(plan.content, Qt::AlignLeft | Qt::AlignVCenter, plan.name);
            return;
        case ClipLabel::icon: {
            drawChip(painter, plan.content, plan.padX, plan.padY, 2, 0.3);
            const QImage icon = cachedSymbol(trackIconName(look.trackType), QColor(255, 255, 255, 153), 10,
                                             painter.device()->devicePixelRatioF());
            painter.drawImage(plan.content.topLeft(), icon);
            return;
        }
    }
}

}  // namespace

QRectF clipLabelArea(const QRectF& block, const model::TimelineClip& clip, const ClipBlockLook& look) {
    // The length becomes part of the label's text and can change its width, so it is worked out
    // from the same resize values as in paintClipBlock.
    const double length = liveLength(clip, look.resizeEdge, look.resizeStartTime, look.resizeEndTime);
    const QRectF body = block.adjusted(kHandleWidth, 0, -kHandleWidth, 0);
    const LabelPlan plan = planLabel(body, clip, look, block.width(), length);
    if (plan.kind == ClipLabel::none)
        return {};
    return plan.content.adjusted(-plan.padX, -plan.padY, plan.padX, plan.padY);
}

void paintClipBlock(QPainter& painter, const QRectF& block, const model::TimelineClip& clip,
                    const ClipBlockLook& look) {
    const uint32_t colour = trackColour(look.trackType);
    const double length = liveLength(clip, look.resizeEdge, look.resizeStartTime, look.resizeEndTime);
    painter.save();
    // Shadow, then the block clipped to its rounded shape.
    QPainterPath shape;
    shape.addRoundedRect(block, kCornerRadius, kCornerRadius);
    // Filled before the clip is set: the shadow lies one pixel lower than the block, and the clip
    // would cut off the part that shows.
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, look.selected ? 102 : 51));
    // Intersecting keeps a clip the caller has already set, so the block does not paint outside
    // it.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillRect(block, hexColour(colour, 0.4));  // the handles show at both ends
    const QRectF body = block.adjusted(kHandleWidth, 0, -kHandleWidth, 0);
    // This lies over the first fill, so the body covers about 0.75 of what is behind it (1 - 0.6 ×
    // 0.42) against 0.4 at the handles.
    painter.fillRect(body, hexColour(colour, 0.58));
    QLinearGradient sheen(body.topLeft(), body.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(1, QColor(0, 0, 0, 41));
    painter.fillRect(body, sheen);
    const LabelPlan plan = planLabel(body, clip, look, block.width(), length);
    if (plan.kind == ClipLabel::full)
        drawFullLabel(painter, plan, clip);
    else
        drawLabel(painter, plan, look);
    // Drops the rounded clip before the outlines. The source outline may reach beyond the block,
    // and half of the ring's 2.5 width lies outside its edge.
    painter.restore();

    painter.save();
    if (const auto outline = trimOutline(clip, look.resizeEdge, look.pps)) {
        QPen dashed(hexColour(colour, 0.3), 1.5);
        // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 4 and gaps of 3
        // pixels.
        dashed.setDashPattern({4 / 1.5, 3 / 1.5});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        const QRectF source(block.left() + outline->x, block.top(), outline->width, block.height());
        // Moved in by half the pen's width, so the stroke stays inside the source's rectangle.
        painter.drawRoundedRect(source.adjusted(0.75, 0.75, -0.75, -0.75), kCornerRadius, kCornerRadius);
    }
    // Painted last, so the ring stays on top where it meets the dashed outline.
    if (look.selected) {
        painter.setPen(QPen(hexColour(kSelectionColour), 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(block, kCornerRadius, kCornerRadius);
    }
    painter.restore();
}

}  // namespace glimra::timeline_view
