/*
 * Stacks the project's lanes in a scrolled document and keeps them, the playhead overlay and the
 * overview bar in step with the editor. Observed changes and resizes end in refresh(), which
 * updates the lanes if the content version calls for it, then follows the playhead and updates the
 * overlays. Scrolling and the overview bar work the other way: they call seek(), and the changed
 * playback time comes back through refresh(). laneSpecs_ and laneWidgets_ run in parallel, index
 * by index, and must be replaced together.
 */
#include "Glimra/timeline_view/timeline_view.h"

#include <QResizeEvent>
#include <QScrollBar>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/auto_zoom_lane.h"
#include "Glimra/timeline_view/centered_playhead_scroll_area.h"
#include "Glimra/timeline_view/clip_lane.h"
#include "Glimra/timeline_view/core/timeline_scale.h"
#include "Glimra/timeline_view/lane_painting.h"
#include "Glimra/timeline_view/overlay_lanes.h"
#include "Glimra/timeline_view/overview_bar.h"
#include "Glimra/timeline_view/playhead_overlay.h"
#include "Glimra/timeline_view/time_ruler.h"
#include "platform/ui/published_signal.h"

namespace glimra::timeline_view {

namespace {

// Seeks from scrolling and the overview bar: 0.08 s at timescale 600.
const MediaTime kScrollSeekTolerance{48, 600};

QWidget* makeLane(const LaneSpec& spec, editor::TimelineEditor& editor, SharedClipDrag& drag,
                  const std::function<void()>& dragChanged, QWidget* parent) {
    switch (spec.kind) {
        case LaneKind::clips:
            return new ClipLane(editor, drag, dragChanged, parent);
        case LaneKind::autoZoom:
            return new AutoZoomLane(parent);
        case LaneKind::ruler:
            return new TimeRuler(parent);
        default:
            return makeOverlayLane(spec.kind, editor, parent);
    }
    return new QWidget(parent);
}

}  // namespace

TimelineView::TimelineView(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), editor_(editor), dispatcher_(dispatcher) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, hexColour(kTimelineBackground));
    setPalette(palette);

    scroll_ = new CenteredPlayheadScrollArea(
        dispatcher_, [this](double t) { seek(t); }, this);
    scroll_->viewport()->setAutoFillBackground(false);
    document_ = new QWidget;
    scroll_->setWidget(document_);
    document_->setAutoFillBackground(false);  // the lanes paint what they cover
    // Siblings stack in order of creation, so the overlay lies over the scroll area and the
    // overview bar over both.
    overlay_ = new PlayheadOverlay(this);
    overview_ = new OverviewBar([this](double t) { seek(t); }, this);

    auto* context = this;
    for (auto* signal : {new ui::PublishedSignal(editor_.project(), context),
                         new ui::PublishedSignal(editor_.selectedClipId(), context),
                         new ui::PublishedSignal(editor_.selectedPiPSegmentId(), context),
                         new ui::PublishedSignal(editor_.selectedEffectSegmentId(), context),
                         new ui::PublishedSignal(editor_.selectedLayoutTransitionId(), context),
                         new ui::PublishedSignal(editor_.playback().currentTime(), context),
                         new ui::PublishedSignal(editor_.playback().zoomLevel(), context)}) {
        connect(signal, &ui::PublishedSignal::changed, this, [this] { refresh(); });
    }
    // Needs all the child widgets made above. The view's width is still 0 here; the first accepted
    // resize lays the lanes out again.
    refresh();
}

TimelineView::~TimelineView() = default;

double TimelineView::pixelsPerSecond() const {
    // The qualifier picks the free function, which the member of the same name would otherwise
    // hide.
    return timeline_view::pixelsPerSecond(editor_.playback().zoomLevel().value());
}

double TimelineView::documentX(double time) const {
    // Lanes start at the inset, so with an inset of 150 and 60 points per second, 2 s lies at x
    // 270 here but at x 120 inside a lane.
    return playheadInset(viewWidth_) + time * pixelsPerSecond();
}

ClipLane* TimelineView::clipLane(const Uuid& trackId) const {
    for (size_t i = 0; i < laneSpecs_.size(); ++i) {
        // Only the track id is compared, so the cast relies on no other kind of lane carrying a
        // track's id.
        if (laneSpecs_[i].trackId == trackId)
            return static_cast<ClipLane*>(laneWidgets_[i]);
    }
    return nullptr;
}

QRect TimelineView::playheadLabelArea() const {
    return overlay_->labelArea();
}

QWidget* TimelineView::overviewBar() const {
    return overview_;
}

void TimelineView::seek(double time) {
    editor_.playback().seek(time, kScrollSeekTolerance);
}

void TimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int strip = static_cast<int>(kPlayheadLabelStripHeight);
    scroll_->resizeContent([this, strip] { scroll_->setGeometry(rect().adjusted(0, strip, 0, 0)); });
    overlay_->setGeometry(rect());
    overview_->setGeometry(0, height() - overview_->height(), width(), overview_->height());
    // The width is stored only when accepted, so viewWidth_ can differ from width(). It must be
    // set before refresh(), because the content version, the inset and the lane width are all
    // worked out from it.
    if (acceptsWidthChange(viewWidth_, width()))
        viewWidth_ = width();
    refresh();
}

