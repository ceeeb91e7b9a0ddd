/*
 * Draws one track's clips and turns mouse presses, moves and releases into selecting, moving and
 * trimming them. A press only records the clip and where it was grabbed; moves hand the travel
 * since the press to clipDragChanged, and the release takes one ClipEdit from clipDragEnded and
 * gives it to the editor. Painting and hit testing both go through blockRect, which reads the live
 * drag state, so the pointer meets a block where it is drawn. Editor calls may replace the lane's
 * content, so a clip is copied before them and not used by pointer afterwards.
 */
#include "Glimra/timeline_view/clip_lane.h"

#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/clip_block_painter.h"
#include "Glimra/timeline_view/core/clip_block_layout.h"
#include "Glimra/timeline_view/core/track_style.h"
#include "Glimra/timeline_view/lane_painting.h"
#include "Glimra/timeline_view/transition_indicator.h"

namespace glimra::timeline_view {

namespace {

constexpr double kBlockTopInset = 6;
// In points of straight-line travel. Once it is passed, the press stays a drag even if the pointer
// comes back.
constexpr double kMinimumDragDistance = 2;
constexpr double kMarkerSize = kTransitionIndicatorSize;

}  // namespace

ClipLane::ClipLane(editor::TimelineEditor& editor, SharedClipDrag& shared, std::function<void()> sharedChanged,
                   QWidget* parent)
    : TiledLane(parent), editor_(editor), shared_(shared), sharedChanged_(std::move(sharedChanged)) {
    // Without tracking, Qt sends move events only while a button is held, and updateHoverCursor
    // would not run on plain hovering.
    setMouseTracking(true);
}

void ClipLane::setContent(model::TimelineTrack track, double pps, std::optional<Uuid> selectedClipId) {
    if (track == track_ && pps == pps_ && selectedClipId == selectedClipId_)
        return;  // another lane's change: this one's tiles still hold
    track_ = std::move(track);
    // Reads track_, not the parameter, which has just been moved from. The pairs hold copies of
    // clips, so they must be rebuilt whenever track_ changes.
    transitionPairs_ = editor::transitionClipPairs(track_);
    pps_ = pps;
    selectedClipId_ = selectedClipId;
    invalidate();
}

// The pointer leads into track_.clips and is valid only until the next setContent; null when the
// clip has left the track.
const model::TimelineClip* ClipLane::clipWithId(const Uuid& id) const {
    for (const auto& clip : track_.clips) {
        if (clip.id == id)
            return &clip;
    }
    return nullptr;
}

QRectF ClipLane::blockRect(const model::TimelineClip& clip) const {
    const bool dragged = shared_.draggedClipId == clip.id;
    const auto edge = dragged ? drag_.resizeEdge() : std::nullopt;
    // During a left trim x and width change together, so the right edge stays put. A clip from 2
    // to 6 s at 60 points per second fills 120 to 360; with its start dragged to 3 s it begins at
    // 180, is 180 wide and still ends at 360, as long as the minimum width does not step in.
    const double width = blockWidth(liveLength(clip, edge, drag_.resizeStartTime, drag_.resizeEndTime), pps_);
    return {clipOffsetX(clip, shared_, drag_, pps_), kBlockTopInset, width, height() - kBlockTopInset};
}

const model::TimelineClip* ClipLane::clipAt(const QPointF& point) const {
    // Later clips are drawn over earlier ones, so they take the press.
    for (auto it = track_.clips.rbegin(); it != track_.clips.rend(); ++it) {
        // Short clips are widened to the minimum block width, so blocks can overlap even where the
        // clips' times do not.
        if (blockRect(*it).contains(point))
            return &*it;
    }
    return nullptr;
}

ClipBlockLook ClipLane::lookOf(const model::TimelineClip& clip) const {
    const bool dragged = shared_.draggedClipId == clip.id;
    // The resize times are passed for every clip but belong to the dragged one; the empty edge
    // tells the others apart.
    return {track_.type,           selectedClipId_ == clip.id, pps_, dragged ? drag_.resizeEdge() : std::nullopt,
            drag_.resizeStartTime, drag_.resizeEndTime};
}

void ClipLane::paintContent(QPainter& painter, const QRect& area) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, hexColour(laneTintColour(track_.type), 0.03));
    const TimeRange range = exposedTimeRange(area, pps_);
    // The indexes come in stored order, so later clips are painted on top. clipAt searches in
    // reverse to match; change both together.
    for (const size_t index : visibleClipIndexes(track_, shared_.draggedClipId, range)) {
        const auto& clip = track_.clips[index];
        paintClipBlock(painter, blockRect(clip), clip, lookOf(clip));
    }
    // A marker reaches half its size beyond its time.
    const int reach = static_cast<int>(std::ceil(kMarkerSize / 2)) + 1;
    paintMarkers(painter, exposedTimeRange(area.adjusted(-reach, 0, reach, 0), pps_));
    painter.fillRect(QRectF(area.left(), height() - 1, area.width(), 1), QColor(255, 255, 255, 26));
}

