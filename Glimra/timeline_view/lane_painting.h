#pragma once

#include <cstdint>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include "Glimra/timeline_view/core/timeline_scale.h"

// Small drawing helpers the timeline's widgets share. Thread: GUI; hexColour, timelineFont,
// cachedSymbol, exposedTimeRange and clipToLaneEnds also on the threads that draw the lanes' tiles.
namespace glimra::timeline_view {

inline constexpr uint32_t kTimelineBackground = 0x0A0A0A;

// 0xRRGGBB at an opacity of 0 ... 1.
QColor hexColour(uint32_t rgb, double opacity = 1.0);
// The system font at a size and weight, monospaced digits when asked.
QFont timelineFont(double pointSize, QFont::Weight weight, bool monospaced = false);
// A symbol of the icon provider, drawn once per name, colour, size and pixel ratio and then kept.
QImage cachedSymbol(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio);
// The left edge of the part of a lane that is on screen, so that its name stays in view while the
// lane scrolls; the same for every strip of one repaint.
int visibleLeft(const QWidget& lane);
// The times a lane must draw for an exposed rectangle: what it covers plus 1.5 s either side.
TimeRange exposedTimeRange(const QRect& exposed, double pps);
// Clips the painter to a lane's shape with rounded ends of `radius` over `area`. Only the part of
// the lane near the area is clipped, as a path as long as the whole lane would be slow to
// rasterise; its cut edges lie outside the area. Away from the lane's ends that shape covers the
// whole area, and a plain rectangle does.
void clipToLaneEnds(QPainter& painter, const QRect& lane, const QRect& area, double radius);

}  // namespace glimra::timeline_view
