/*
 * Draws the audio of the timeline's clips as blocks with waveform bars, a badge and the lane's
 * name, and selects a clip on click. setContent stores the tracks and the scale; prepareContent
 * then starts loading the levels for the blocks in an area, and received stores each answer and
 * invalidates the drawing. paintContent draws what stays put when the lane scrolls, while
 * paintFixed adds the name tag at the visible left edge and moves badges out from under it.
 * Painting only reads the loaded levels, so a block whose levels haven't arrived is drawn without
 * bars.
 */
#include "Glimra/timeline_view/audio_lane.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/timeline_time.h"
#include "Glimra/timeline_view/core/waveform_generator.h"
#include "Glimra/timeline_view/lane_exposure.h"
#include "Glimra/timeline_view/lane_painting.h"
#include "platform/foundation/log.h"

namespace glimra::timeline_view {

namespace {

constexpr uint32_t kAudioColour = 0xFFBD2E;
constexpr uint32_t kSelectionColour = 0xDD2B23;
// Left free above and below a block: in a lane 48 high, blocks run from 4 to 44.
constexpr double kBlockInset = 4;

// Muted blocks are white at 0.22 of the asked opacity: 0.35 gives an alpha of 0.22 * 0.35 * 255,
// cut to 19.
QColor baseColour(bool muted, double opacity) {
    return muted ? QColor(255, 255, 255, static_cast<int>(0.22 * opacity * 255)) : hexColour(kAudioColour, opacity);
}

// Passes the length along, since a string_view need not end in a null character.
QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

AudioLane::AudioLane(editor::TimelineEditor& editor, WaveformGenerator& generator, QWidget* parent)
    : TiledLane(parent), editor_(editor), generator_(generator) {}

AudioLane::~AudioLane() = default;

void AudioLane::setContent(std::vector<model::TimelineTrack> tracks, double pps, std::optional<Uuid> selectedClipId) {
    if (tracks == tracks_ && pps == pps_ && selectedClipId == selectedClipId_)
        return;  // another lane's change: the tiles still hold
    // slots_ is left as it is here: slotFor and loadedLevels compare paths, so a clip that changed
    // its file doesn't show the old file's levels.
    tracks_ = std::move(tracks);
    // A file no clip plays any more is not worth finishing its waveform for.
    std::set<std::string> played;
    for (const model::TimelineTrack& track : tracks_)
        for (const model::TimelineClip& clip : track.clips)
            played.insert(audioFilePath(clip));
    std::erase_if(interests_, [&played](const auto& entry) { return !played.contains(entry.first); });
    pps_ = pps;
    selectedClipId_ = selectedClipId;
    invalidate();
}

QRectF AudioLane::blockRect(const model::TimelineClip& clip) const {
    // The width has a lower limit so that a very short clip can still be seen and clicked. A start
    // of 3 s and a duration of 5 s at 20 points a second give left 60 and width 100, if the
    // minimum is no larger.
    const double width = audioBlockDuration(clip) * pps_;
    return {model::clampedTimelineTime(clip.startTime) * pps_, kBlockInset, std::max(width, kAudioBlockMinimumWidth),
            height() - 2 * kBlockInset};
}

// Gives whatever levels the clip's slot holds, without checking their file. The pointer is good
// only until the slot is reloaded or dropped.
const WaveformData* AudioLane::waveform(const Uuid& clipId) const {
    const auto found = slots_.find(clipId);
    return found != slots_.end() && found->second.data ? &*found->second.data : nullptr;
}

const WaveformData* AudioLane::loadedLevels(const model::TimelineClip& clip) const {
    const auto found = slots_.find(clip.id);
    // A clip may have changed its file since its slot was filled; levels of the former file must
    // not be drawn for it.
    if (found == slots_.end() || !found->second.data || found->second.path != audioFilePath(clip))
        return nullptr;
    return &*found->second.data;
}

AudioLane::Slot& AudioLane::slotFor(const model::TimelineClip& clip) {
    const std::string path = audioFilePath(clip);
    Slot& slot = slots_[clip.id];
    // A token means that a load was started for this path, whatever came of it. A load that failed
    // but kept its slot is therefore not tried again at each preparation.
    if (slot.token && slot.path == path)
        return slot;
    // A new block, or its clip now plays another file: load again.
    slot = Slot{path, std::nullopt, std::make_shared<int>(0)};
    const Uuid id = clip.id;
    // The callback gets the token weakly, so the slot stays its owner: replacing or erasing the
    // slot expires the token and cancels the answer.
    const std::weak_ptr<int> token = slot.token;
    // The answer hops to the GUI thread through the application object, which outlives every lane; it
    // is dropped there when the token has gone with its block (or the lane).
    std::shared_ptr<int>& interest = interests_[path];
    // Clips that play the same file share one interest, which lasts until setContent finds no clip
    // playing that file.
    if (!interest)
        interest = std::make_shared<int>(0);
    generator_.generateWaveform(path, kWaveformLevelsPerSecond, interest, [this, id, token](WaveformOutcome outcome) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        QMetaObject::invokeMethod(
            application,
            [this, id, token, outcome = std::move(outcome)]() mutable {
                // The lane may be gone by now, so the token is checked before this is used. Lane
                // and slots change on the GUI thread, where this runs, so nothing can slip in
                // between check and call.
                if (token.lock())
                    received(id, token, std::move(outcome));
            },
            Qt::QueuedConnection);
    });
    return slot;
}

void AudioLane::received(const Uuid& id, const std::weak_ptr<int>& token, WaveformOutcome outcome) {
    const auto found = slots_.find(id);
    // The slot must still carry the token this load was started with; an answer for a block that
    // has since reloaded or gone is dropped.
    if (found == slots_.end() || found->second.token != token.lock())
        return;
    if (!outcome.ok()) {
        std::cout << "Waveform error: " << waveformErrorName(outcome.error.code) << std::endl;
        // A file without an audio track is remembered in silentFiles_, which itemsIn hands on when
        // the lane's items are listed again. After other errors the slot stays, without levels.
        if (outcome.error.code == WaveformError::Code::noAudioTrack) {
            const std::string& path = found->second.path;
            // insert reports true only for a new path, so several clips of one silent file log a
            // single warning. path refers into the slot, so the slot may be erased only after
            // this.
            if (silentFiles_.insert(path).second && !outcome.error.detail.empty())
                logMessage(LogCategory::warning, editor::soundLeftOutLine(model::Url::fileUrl(path).lastPathComponent(),
                                                                          outcome.error.detail));
            slots_.erase(found);
            invalidate();
        }
        return;
    }
    found->second.data = std::move(outcome.data);
    invalidate();
}

std::vector<AudioLaneItem> AudioLane::itemsIn(const TimeRange& range) const {
    return audioLaneItems(tracks_, range, silentFiles_);
}

std::vector<AudioLaneItem> AudioLane::shownItems() const {
    return itemsIn(exposedTimeRange(rect(), pps_));
}

// Drops the slots of blocks outside both the visible part and the area about to be prepared. A
// dropped block loses its levels, or the answer it was waiting for, and loads again when it is
// next prepared.
void AudioLane::forgetBlocksAwayFrom(const QRect& area) {
    const QRect visible = visibleRegion().boundingRect();
    const auto items = itemsIn(exposedTimeRange(visible.united(area), pps_));
    for (auto it = slots_.begin(); it != slots_.end();) {
        const bool shown = std::any_of(items.begin(), items.end(),
                                       [&](const AudioLaneItem& item) { return item.clip.id == it->first; });
        // erase returns the following iterator, which keeps the loop valid while entries are
        // removed.
        it = shown ? std::next(it) : slots_.erase(it);
    }
}

void AudioLane::prepareContent(const QRect& area) {
    // Done first; the blocks of this area count as shown, so none that the loop below needs is
    // dropped.
    forgetBlocksAwayFrom(area);
    for (const auto& item : itemsIn(exposedTimeRange(area, pps_)))
        slotFor(item.clip);
}

void AudioLane::paintContent(QPainter& painter, const QRect& area) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, hexColour(kAudioColour, 0.035));
    // A left limit of 0 puts each badge at its usual place in its block, whatever the scroll
    // position; paintFixed corrects those under the name tag.
    for (const auto& item : itemsIn(exposedTimeRange(area, pps_)))
        paintBlock(painter, item, area, 0);
    painter.fillRect(QRectF(area.left(), height() - 1, area.width(), 1), QColor(255, 255, 255, 26));
}

