#include "platform/ui/panel_symbols.h"

#include <cmath>

#include <QPainterPath>

namespace glimra::ui::detail {
namespace {

QPen strokePen(const QColor& color, const QRectF& box, qreal width = 0.09) {
    return QPen(color, box.width() * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A point of the box in fractions of its size.
QPointF at(const QRectF& box, qreal x, qreal y) {
    return {box.left() + x * box.width(), box.top() + y * box.height()};
}

QRectF part(const QRectF& box, qreal x, qreal y, qreal w, qreal h) {
    return {box.left() + x * box.width(), box.top() + y * box.height(), w * box.width(), h * box.height()};
}

void drawPlus(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.12));
    painter.drawLine(at(box, 0.5, 0.18), at(box, 0.5, 0.82));
    painter.drawLine(at(box, 0.18, 0.5), at(box, 0.82, 0.5));
}

void drawPlusCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(part(box, 0.08, 0.08, 0.84, 0.84));
    painter.drawLine(at(box, 0.5, 0.3), at(box, 0.5, 0.7));
    painter.drawLine(at(box, 0.3, 0.5), at(box, 0.7, 0.5));
}

void drawXmarkCircleFill(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(part(box, 0.04, 0.04, 0.92, 0.92));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(strokePen(Qt::black, box, 0.11));
    painter.drawLine(at(box, 0.34, 0.34), at(box, 0.66, 0.66));
    painter.drawLine(at(box, 0.66, 0.34), at(box, 0.34, 0.66));
}

QPainterPath heartPath(const QRectF& box) {
    QPainterPath path;
    path.moveTo(at(box, 0.5, 0.86));
    path.cubicTo(at(box, 0.05, 0.55), at(box, 0.0, 0.2), at(box, 0.28, 0.14));
    path.cubicTo(at(box, 0.4, 0.12), at(box, 0.48, 0.2), at(box, 0.5, 0.28));
    path.cubicTo(at(box, 0.52, 0.2), at(box, 0.6, 0.12), at(box, 0.72, 0.14));
    path.cubicTo(at(box, 1.0, 0.2), at(box, 0.95, 0.55), at(box, 0.5, 0.86));
    return path;
}

void drawHeart(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.09));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(heartPath(box));
}

void drawHeartFill(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(heartPath(box));
}

QPainterPath starPath(QPointF centre, qreal outer, qreal inner, int points) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        const qreal angle = M_PI * i / points - M_PI / 2;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void drawStarFill(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(starPath(at(box, 0.5, 0.54), box.width() * 0.46, box.width() * 0.2, 5));
}

// One large four-pointed sparkle and two small ones.
void drawSparkles(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(starPath(at(box, 0.42, 0.58), box.width() * 0.38, box.width() * 0.1, 4));
    painter.drawPath(starPath(at(box, 0.8, 0.22), box.width() * 0.18, box.width() * 0.05, 4));
    painter.drawPath(starPath(at(box, 0.82, 0.78), box.width() * 0.12, box.width() * 0.04, 4));
}

void drawRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(part(box, 0.06, 0.22, 0.88, 0.56), box.width() * 0.08, box.width() * 0.08);
}

void drawRectanglePortrait(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(part(box, 0.24, 0.06, 0.52, 0.88), box.width() * 0.08, box.width() * 0.08);
}

void drawSplitSideways(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    painter.drawLine(at(box, 0.5, 0.22), at(box, 0.5, 0.78));
}

void drawSplitStacked(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    painter.drawLine(at(box, 0.06, 0.5), at(box, 0.94, 0.5));
}

void drawInfoCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(part(box, 0.08, 0.08, 0.84, 0.84));
    painter.drawLine(at(box, 0.5, 0.45), at(box, 0.5, 0.72));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(at(box, 0.5, 0.31), box.width() * 0.06, box.width() * 0.06);
}

// An arc with an arrow head at its end, turning clockwise from `startDegrees`.
void drawTurningArrow(QPainter& painter, const QRectF& box, const QColor& color, int startDegrees, int spanDegrees) {
    painter.setPen(strokePen(color, box, 0.09));
    painter.setBrush(Qt::NoBrush);
    const QRectF circle = part(box, 0.16, 0.16, 0.68, 0.68);
    painter.drawArc(circle, startDegrees * 16, -spanDegrees * 16);
    const qreal end = (startDegrees - spanDegrees) * M_PI / 180;
    const QPointF tip(circle.center().x() + circle.width() / 2 * std::cos(end),
                      circle.center().y() - circle.height() / 2 * std::sin(end));
    const qreal head = box.width() * 0.16;
    const qreal tangent = end - M_PI / 2;  // the direction of travel, clockwise
    for (const qreal side : {-0.6, 0.6}) {
        const qreal angle = tangent + M_PI + side;
        painter.drawLine(tip, QPointF(tip.x() + head * std::cos(angle), tip.y() - head * std::sin(angle)));
    }
}