QRectF ClipLane::nameTagArea() const {
    // paintFixed draws the text with this same font and label. If they differ, the tag no longer
    // fits its text.
    const QFontMetricsF metrics(timelineFont(9, QFont::DemiBold));
    const QString label = QString::fromUtf8(trackLabel(track_.type).data());
    // The position follows the visible left edge, so the tag moves through lane coordinates as the
    // lane scrolls. The final adjustment is the padding that paintFixed takes off again before
    // drawing the text.
    return QRectF(visibleLeft(*this) + 12, 6, metrics.horizontalAdvance(label), metrics.height())
        .adjusted(-6, -2, 6, 2);
}

QRectF ClipLane::clipLabelAreaNow(const model::TimelineClip& clip) const {
    const QRectF block = blockRect(clip);
    ClipBlockLook look = lookOf(clip);
    const QRectF tag = nameTagArea();
    // The label is first measured where it would normally lie and is pushed right only if it meets
    // the tag. paintFixed applies the same test and the same gap of 4, so the two must be kept in
    // step.
    if (clipLabelArea(block, clip, look).intersects(tag))
        look.labelMinLeft = tag.right() + 4;
    return clipLabelArea(block, clip, look);
}

void ClipLane::paintFixed(QPainter& painter, const QRect& exposed) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tag = nameTagArea();
    // A block whose label would lie under the name tag is drawn again over the kept drawing, with
    // its label moved to the right of the tag.
    for (const size_t index :
         visibleClipIndexes(track_, shared_.draggedClipId, exposedTimeRange(tag.toAlignedRect(), pps_))) {
        const auto& clip = track_.clips[index];
        const QRectF block = blockRect(clip);
        ClipBlockLook look = lookOf(clip);
        if (!clipLabelArea(block, clip, look).intersects(tag))
            continue;
        look.labelMinLeft = tag.right() + 4;
        // Aligning rounds outward, so fractional block edges are covered in full before the area
        // is cut to what is being repainted.
        const QRect redrawn = block.adjusted(-2, -2, 2, 2).toAlignedRect().intersected(exposed).intersected(rect());
        if (redrawn.isEmpty())
            continue;
        // Save and restore confine the clip rectangle to this one block; left in place, it would
        // cut off the next block and the name tag.
        painter.save();
        painter.setClipRect(redrawn);
        // The tint is almost transparent, so the opaque background has to go first to cover the
        // label drawn at its old place.
        painter.fillRect(redrawn, hexColour(kTimelineBackground));
        painter.fillRect(redrawn, hexColour(laneTintColour(track_.type), 0.03));
        paintClipBlock(painter, block, clip, look);
        const int reach = static_cast<int>(std::ceil(kMarkerSize / 2)) + 1;
        // The fill above also covered the markers and the bottom line in this area, so both are
        // drawn again, in paintContent's order.
        paintMarkers(painter, exposedTimeRange(redrawn.adjusted(-reach, 0, reach, 0), pps_));
        painter.fillRect(QRectF(redrawn.left(), height() - 1, redrawn.width(), 1), QColor(255, 255, 255, 26));
        painter.restore();
    }
    // The type's label stays at the lane's visible left edge.
    const QFont font = timelineFont(9, QFont::DemiBold);
    const QString label = QString::fromUtf8(trackLabel(track_.type).data());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 77));
    painter.drawRoundedRect(tag, 3, 3);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 89));
    painter.drawText(tag.adjusted(6, 2, -6, -2), Qt::AlignCenter, label);
}