QRectF AudioLane::nameTagArea() const {
    const QFontMetricsF metrics(timelineFont(9, QFont::DemiBold));
    // The text starts 12 points from the visible left edge, and the tag reaches 6 beyond it on
    // each side: with the edge at 300, the text begins at 312 and the tag at 306.
    return QRectF(visibleLeft(*this) + 12, 6, metrics.horizontalAdvance(tr("Audio")), metrics.height())
        .adjusted(-6, -2, 6, 2);
}

// Places the badge 5 points inside the block, or at minLeft if that is further right. An empty
// rectangle means that no badge is drawn.
QRectF AudioLane::badgeArea(const AudioLaneItem& item, double minLeft) const {
    const QRectF block = blockRect(item.clip);
    if (!showsAudioBadge(audioBlockDuration(item.clip) * pps_))
        return {};
    const QFontMetricsF metrics(timelineFont(8, QFont::DemiBold));
    // Margin, 8-point icon, gap, label and margin: a label 30 wide makes a badge 53 wide.
    const double width = 5 + 8 + 5 + metrics.horizontalAdvance(qstring(audioBadgeLabel(item))) + 5;
    const QRectF badge(std::max(block.left() + 5, minLeft), block.center().y() - metrics.height() / 2 - 2, width,
                       metrics.height() + 4);
    // A badge that was moved must end 5 points before the block does; one at its usual place is
    // kept regardless. In a block from 100 to 200, a badge 53 wide moved to 140 ends at 193 and
    // stays, while at 150 it would end at 203 and is left out.
    return badge.right() <= block.right() - 5 || badge.left() == block.left() + 5 ? badge : QRectF();
}

