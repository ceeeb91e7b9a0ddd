#include "Glimra/render/auto_zoom_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

namespace glimra::render {

namespace {

using model::CursorEvent;
using model::Point;
using model::Rect;
using model::ZoomPanKeyframe;
using EventType = CursorEvent::EventType;

constexpr Rect kFullFrame{{0, 0}, {1, 1}};
// Kept keyframes are at least this far apart, seconds.
constexpr double kThinningGap = 0.05;
// A first burst later than this gets a full-frame keyframe at 0, seconds.
constexpr double kLateFirstBurst = 0.1;
// Smooth follow: a double click zooms this much further than a click.
constexpr double kDoubleClickBoost = 1.3;
// Smooth follow: a scroll this close to the last follow position (both axes) keeps the view.
constexpr double kSameCellTolerance = 0.001;
// Smooth follow: key presses zoom only with a typing factor above this.
constexpr double kSmallestTypingZoom = 1.01;
// Identifiers drawn per read of the random source.
constexpr size_t kIdentifierChunk = 256;

// Time order with values that are not numbers last, so the order stays a strict weak one.
bool earlier(double a, double b) {
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

std::vector<CursorEvent> sortedByTime(std::vector<CursorEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const CursorEvent& a, const CursorEvent& b) { return earlier(a.timestamp, b.timestamp); });
    return events;
}

// The keyframes of one run, gathered in the order they are made and finished together. A keyframe
// is kept as its time, its place in that order and the index of its rectangle in a table that
// holds consecutive equal rectangles once: less than half the memory of whole keyframes, which
// counts when the inspector regenerates thousands of them per slider step.
class KeyframeList {
public:
    explicit KeyframeList(size_t expected) {
        marks_.reserve(expected);
        rects_.reserve(expected / 2 + 1);
    }

    void add(double time, const Rect& rect) {
        if (rects_.empty() || !(rects_.back() == rect))
            rects_.push_back(rect);
        marks_.push_back({time, static_cast<uint32_t>(marks_.size()), static_cast<uint32_t>(rects_.size() - 1)});
    }

    // Sorts by time (equal times keep the order they were made in), keeps only keyframes at least
    // 0.05 s after the last kept one, and gives the survivors their identifiers.
    std::vector<ZoomPanKeyframe> finish() {
        // The order of making breaks ties, so this in-place sort gives the stable order.
        std::sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) {
            if (earlier(a.time, b.time))
                return true;
            return !earlier(b.time, a.time) && a.order < b.order;
        });
        size_t kept = 0;
        for (const Mark& mark : marks_) {
            if (kept == 0 || mark.time - marks_[kept - 1].time >= kThinningGap)
                marks_[kept++] = mark;
        }
        // Identifiers come from the random source in chunks, one read each; every field is given,
        // so constructing a keyframe draws none of its own.
        std::vector<ZoomPanKeyframe> keyframes;
        keyframes.reserve(kept);
        for (size_t chunkStart = 0; chunkStart < kept; chunkStart += kIdentifierChunk) {
            const std::vector<Uuid> ids = Uuid::randomBatch(std::min(kIdentifierChunk, kept - chunkStart));
            for (size_t i = 0; i < ids.size(); ++i) {
                const Mark& mark = marks_[chunkStart + i];
                keyframes.push_back(ZoomPanKeyframe{ids[i], mark.time, rects_[mark.rect], 0});
            }
        }
        return keyframes;
    }

private:
    struct Mark {
        double time;
        uint32_t order;
        uint32_t rect;
    };
    std::vector<Mark> marks_;
    std::vector<Rect> rects_;
};

double groupZoomFactor(EventType type, const model::AutoZoomConfig& config) {
    switch (type) {
        case EventType::click:
        case EventType::doubleClick:
            return config.clickZoomScale;
        case EventType::keypress:
            return config.typingZoomScale;
        case EventType::scroll:
            return config.scrollZoomScale;
    }
    return config.clickZoomScale;
}

// Snaps a coordinate to the centre of its cell of an n-cell grid; 1.0 falls into the last cell.
double snapToCell(double value, int cells) {
    const double cell = 1.0 / cells;
    return cell * (std::min(static_cast<double>(cells - 1), std::trunc(value / cell)) + 0.5);
}

// The values of one burst, shared by EventGroup and the grouped mode's walk over the sorted events.
using Events = std::span<const CursorEvent>;

// The timestamp that `pick` keeps of every pair, over all events; 0 without events.
template <typename Pick>
double extremeTimestamp(Events events, Pick pick) {
    if (events.empty())
        return 0;
    double kept = events.front().timestamp;
    for (const CursorEvent& event : events)
        kept = pick(kept, event.timestamp);
    return kept;
}

double burstStart(Events events) {
    return extremeTimestamp(events, [](double a, double b) { return std::min(a, b); });
}

double burstEnd(Events events) {
    return extremeTimestamp(events, [](double a, double b) { return std::max(a, b); });
}

Point burstCentroid(Events events) {
    if (events.empty())
        return {0.5, 0.5};
    double x = 0;
    double y = 0;
    for (const CursorEvent& event : events) {
        x += event.position.x;
        y += event.position.y;
    }
    const auto count = static_cast<double>(events.size());
    return {x / count, y / count};
}

EventType burstDominantType(Events events) {
    bool present[4] = {};
    for (const CursorEvent& event : events)
        present[static_cast<int>(event.type)] = true;
    for (const EventType type : {EventType::doubleClick, EventType::click, EventType::scroll, EventType::keypress})
        if (present[static_cast<int>(type)])
            return type;
    return EventType::click;
}