void ClipLane::paintMarkers(QPainter& painter, const TimeRange& range) {
    for (const auto& [from, to] : transitionPairs_) {
        // A marker stands at the start of the later clip of a pair, and only when that clip has a
        // transition in.
        if (range.contains(to.startTime) && to.transitionIn)
            paintTransitionIndicator(painter, QPointF(to.startTime * pps_, height() - kMarkerSize / 2),
                                     *to.transitionIn);
    }
}

// Clearing the other three selections leaves the clip as the only selected item of these kinds.
// `id` must not refer into track_, whose content may be replaced during these calls.
void ClipLane::selectClip(const Uuid& id) {
    editor_.selectedClipId().set(id);
    editor_.selectedPiPSegmentId().set(std::nullopt);
    editor_.selectedEffectSegmentId().set(std::nullopt);
    editor_.selectedLayoutTransitionId().set(std::nullopt);
}

void ClipLane::updateHoverCursor(const QPointF& point) {
    const auto* clip = clipAt(point);
    if (clip != nullptr) {
        const QRectF block = blockRect(*clip);
        // This width only sets the cursor. What a drag does here is decided by hitTestClipDragMode
        // with its own zones.
        if (point.x() < block.left() + kHandleWidth || point.x() >= block.right() - kHandleWidth) {
            setCursor(Qt::SizeHorCursor);
            return;
        }
    }
    unsetCursor();
}

void ClipLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto* clip = clipAt(event->position());
    if (clip == nullptr)
        return;
    // The id is kept rather than the pointer, since the track may be replaced before the next
    // mouse event.
    pressedClipId_ = clip->id;
    pressPoint_ = event->position();
    // Measured at the press, because the block moves during the drag while the choice between move
    // and trim depends on where it was grabbed.
    pressOffsetInBlock_ = event->position().x() - blockRect(*clip).left();
    dragging_ = false;
}

void ClipLane::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedClipId_) {
        updateHoverCursor(event->position());
        return;
    }
    // Travel since the press, not since the last event: clipDragChanged adds it to the clip's
    // stored times, so nothing accumulates from event to event.
    const QPointF delta = event->position() - pressPoint_;
    if (!dragging_ && std::hypot(delta.x(), delta.y()) < kMinimumDragDistance)
        return;
    dragging_ = true;
    const auto* clip = clipWithId(*pressedClipId_);
    if (clip == nullptr)
        return;
    const model::TimelineClip copy = *clip;  // selecting may replace the lane's content
    const auto& tracks = editor_.currentProject().tracks;
    // True only for the event that starts the drag, so the clip is selected once and not on every
    // move. All tracks are passed because a clip can snap to clips in other lanes.
    if (clipDragChanged(shared_, drag_, copy, tracks, pressOffsetInBlock_, delta.x(), pps_))
        selectClip(copy.id);
    invalidate();
    sharedChanged_();
}

void ClipLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedClipId_)
        return;
    // The press is cleared before any editor call, so whatever runs during that call finds no
    // press pending.
    const Uuid id = *std::exchange(pressedClipId_, std::nullopt);
    const auto* clip = clipWithId(id);
    // No drag state was set up for a click, so there is none to end.
    if (!dragging_) {
        selectClip(id);
        return;
    }
    dragging_ = false;
    if (clip == nullptr)
        return;
    const model::TimelineClip copy = *clip;
    const ClipEdit edit = clipDragEnded(shared_, drag_, copy, event->position().x() - pressPoint_.x(), pps_);
    invalidate();
    sharedChanged_();
    // The editor is called last, after the drag state is reset, so content it sends back is not
    // drawn with the old offset. `edit` holds its own id and time and does not depend on the
    // lane's clip.
    switch (edit.kind) {
        case ClipEdit::Kind::move:
            editor_.moveClip(edit.clipId, edit.time);
            break;
        case ClipEdit::Kind::trimStart:
            editor_.trimClip(edit.clipId, edit.time, std::nullopt);
            break;
        case ClipEdit::Kind::trimEnd:
            editor_.trimClip(edit.clipId, std::nullopt, edit.time);
            break;
        case ClipEdit::Kind::none:
            break;
    }
}

}  // namespace glimra::timeline_view