void TimelineView::refresh() {
    const auto& project = editor_.currentProject();
    const double pps = pixelsPerSecond();
    const Selections selections{editor_.selectedClipId().value(), editor_.selectedPiPSegmentId().value(),
                                editor_.selectedEffectSegmentId().value(),
                                editor_.selectedLayoutTransitionId().value()};
    scroll_->setPixelsPerSecond(pps);
    // The playback time is not part of the version, so a tick of the playhead skips the lanes and
    // goes straight to follow(). Whatever else the lanes draw from must be part of it, or they
    // would keep showing the old state.
    if (scroll_->sync().applyContentVersion(
            contentVersion(project, selections, editor_.playback().zoomLevel().value(), viewWidth_))) {
        const auto specs = laneList(project);
        // The specs come from the project alone, so a change of selection, zoom or width keeps the
        // widgets and only refreshes their content.
        if (specs != laneSpecs_)
            rebuildLanes(specs);
        updateLaneContent();
    }
    // Comes after the lane update, when the document has its new width and the scroll range fits
    // the position.
    scroll_->follow(editor_.playback().currentTime().value());
    updateOverlays();
}

void TimelineView::rebuildLanes(const std::vector<LaneSpec>& specs) {
    // A lane that stays keeps its widget, so a drag in progress survives the rebuild.
    std::vector<QWidget*> widgets;
    for (const auto& spec : specs) {
        QWidget* reused = nullptr;
        for (size_t i = 0; i < laneSpecs_.size(); ++i) {
            // Taking a widget leaves null behind, so what is still set after the loop is stale.
            // From lanes A, B, C to A, C, D, the widgets of A and C move over, D is made and B is
            // deleted.
            if (laneWidgets_[i] != nullptr && laneSpecs_[i] == spec)
                reused = std::exchange(laneWidgets_[i], nullptr);
        }
        // The clip lanes share one drag state by reference, and the callback redraws the snap line
        // from it without a full refresh.
        widgets.push_back(reused != nullptr ? reused
                                            : makeLane(
                                                  spec, editor_, clipDrag_, [this] { updateOverlays(); }, document_));
        // A child added to a parent that is already visible stays hidden until it is shown.
        widgets.back()->show();
    }
    // Deletion waits for the event loop, since a stale lane's own mouse handler may have caused
    // the edit that led here.
    for (QWidget* stale : laneWidgets_) {
        if (stale != nullptr)
            stale->deleteLater();
    }
    laneSpecs_ = specs;
    laneWidgets_ = std::move(widgets);
}

void TimelineView::updateLaneContent() {
    const auto& project = editor_.currentProject();
    const double pps = pixelsPerSecond();
    const double duration = safeDuration(project.duration());
    const double inset = playheadInset(viewWidth_);
    const double laneWidth = contentWidth(viewWidth_, duration, pps);
    double y = 0;
    for (size_t i = 0; i < laneSpecs_.size(); ++i) {
        const LaneSpec& spec = laneSpecs_[i];
        QWidget* lane = laneWidgets_[i];
        // Runs before the height is read, so that a minimum height set in it counts. A spec of 30
        // with a minimum of 44 gives 44, and the lanes below move down accordingly.
        updateOverlayLane(spec, lane, editor_, pps);
        const double height = std::max(spec.height, static_cast<double>(lane->minimumHeight()));
        lane->setGeometry(saturatingInt(inset), saturatingInt(y), saturatingInt(laneWidth), saturatingInt(height));
        y += height;
        if (spec.kind == LaneKind::clips) {
            for (const auto& track : project.tracks) {
                if (track.id == spec.trackId) {
                    static_cast<ClipLane*>(lane)->setContent(track, pps, editor_.selectedClipId().value());
                    break;
                }
            }
        } else if (spec.kind == LaneKind::autoZoom) {
            static_cast<AutoZoomLane*>(lane)->setContent(project.zoomKeyframes, pps);
        } else if (spec.kind == LaneKind::ruler) {
            static_cast<TimeRuler*>(lane)->setScale(duration, pps);
        }
    }
    // The bottom lane stays above the overview bar.
    scroll_->resizeContent([&] {
        // The extra view width lets the lane's end reach the playhead. With a view of 1000, an
        // inset of 150 and a lane of 6000, the document is 7000 wide and scrolls up to 6000, where
        // the playhead stands at x 6150, the end of the lane.
        document_->resize(saturatingInt(laneWidth + std::max(viewWidth_, 0.0)), saturatingInt(y + kOverviewBarHeight));
    });
    overview_->setContent(project.tracks, duration);
}

// Also called by the clip lanes during a drag, when neither the time nor the project need have
// changed, so it reads everything afresh.
void TimelineView::updateOverlays() {
    const auto& project = editor_.currentProject();
    const double pps = pixelsPerSecond();
    const double time = editor_.playback().currentTime().value();
    const double duration = safeDuration(project.duration());
    overview_->setVisibleRange(visibleTimeRange(time, duration, viewWidth_, pps));
    overlay_->setState(playheadInset(viewWidth_), time, pps, clipDrag_.snapLineTime);
    overview_->raise();
}

}  // namespace glimra::timeline_view