// Tells where a clip's badge is at the current scroll position, by the same rule as paintFixed:
// moved only if it would touch the name tag. Empty if the clip isn't on the lane or shows no
// badge.
QRectF AudioLane::badgeAreaNow(const Uuid& clipId) const {
    const QRectF tag = nameTagArea();
    for (const auto& item : itemsIn(exposedTimeRange(rect(), pps_))) {
        if (item.clip.id != clipId)
            continue;
        const QRectF badge = badgeArea(item, 0);
        return badge.intersects(tag) ? badgeArea(item, tag.right() + 4) : badge;
    }
    return {};
}

void AudioLane::paintFixed(QPainter& painter, const QRect& exposed) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tag = nameTagArea();
    // A badge that would lie under the name tag is drawn to the right of it: the stretch from where
    // the badge was to where it goes is drawn again over the kept drawing.
    QRectF redrawn;
    for (const auto& item : itemsIn(exposedTimeRange(tag.toAlignedRect(), pps_))) {
        const QRectF badge = badgeArea(item, 0);
        // If the moved badge doesn't fit, its rectangle is empty and the union is the old place
        // alone, so the old badge is still painted over. The 2 extra points take in its smoothed
        // edges.
        if (badge.intersects(tag))
            redrawn |= badge.united(badgeArea(item, tag.right() + 4)).adjusted(-2, -2, 2, 2);
    }
    const QRect area = redrawn.toAlignedRect().intersected(exposed).intersected(rect());
    if (!area.isEmpty()) {
        painter.save();
        painter.setClipRect(area);
        // The block colours are translucent, so the area is first covered with the plain
        // background; painting straight over the kept drawing would add the colours up.
        painter.fillRect(area, hexColour(kTimelineBackground));
        painter.fillRect(area, hexColour(kAudioColour, 0.035));
        for (const auto& item : itemsIn(exposedTimeRange(area, pps_)))
            paintBlock(painter, item, area, tag.right() + 4);
        painter.fillRect(QRectF(area.left(), height() - 1, area.width(), 1), QColor(255, 255, 255, 26));
        painter.restore();
    }
    // The lane's name stays at its visible left edge.
    const QFont font = timelineFont(9, QFont::DemiBold);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 89));
    painter.drawRoundedRect(tag, 3, 3);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 97));
    // Takes back the margins nameTagArea added, leaving the text's own rectangle.
    painter.drawText(tag.adjusted(6, 2, -6, -2), Qt::AlignCenter, tr("Audio"));
}