void drawArrowClockwise(QPainter& painter, const QRectF& box, const QColor& color) {
    drawTurningArrow(painter, box, color, 100, 300);
}

void drawArrowsCircling(QPainter& painter, const QRectF& box, const QColor& color) {
    drawTurningArrow(painter, box, color, 160, 140);
    drawTurningArrow(painter, box, color, 340, 140);
}

void drawShareUp(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(at(box, 0.34, 0.4));
    tray.lineTo(at(box, 0.18, 0.4));
    tray.lineTo(at(box, 0.18, 0.92));
    tray.lineTo(at(box, 0.82, 0.92));
    tray.lineTo(at(box, 0.82, 0.4));
    tray.lineTo(at(box, 0.66, 0.4));
    painter.drawPath(tray);
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.5, 0.62));
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.34, 0.24));
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.66, 0.24));
}

void drawPhoto(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(part(box, 0.06, 0.16, 0.88, 0.68), box.width() * 0.08, box.width() * 0.08);
    QPainterPath hills;
    hills.moveTo(at(box, 0.1, 0.78));
    hills.lineTo(at(box, 0.38, 0.48));
    hills.lineTo(at(box, 0.58, 0.68));
    hills.lineTo(at(box, 0.7, 0.56));
    hills.lineTo(at(box, 0.9, 0.78));
    painter.drawPath(hills);
    painter.drawEllipse(at(box, 0.7, 0.34), box.width() * 0.06, box.width() * 0.06);
}

void drawHexagonGrid(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.07));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(part(box, 0.06, 0.06, 0.88, 0.88));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const auto& [x, y] :
         {std::pair{0.5, 0.5}, {0.3, 0.5}, {0.7, 0.5}, {0.4, 0.33}, {0.6, 0.33}, {0.4, 0.67}, {0.6, 0.67}})
        painter.drawEllipse(at(box, x, y), box.width() * 0.06, box.width() * 0.06);
}

void drawPiPEnter(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(part(box, 0.06, 0.16, 0.88, 0.68), box.width() * 0.06, box.width() * 0.06);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(part(box, 0.5, 0.5, 0.32, 0.22), box.width() * 0.03, box.width() * 0.03);
}

void drawPlayRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    QPainterPath triangle;
    triangle.moveTo(at(box, 0.42, 0.36));
    triangle.lineTo(at(box, 0.64, 0.5));
    triangle.lineTo(at(box, 0.42, 0.64));
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(triangle);
}

void drawSparklesTV(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(part(box, 0.06, 0.18, 0.88, 0.6), box.width() * 0.08, box.width() * 0.08);
    painter.drawLine(at(box, 0.34, 0.9), at(box, 0.66, 0.9));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(starPath(at(box, 0.5, 0.48), box.width() * 0.2, box.width() * 0.06, 4));
}

void drawDesktopComputer(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(strokePen(color, box, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(part(box, 0.06, 0.12, 0.88, 0.58), box.width() * 0.06, box.width() * 0.06);
    painter.drawLine(at(box, 0.5, 0.7), at(box, 0.5, 0.86));
    painter.drawLine(at(box, 0.3, 0.88), at(box, 0.7, 0.88));
}

void drawPersonRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(at(box, 0.5, 0.42), box.width() * 0.09, box.width() * 0.09);
    QPainterPath shoulders;
    shoulders.moveTo(at(box, 0.3, 0.74));
    shoulders.cubicTo(at(box, 0.32, 0.56), at(box, 0.68, 0.56), at(box, 0.7, 0.74));
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
}

}  // namespace

SymbolDrawer panelSymbolDrawer(std::string_view name) {
    struct Entry {
        std::string_view name;
        SymbolDrawer draw;
    };
    static constexpr Entry kSymbols[] = {
        {"plus", drawPlus},
        {"plus.circle", drawPlusCircle},
        {"xmark.circle.fill", drawXmarkCircleFill},
        {"heart", drawHeart},
        {"heart.fill", drawHeartFill},
        {"star.fill", drawStarFill},
        {"sparkles", drawSparkles},
        {"rectangle", drawRectangle},
        {"rectangle.portrait", drawRectanglePortrait},
        {"rectangle.split.2x1", drawSplitSideways},
        {"rectangle.split.1x2", drawSplitStacked},
        {"info.circle", drawInfoCircle},
        {"arrow.clockwise", drawArrowClockwise},
        {"arrow.triangle.2.circlepath", drawArrowsCircling},
        {"square.and.arrow.up", drawShareUp},
        {"photo", drawPhoto},
        {"circle.hexagongrid", drawHexagonGrid},
        {"pip.enter", drawPiPEnter},
        {"play.rectangle", drawPlayRectangle},
        {"sparkles.tv", drawSparklesTV},
        {"desktopcomputer", drawDesktopComputer},
        {"person.crop.rectangle", drawPersonRectangle},
    };
    for (const Entry& entry : kSymbols) {
        if (entry.name == name)
            return entry.draw;
    }
    return nullptr;
}

}  // namespace glimra::ui::detail
