/*
 * Supplies the picture-in-picture side of a segment lane: how a block looks, what gets selected
 * and which editor calls a gesture ends in. The base class works with ids and times alone, does
 * the hit testing and dragging, and calls back with an index or an id. setContent derives the
 * base's list from pipSegments_ in the same order, so one index fits both. In a drag, select and
 * beginLiveEdit come first; commit applies the final value on release and closes the live edit.
 */
#include "Glimra/timeline_view/pip_segments_lane.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/lane_painting.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::timeline_view {

namespace {

constexpr uint32_t kSystemPink = 0xFF2D55;
constexpr double kSecondLineWidth = 60;

}  // namespace

PiPSegmentsLane::PiPSegmentsLane(editor::TimelineEditor& editor, QWidget* parent) : SegmentLane(editor, parent) {}

void PiPSegmentsLane::setContent(std::vector<model::PiPSegment> segments, double pps, std::optional<Uuid> selectedId) {
    pipSegments_ = std::move(segments);
    std::vector<SegmentTimes> times;
    times.reserve(pipSegments_.size());
    for (const auto& segment : pipSegments_)
        times.push_back(segmentTimes(segment));
    setSegments(std::move(times), pps, selectedId);
}

// Clearing the other three selections leaves the segment as the one selected item among these four
// kinds.
void PiPSegmentsLane::select(const Uuid& id) {
    editor().selectedPiPSegmentId().set(id);
    editor().selectedClipId().set(std::nullopt);
    editor().selectedEffectSegmentId().set(std::nullopt);
    editor().selectedLayoutTransitionId().set(std::nullopt);
}

void PiPSegmentsLane::beginLiveEdit(const Uuid& id) {
    editor().beginPiPSegmentLiveEdit(id);
}

// A resize sends just the edge that was dragged and passes nullopt for the other. The live edit is
// ended after the switch, once the new value has been applied, whichever kind of edit it was.
void PiPSegmentsLane::commit(const SegmentEdit& edit) {
    switch (edit.kind) {
        case SegmentEdit::Kind::move:
            editor().movePiPSegment(edit.segmentId, edit.value);
            break;
        case SegmentEdit::Kind::resizeStart:
            editor().resizePiPSegment(edit.segmentId, edit.value, std::nullopt);
            break;
        case SegmentEdit::Kind::resizeEnd:
            editor().resizePiPSegment(edit.segmentId, std::nullopt, edit.value);
            break;
    }
    editor().endPiPSegmentLiveEdit(edit.segmentId, editor::PreviewRebuildReason::visualStyle);
}

void PiPSegmentsLane::doubleClickedEmpty(double time) {
    const auto range = pipSegmentRangeAt(time, editor().currentProject().duration());
    if (!range)
        return;
    // This must be a copy, since addPiPSegment changes the project's own list. The new segment's
    // id is found by comparing the lists before and after; if none is found, the selection stays
    // as it was.
    const auto before = editor().currentProject().pipSegments;
    editor().addPiPSegment(model::TrackType::primary, model::TrackType::secondary, range->first, range->second);
    if (const auto added = addedSegmentId(before, editor().currentProject().pipSegments))
        editor().selectedPiPSegmentId().set(*added);
}

QColor PiPSegmentsLane::background() const {
    return hexColour(kSystemPink, 0.1);
}

void PiPSegmentsLane::paintBlock(QPainter& painter, const QRectF& block, size_t index, bool selected) {
    const model::PiPSegment& segment = pipSegments_[index];
    const QRectF content = paintSegmentBlockFrame(painter, block, hexColour(kSystemPink), selected);
    painter.save();
    // The frame function restores the painter before it returns, so the clip that keeps text off
    // the handles is set here.
    painter.setClipRect(content);
    const QRectF text = content.adjusted(4, 2, -4, -2);
    const QFont title = timelineFont(11, QFont::DemiBold);
    const QFontMetricsF titleMetrics(title);
    // The full block width is tested, handles included; a block exactly 60 wide still gets one
    // line.
    const bool twoLines = block.width() > kSecondLineWidth;
    const QFont tracks = timelineFont(9, QFont::Normal);
    const QFontMetricsF trackMetrics(tracks);
    const double height = titleMetrics.height() + (twoLines ? 2 + trackMetrics.height() : 0);
    // Centres the lines as one group: with heights of 14 and 11 the group is 14 + 2 + 11 = 27 tall
    // and starts 13.5 above the centre. drawText takes a baseline, hence the ascent added to each
    // line's top.
    const double top = text.center().y() - height / 2;
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(text.left(), top + titleMetrics.ascent()), QStringLiteral("PiP"));
    if (twoLines) {
        const auto main = enumToString(segment.mainTrack);
        const auto overlay = enumToString(segment.pipTrack);
        const QString names = QString::fromUtf8(main.data(), static_cast<qsizetype>(main.size())) +
                              QStringLiteral(" + ") +
                              QString::fromUtf8(overlay.data(), static_cast<qsizetype>(overlay.size()));
        painter.setFont(tracks);
        painter.setPen(QColor(255, 255, 255, 204));
        painter.drawText(QPointF(text.left(), top + titleMetrics.height() + 2 + trackMetrics.ascent()),
                         trackMetrics.elidedText(names, Qt::ElideRight, text.width()));
    }
    painter.restore();
}

}  // namespace glimra::timeline_view
