/*
 * Shows one lane of effect segments as blocks and passes what the user does with them to the
 * editor. setContent() keeps the segments and hands their times to the SegmentLane base, whose
 * hooks are overridden here: selecting, starting and committing an edit, double clicks on empty
 * space, and painting. Edits change only the editor; the segments drawn here change when
 * setContent() is next called.
 */
#include "Glimra/timeline_view/effect_segments_lane.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/core/effect_segment_title.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

// A block must be wider than this to show its name; at exactly 60 it has only its symbol.
constexpr double kNameWidth = 60;

QColor toQColor(const model::Color& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.alpha));
}

}  // namespace

EffectSegmentsLane::EffectSegmentsLane(editor::TimelineEditor& editor, QString label, QColor tint,
                                       std::function<void(double)> onDoubleTap, QWidget* parent)
    : SegmentLane(editor, parent), label_(std::move(label)), tint_(tint), onDoubleTap_(std::move(onDoubleTap)) {}

// Times and titles are built in the order of the segments, so that one index fits all three lists
// in paintBlock(). Titles are made here once rather than on every paint.
void EffectSegmentsLane::setContent(std::vector<model::EffectSegment> segments, double pps,
                                    std::optional<Uuid> selectedId) {
    effectSegments_ = std::move(segments);
    std::vector<SegmentTimes> times;
    times.reserve(effectSegments_.size());
    titles_.clear();
    for (const auto& segment : effectSegments_) {
        times.push_back(segmentTimes(segment));
        titles_.push_back(QString::fromStdString(effectSegmentTitle(segment)));
    }
    setSegments(std::move(times), pps, selectedId);
}

// Clears the clip, picture and layout transition selections after setting its own, so that one
// kind of item is selected at a time.
void EffectSegmentsLane::select(const Uuid& id) {
    editor().selectedEffectSegmentId().set(id);
    editor().selectedClipId().set(std::nullopt);
    editor().selectedPiPSegmentId().set(std::nullopt);
    editor().selectedLayoutTransitionId().set(std::nullopt);
}

void EffectSegmentsLane::beginLiveEdit(const Uuid& id) {
    editor().beginEffectLiveEdit(id);
}

// A resize passes only the edge that was dragged and leaves the other empty. The live edit ends
// after the change has been made, whichever kind it was.
void EffectSegmentsLane::commit(const SegmentEdit& edit) {
    switch (edit.kind) {
        case SegmentEdit::Kind::move:
            editor().moveEffectSegment(edit.segmentId, edit.value);
            break;
        case SegmentEdit::Kind::resizeStart:
            editor().resizeEffectSegment(edit.segmentId, edit.value, std::nullopt);
            break;
        case SegmentEdit::Kind::resizeEnd:
            editor().resizeEffectSegment(edit.segmentId, std::nullopt, edit.value);
            break;
    }
    editor().endEffectLiveEdit(edit.segmentId, editor::PreviewRebuildReason::visualStyle);
}

void EffectSegmentsLane::doubleClickedEmpty(double time) {
    if (onDoubleTap_)
        onDoubleTap_(time);
}

void EffectSegmentsLane::paintUnderBlocks(QPainter& painter) {
    painter.setFont(timelineFont(8, QFont::Medium));
    painter.setPen(QColor(255, 255, 255, 77));
    const QFontMetricsF metrics(painter.font());
    // drawText() takes the baseline, so the ascent is added to put the top of the text 2 below the
    // lane's top.
    painter.drawText(QPointF(visibleLeft(*this) + 4, 2 + metrics.ascent()), label_);
}

void EffectSegmentsLane::paintBlock(QPainter& painter, const QRectF& block, size_t index, bool selected) {
    const model::EffectSegment& segment = effectSegments_[index];
    const QColor colour = toQColor(model::effectColor(segment.effectType));
    const QRectF content = paintSegmentBlockFrame(painter, block, colour, selected);
    // The clip to the block's content must not reach the next block, hence the save and the
    // restore at the end.
    painter.save();
    painter.setClipRect(content);
    const QRectF row = content.adjusted(4, 2, -4, -2);
    const QImage icon =
        cachedSymbol(model::effectIconName(segment.effectType), Qt::white, 10, painter.device()->devicePixelRatioF());
    painter.drawImage(QPointF(row.left(), row.center().y() - 5), icon);
    if (block.width() > kNameWidth) {
        const QFont font = timelineFont(9, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The name starts 14 in, past the symbol's 10 and a gap of 4, so the row's width less 14
        // is what it may fill before it is elided.
        const QString name = metrics.elidedText(titles_[index], Qt::ElideRight, row.width() - 14);
        painter.drawText(QPointF(row.left() + 14, row.center().y() - metrics.height() / 2 + metrics.ascent()), name);
    }
    painter.restore();
}

}  // namespace glimra::timeline_view