// Calls `visit` with each burst of the time-ordered events, in order: an event joins the current
// burst unless it comes more than `mergeThreshold` after the burst's last event.
template <typename Visit>
void forEachBurst(const std::vector<CursorEvent>& sortedEvents, double mergeThreshold, Visit visit) {
    size_t begin = 0;
    for (size_t i = 1; i <= sortedEvents.size(); ++i) {
        if (i == sortedEvents.size() || sortedEvents[i].timestamp - sortedEvents[i - 1].timestamp > mergeThreshold) {
            visit(Events(sortedEvents).subspan(begin, i - begin));
            begin = i;
        }
    }
}

}  // namespace

// ---- EventGroup.

double AutoZoomGenerator::EventGroup::startTime() const {
    return burstStart(events);
}

double AutoZoomGenerator::EventGroup::endTime() const {
    return burstEnd(events);
}

Point AutoZoomGenerator::EventGroup::centroid() const {
    return burstCentroid(events);
}

EventType AutoZoomGenerator::EventGroup::dominantType() const {
    return burstDominantType(events);
}

// ---- Generator.

std::vector<AutoZoomGenerator::EventGroup> AutoZoomGenerator::groupEvents(const std::vector<CursorEvent>& sortedEvents,
                                                                          double mergeThreshold) {
    std::vector<EventGroup> groups;
    forEachBurst(sortedEvents, mergeThreshold, [&groups](Events burst) {
        groups.push_back(EventGroup{{burst.begin(), burst.end()}});
    });
    return groups;
}

Rect AutoZoomGenerator::zoomRect(Point centre, double factor) {
    // 1 / 0 would make an endless rectangle.
    if (!std::isfinite(factor) || factor <= 0)
        return kFullFrame;
    const double side = 1 / factor;
    const double x = std::max(0.0, std::min(1 - side, centre.x - side / 2));
    const double y = std::max(0.0, std::min(1 - side, centre.y - side / 2));
    return {{x, y}, {side, side}};
}

std::vector<ZoomPanKeyframe> AutoZoomGenerator::generateKeyframes(const std::vector<CursorEvent>& events,
                                                                  const model::AutoZoomConfig& config,
                                                                  double duration) {
    if (events.empty())
        return {};
    const std::vector<CursorEvent> sorted = sortedByTime(events);

    // Bursts usually hold several events: room for one keyframe per event, grown when needed.
    KeyframeList keyframes(sorted.size() + 1);
    bool first = true;
    forEachBurst(sorted, config.mergeThreshold, [&](Events burst) {
        const double start = burstStart(burst);
        if (first && start > kLateFirstBurst)
            keyframes.add(0, kFullFrame);
        first = false;
        const Rect zoomed = zoomRect(burstCentroid(burst), groupZoomFactor(burstDominantType(burst), config));
        const double holdEnd = std::min(burstEnd(burst) + config.holdDuration, duration);
        keyframes.add(std::max(start - config.zoomInDuration, 0.0), kFullFrame);
        keyframes.add(start, zoomed);
        keyframes.add(holdEnd, zoomed);
        keyframes.add(std::min(holdEnd + config.zoomOutDuration, duration), kFullFrame);
    });
    return keyframes.finish();
}

std::vector<ZoomPanKeyframe> AutoZoomGenerator::generateSmoothFollowKeyframes(const std::vector<CursorEvent>& events,
                                                                              const model::AutoZoomConfig& config,
                                                                              double duration) {
    if (events.empty())
        return {};
    const std::vector<CursorEvent> sorted = sortedByTime(events);
    const int cells = std::max(config.regionGridSize, 1);
    const auto follow = [&config](Point centre) { return zoomRect(centre, config.smoothFollowZoomScale); };

    KeyframeList keyframes(4 * sorted.size() + 3);
    keyframes.add(0, kFullFrame);
    std::optional<Point> last;  // the follow position of the last event that was not skipped
    double lastTime = 0;        // the time of the last event, skipped or not
    for (const CursorEvent& event : sorted) {
        const double t = event.timestamp;
        lastTime = t;
        const Point cell{snapToCell(event.position.x, cells), snapToCell(event.position.y, cells)};
        switch (event.type) {
            case EventType::click:
            case EventType::doubleClick: {
                const double factor =
                    config.clickZoomScale * (event.type == EventType::doubleClick ? kDoubleClickBoost : 1.0);
                const Rect zoomed = zoomRect(cell, factor);
                const double holdEnd = std::min(t + config.holdDuration, duration);
                keyframes.add(std::max(t - config.zoomInDuration / 2, 0.0), follow(cell));
                keyframes.add(t, zoomed);
                keyframes.add(holdEnd, zoomed);
                keyframes.add(std::min(holdEnd + config.zoomOutDuration, duration), follow(cell));
                break;
            }
            case EventType::keypress:
                if (!(config.typingZoomScale > kSmallestTypingZoom))
                    continue;
                keyframes.add(std::max(t - config.zoomInDuration, 0.0), last ? follow(*last) : kFullFrame);
                keyframes.add(t, zoomRect(cell, config.typingZoomScale));
                break;
            case EventType::scroll:
                if (last && std::abs(cell.x - last->x) <= kSameCellTolerance &&
                    std::abs(cell.y - last->y) <= kSameCellTolerance)
                    continue;
                if (last)
                    keyframes.add(std::max(t - config.smoothPanDuration, 0.0), follow(*last));
                keyframes.add(t, follow(cell));
                break;
        }
        last = cell;
    }

    if (config.idleReturnDelay < duration - lastTime) {
        if (last)
            keyframes.add(lastTime + config.idleReturnDelay, follow(*last));
        keyframes.add(std::min(lastTime + config.idleReturnDelay + config.idleReturnDuration, duration), kFullFrame);
    }
    return keyframes.finish();
}

}  // namespace glimra::render
