/*
 * Provides the colours, fonts, symbols and visible ranges that lanes paint with. The functions
 * keep no state between calls except for the symbol cache, which a mutex guards because several
 * threads may draw at once.
 */
#include "Glimra/timeline_view/lane_painting.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <QPainterPath>

#include "platform/ui/symbol_icons.h"

namespace glimra::timeline_view {

QColor hexColour(uint32_t rgb, double opacity) {
    QColor colour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    colour.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

QFont timelineFont(double pointSize, QFont::Weight weight, bool monospaced) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    if (monospaced) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

QImage cachedSymbol(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio) {
    // A handful of entries: the badges and the track types' symbols at one or two pixel ratios.
    using Key = std::tuple<std::string, QRgb, int, qreal>;
    static std::mutex mutex;
    static std::map<Key, QImage> cache;
    Key key{std::string(name), colour.rgba(), size, devicePixelRatio};
    // The lock is held while a missing symbol is drawn, so two threads that ask for the same one
    // do not both draw it.
    const std::lock_guard lock(mutex);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(std::move(key), ui::symbolImage(name, colour, size, devicePixelRatio)).first;
    return found->second;
}

int visibleLeft(const QWidget& lane) {
    const QRect visible = lane.visibleRegion().boundingRect();
    return visible.isEmpty() ? 0 : visible.left();
}

// QRect::right() is the last pixel inside, hence the + 1. At 100 pixels a second, pixels 0 to 199
// give 0 to 3.5 s: the lower end stops at 0.
TimeRange exposedTimeRange(const QRect& exposed, double pps) {
    const double lower = std::max(0.0, exposed.left() / pps - 1.5);
    return {lower, std::max(lower, (exposed.right() + 1) / pps + 1.5)};
}

// The plain rectangle needs a radius below 8, since the part kept reaches at most 8 past the area.
// Both cases intersect with the clip already set.
void clipToLaneEnds(QPainter& painter, const QRect& lane, const QRect& area, double radius) {
    const QRectF near = QRectF(lane).intersected(QRectF(area).adjusted(-8, 0, 8, 0));
    if (near.left() < area.left() - radius && near.right() > area.right() + 1 + radius) {
        painter.setClipRect(near.toAlignedRect(), Qt::IntersectClip);
    } else {
        QPainterPath clip;
        clip.addRoundedRect(near, radius, radius);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
}

}  // namespace glimra::timeline_view