void AudioLane::paintBlock(QPainter& painter, const AudioLaneItem& item, const QRectF& exposed,
                           double badgeMinLeft) const {
    const bool muted = item.trackMuted;
    const double duration = audioBlockDuration(item.clip);
    const QRectF block = blockRect(item.clip);
    painter.save();
    // Applies on top of the alpha in each colour, so a muted block is dimmed twice.
    painter.setOpacity(muted ? 0.55 : 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(baseColour(muted, muted ? 0.08 : 0.16));
    painter.drawRoundedRect(block, 5, 5);
    if (selectedClipId_ == item.clip.id) {
        painter.setPen(QPen(hexColour(kSelectionColour), 2));
    } else {
        painter.setPen(QPen(baseColour(muted, 0.45), 1));
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(block, 5, 5);

    // Bars keep 5 points clear of the block's edges but are at least 8 high: a block 40 high gets
    // bars up to 30.
    const double barsHeight = std::max(block.height() - 10, 8.0);
    const QRectF bars(block.left() + 5, block.center().y() - barsHeight / 2, block.width() - 10, barsHeight);
    paintBars(painter, bars, exposed, item, duration, baseColour(muted, muted ? 0.35 : 0.75));

    const QRectF badge = badgeArea(item, badgeMinLeft);
    if (!badge.isEmpty()) {
        const QFont font = timelineFont(8, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QString label = qstring(audioBadgeLabel(item));
        painter.setPen(Qt::NoPen);
        painter.setBrush(baseColour(muted, muted ? 0.55 : 0.9));
        painter.drawRoundedRect(badge, 3, 3);
        const QColor ink(0, 0, 0, 184);
        // Rendered for the device's pixel ratio, so the icon stays sharp on dense screens.
        const QImage icon =
            cachedSymbol(muted ? "speaker.slash.fill" : "waveform", ink, 8, painter.device()->devicePixelRatioF());
        painter.drawImage(QPointF(badge.left() + 5, badge.center().y() - 4), icon);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(
            QRectF(badge.left() + 5 + 8 + 5, badge.top(), metrics.horizontalAdvance(label) + 1, badge.height()),
            Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    painter.restore();
}

void AudioLane::paintBars(QPainter& painter, const QRectF& area, const QRectF& exposed, const AudioLaneItem& item,
                          double duration, const QColor& colour) const {
    const WaveformData* data = loadedLevels(item.clip);
    if (data == nullptr || area.width() < 1)
        return;
    const TimeRange range = audioWaveformRange(item.clip, duration);
    // This call asks for an empty stretch of bars and is used for the count alone, which gives the
    // slot width below.
    const size_t count = visibleWaveformBars(*data, range, area.width(), 0, 0).count;
    if (count == 0)
        return;
    // Only the bars over the painted area are worked out and drawn. Bars lie on whole-point slots or
    // narrower: plain rectangles without antialiasing take the painter's solid-fill path, far faster
    // than one path of thousands of rectangles through the general rasteriser.
    const QRectF clip = exposed.intersected(area);
    const double slot = area.width() / static_cast<double>(count);
    // One slot of slack on either side covers rounding. With 100 bars over 300 points a slot is 3
    // wide, and a clip from 90 to 150 asks for bars 29 to 51.
    const double firstSlot = std::floor((clip.left() - area.left()) / slot) - 1;
    const double endSlot = std::ceil((clip.right() - area.left()) / slot) + 1;
    // Clamped while still a double, because converting a negative value to size_t is undefined: at
    // the left end firstSlot is -1 and becomes 0.
    const auto firstBar = static_cast<size_t>(std::clamp(firstSlot, 0.0, static_cast<double>(count)));
    const auto endBar = static_cast<size_t>(std::clamp(endSlot, 0.0, static_cast<double>(count)));
    const WaveformBars bars = visibleWaveformBars(*data, range, area.width(), firstBar, endBar);
    std::vector<QRectF> rects;
    rects.reserve(bars.levels.size());
    for (size_t j = 0; j < bars.levels.size(); ++j) {
        // levels holds just the requested stretch, so bars.first turns j back into the bar's place
        // in the whole row.
        const BarSlot bar = waveformBarSlot(bars.first + j, bars.count, area.width());
        const double x = area.left() + bar.x;
        if (x + bar.width < clip.left() || x > clip.right())
            continue;
        // Bars are centred vertically: a level of 0.5 in an area 30 high gives a bar 15 high,
        // starting 7.5 from the top.
        const double h = area.height() * static_cast<double>(bars.levels[j]);
        rects.emplace_back(x, area.top() + (area.height() - h) / 2, bar.width, h);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    painter.restore();
}

void AudioLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A rectangle one point in size narrows the search to the time under the pointer; blockRect
    // then decides the hit, including the insets and the minimum width.
    const auto items = itemsIn(exposedTimeRange(QRect(event->position().toPoint(), QSize(1, 1)), pps_));
    // Later blocks are drawn over earlier ones.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const AudioLaneItem& item = *it;
        if (!blockRect(item.clip).contains(event->position()))
            continue;
        // The other kinds of selection are cleared along with this, leaving the clip as the one
        // selected among them. A click that hits no block changes nothing.
        editor_.selectedClipId().set(item.clip.id);
        editor_.selectedPiPSegmentId().set(std::nullopt);
        editor_.selectedEffectSegmentId().set(std::nullopt);
        editor_.selectedLayoutTransitionId().set(std::nullopt);
        return;
    }
}

}  // namespace glimra::timeline_view
