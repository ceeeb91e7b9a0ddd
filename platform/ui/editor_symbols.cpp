// The editor window's symbols, each drawn in a square box in one colour.
#include <QPainterPath>
#include <QPolygonF>

#include "platform/ui/symbol_drawers.h"

namespace glimra::ui::detail {
namespace {

// Takes corners as fractions that at() turns into points of the box. QPainter closes the polygon
// itself, so three pairs are enough. Pen and brush are whatever the caller has set, so fill() has
// to come first.
void triangle(QPainter& painter, const QRectF& box, std::initializer_list<std::pair<double, double>> points) {
    QPolygonF polygon;
    for (const auto& [x, y] : points)
        polygon << at(box, x, y);
    painter.drawPolygon(polygon);
}

void playFill(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    triangle(p, b, {{0.24, 0.12}, {0.88, 0.5}, {0.24, 0.88}});
}
// The bar covers x 0.14 to 0.26 and the tip stops at 0.3, which leaves a gap of 0.04 between them.
void backwardEnd(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    p.drawRect(part(b, 0.14, 0.18, 0.12, 0.64));
    triangle(p, b, {{0.86, 0.18}, {0.3, 0.5}, {0.86, 0.82}});
}
// Mirrors backwardEnd with x replaced by 1 - x: the tip at 0.3 becomes 0.7 and the bar's far edge
// at 0.26 becomes its near edge at 0.74. Change the two together to keep them a pair.
void forwardEnd(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    p.drawRect(part(b, 0.74, 0.18, 0.12, 0.64));
    triangle(p, b, {{0.14, 0.18}, {0.7, 0.5}, {0.14, 0.82}});
}
// Here the bar stands behind the triangle's base, from 0.72 to 0.84, not at its tip as in
// backwardEnd. forwardFrame is the mirror image, so its bar starts at 1 - 0.84 = 0.16.
void backwardFrame(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    triangle(p, b, {{0.66, 0.2}, {0.2, 0.5}, {0.66, 0.8}});
    p.drawRect(part(b, 0.72, 0.2, 0.12, 0.6));
}
void forwardFrame(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    triangle(p, b, {{0.34, 0.2}, {0.8, 0.5}, {0.34, 0.8}});
    p.drawRect(part(b, 0.16, 0.2, 0.12, 0.6));
}
void chevronLeft(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.14);
    p.drawPolyline(QPolygonF{at(b, 0.64, 0.14), at(b, 0.3, 0.5), at(b, 0.64, 0.86)});
}
// Shared by both sidebar symbols. The optional panel runs from 0.12 to 0.38, so it ends on the
// dividing line. It comes last because fill() replaces the stroke settings that the frame and
// divider need.
void sidebar(QPainter& p, const QRectF& b, const QColor& c, bool filled) {
    stroke(p, b, c, 0.08);
    p.drawRoundedRect(part(b, 0.08, 0.18, 0.84, 0.64), 0.1 * b.width(), 0.1 * b.width());
    p.drawLine(at(b, 0.38, 0.18), at(b, 0.38, 0.82));
    if (filled) {
        fill(p, c);
        p.drawRect(part(b, 0.12, 0.22, 0.26, 0.56));
    }
}
void sidebarLeading(QPainter& p, const QRectF& b, const QColor& c) {
    sidebar(p, b, c, false);
}
void sidebarLeft(QPainter& p, const QRectF& b, const QColor& c) {
    sidebar(p, b, c, true);
}
void keyboard(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.07);
    p.drawRoundedRect(part(b, 0.04, 0.22, 0.92, 0.56), 0.08 * b.width(), 0.08 * b.width());
    fill(p, c);
    // Key columns start at 0.14, 0.29, 0.44, 0.59 and 0.74, so the last key ends at 0.82, inside
    // the frame's right edge at 0.96. The second row ends at 0.54, clear of the long bar at 0.62.
    for (int row = 0; row < 2; ++row)
        for (int key = 0; key < 5; ++key)
            p.drawRect(part(b, 0.14 + key * 0.15, 0.32 + row * 0.14, 0.08, 0.08));
    p.drawRect(part(b, 0.28, 0.62, 0.44, 0.07));
}
void pencil(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.09);
    p.drawPolygon(
        QPolygonF{at(b, 0.7, 0.12), at(b, 0.88, 0.3), at(b, 0.34, 0.84), at(b, 0.12, 0.88), at(b, 0.16, 0.66)});
}
void canvasExport(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.07);
    p.drawRoundedRect(part(b, 0.06, 0.16, 0.88, 0.68), 0.08 * b.width(), 0.08 * b.width());
    fill(p, c);
    p.drawRect(part(b, 0.14, 0.24, 0.44, 0.52));
    p.drawEllipse(part(b, 0.66, 0.3, 0.16, 0.16));
    // Qt counts these angles in sixteenths of a degree, anticlockwise from three o'clock, so this
    // is the upper half of the ellipse. The rectangle reaches down to 0.9, but the shape stops at
    // its middle, 0.7, and stays inside the frame that ends at 0.84.
    p.drawChord(part(b, 0.6, 0.5, 0.28, 0.4), 0, 180 * 16);
}
void plusCircle(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    p.drawEllipse(part(b, 0.04, 0.04, 0.92, 0.92));
    // Clear mode erases what the pen covers, so the plus becomes a transparent hole in the disc
    // and the black is never seen. That needs a paint surface with an alpha channel. The mode is
    // still set on return, so later drawing with this painter erases too unless its state is
    // restored.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, b.width() * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(b, 0.5, 0.28), at(b, 0.5, 0.72));
    p.drawLine(at(b, 0.28, 0.5), at(b, 0.72, 0.5));
}
// The lens is centred on 0.38, 0.38, and both bars span 0.24 to 0.52 around that point. The handle
// starts at 0.6 because the rim crosses the diagonal at about 0.38 + 0.3 * 0.707 = 0.59.
void magnifier(QPainter& p, const QRectF& b, const QColor& c, bool plus) {
    stroke(p, b, c, 0.1);
    p.drawEllipse(part(b, 0.08, 0.08, 0.6, 0.6));
    p.drawLine(at(b, 0.6, 0.6), at(b, 0.9, 0.9));
    p.drawLine(at(b, 0.24, 0.38), at(b, 0.52, 0.38));
    if (plus)
        p.drawLine(at(b, 0.38, 0.24), at(b, 0.38, 0.52));
}
void minusMagnifier(QPainter& p, const QRectF& b, const QColor& c) {
    magnifier(p, b, c, false);
}
void plusMagnifier(QPainter& p, const QRectF& b, const QColor& c) {
    magnifier(p, b, c, true);
}
void speakerWaves(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawPolygon(QPolygonF{at(b, 0.08, 0.38), at(b, 0.26, 0.38), at(b, 0.46, 0.18), at(b, 0.46, 0.82),
                            at(b, 0.26, 0.62), at(b, 0.08, 0.62)});
    // Starts 60 degrees below three o'clock and sweeps 120 degrees anticlockwise, so the wave
    // bulges away from the speaker. Both arcs are centred on y 0.5, like the speaker itself.
    p.drawArc(part(b, 0.4, 0.32, 0.24, 0.36), -60 * 16, 120 * 16);
    p.drawArc(part(b, 0.38, 0.16, 0.5, 0.68), -60 * 16, 120 * 16);
}
void docOnDoc(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawRoundedRect(part(b, 0.32, 0.08, 0.52, 0.64), 0.06 * b.width(), 0.06 * b.width());
    // The rear sheet is an open line, not a covered rectangle, so nothing has to be erased where
    // the sheets overlap. Its ends stop at x 0.24 and y 0.82, short of the front sheet's edges at
    // 0.32 and 0.72.
    p.drawPolyline(
        QPolygonF{at(b, 0.24, 0.26), at(b, 0.16, 0.26), at(b, 0.16, 0.92), at(b, 0.66, 0.92), at(b, 0.66, 0.82)});
}
void docOnClipboard(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawRoundedRect(part(b, 0.16, 0.14, 0.68, 0.8), 0.06 * b.width(), 0.06 * b.width());
    fill(p, c);
    p.drawRoundedRect(part(b, 0.34, 0.06, 0.32, 0.16), 0.04 * b.width(), 0.04 * b.width());
    // The filled clip replaced the stroke settings, so they are set again before the text lines,
    // slightly thinner than the board's outline.
    stroke(p, b, c, 0.07);
    p.drawLine(at(b, 0.32, 0.44), at(b, 0.68, 0.44));
    p.drawLine(at(b, 0.32, 0.62), at(b, 0.68, 0.62));
    p.drawLine(at(b, 0.32, 0.8), at(b, 0.56, 0.8));
}
// The plus is centred on 0.62, 0.38, the middle of the front square (0.32 + 0.3, 0.08 + 0.3).
// Moving the square means moving both bars.
void plusSquareOnSquare(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawRoundedRect(part(b, 0.32, 0.08, 0.6, 0.6), 0.08 * b.width(), 0.08 * b.width());
    p.drawPolyline(
        QPolygonF{at(b, 0.22, 0.3), at(b, 0.08, 0.3), at(b, 0.08, 0.92), at(b, 0.7, 0.92), at(b, 0.7, 0.78)});
    p.drawLine(at(b, 0.62, 0.24), at(b, 0.62, 0.52));
    p.drawLine(at(b, 0.48, 0.38), at(b, 0.76, 0.38));
}
void arrowsSwap(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawLine(at(b, 0.12, 0.32), at(b, 0.86, 0.32));
    p.drawPolyline(QPolygonF{at(b, 0.7, 0.16), at(b, 0.86, 0.32), at(b, 0.7, 0.48)});
    p.drawLine(at(b, 0.88, 0.7), at(b, 0.14, 0.7));
    p.drawPolyline(QPolygonF{at(b, 0.3, 0.54), at(b, 0.14, 0.7), at(b, 0.3, 0.86)});
}
void linkCircle(QPainter& p, const QRectF& b, const QColor& c) {
    fill(p, c);
    p.drawEllipse(part(b, 0.04, 0.04, 0.92, 0.92));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, b.width() * 0.08));
    // Without this, a brush left from the disc would erase the links as solid shapes instead of
    // outlines.
    p.setBrush(Qt::NoBrush);
    p.save();
    // The origin moves to the box centre so that the rotation turns the links about it. restore()
    // undoes this transform, but not the clear mode, which was set before save().
    p.translate(b.center());
    p.rotate(-45);
    const QRectF link(-0.3 * b.width(), -0.1 * b.height(), 0.34 * b.width(), 0.2 * b.height());
    p.drawRoundedRect(link, 0.1 * b.height(), 0.1 * b.height());
    // The first link spans -0.3 to 0.04 of the width and this one -0.04 to 0.3, so they overlap by
    // 0.08 around the centre. The corner radius is half the link's height, which makes the ends
    // round.
    p.drawRoundedRect(link.translated(0.26 * b.width(), 0), 0.1 * b.height(), 0.1 * b.height());
    p.restore();
}
void wandAndStars(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.1);
    p.drawLine(at(b, 0.14, 0.9), at(b, 0.62, 0.42));
    fill(p, c);
    // Each entry is a star's centre and radius. The first spells out std::tuple because the plain
    // braces after it take their type from it. Four tips at distance r alternate with inner
    // corners at r / 3, so the first star reaches from 0.64 to 0.84 in x.
    for (const auto& [x, y, r] : {std::tuple{0.74, 0.22, 0.1}, {0.4, 0.16, 0.06}, {0.86, 0.56, 0.06}}) {
        p.drawPolygon(QPolygonF{at(b, x, y - r), at(b, x + r / 3, y - r / 3), at(b, x + r, y),
                                at(b, x + r / 3, y + r / 3), at(b, x, y + r), at(b, x - r / 3, y + r / 3),
                                at(b, x - r, y), at(b, x - r / 3, y - r / 3)});
    }
}
// The geometry is the backward arrow; the forward one is the same drawing mirrored. save() and
// restore() keep the mirroring from reaching the caller.
void uturn(QPainter& p, const QRectF& b, const QColor& c, bool backward) {
    p.save();
    if (!backward) {
        // Together with the scale this maps x to left + right - x, which puts the box back onto
        // itself: in a box from 10 to 30, x 14 lands on 26.
        p.translate(b.left() + b.right(), 0);
        p.scale(-1, 1);
    }
    stroke(p, b, c, 0.09);
    QPainterPath path;
    path.moveTo(at(b, 0.2, 0.36));
    path.lineTo(at(b, 0.62, 0.36));
    // Unlike drawArc, arcTo takes whole degrees. It starts at the top of the ellipse and turns
    // clockwise to the bottom, at y 0.8, where the next line carries on.
    path.arcTo(part(b, 0.42, 0.36, 0.44, 0.44), 90, -180);
    path.lineTo(at(b, 0.36, 0.8));
    p.drawPath(path);
    p.drawPolyline(QPolygonF{at(b, 0.36, 0.2), at(b, 0.2, 0.36), at(b, 0.36, 0.52)});
    p.restore();
}
void uturnBackward(QPainter& p, const QRectF& b, const QColor& c) {
    uturn(p, b, c, true);
}
void uturnForward(QPainter& p, const QRectF& b, const QColor& c) {
    uturn(p, b, c, false);
}
void warningOutline(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawPolygon(QPolygonF{at(b, 0.5, 0.08), at(b, 0.94, 0.88), at(b, 0.06, 0.88)});
    p.drawLine(at(b, 0.5, 0.36), at(b, 0.5, 0.6));
    fill(p, c);
    // Both radii come from the width, so the dot stays round in any box. It covers y 0.69 to 0.79,
    // between the stem's end and the triangle's base.
    p.drawEllipse(at(b, 0.5, 0.74), 0.05 * b.width(), 0.05 * b.width());
}
void videoOutline(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawRoundedRect(part(b, 0.06, 0.26, 0.6, 0.48), 0.08 * b.width(), 0.08 * b.width());
    p.drawPolygon(QPolygonF{at(b, 0.72, 0.5), at(b, 0.94, 0.32), at(b, 0.94, 0.68)});
}
void rectangleOnRectangle(QPainter& p, const QRectF& b, const QColor& c) {
    stroke(p, b, c, 0.08);
    p.drawRoundedRect(part(b, 0.28, 0.14, 0.64, 0.5), 0.06 * b.width(), 0.06 * b.width());
    // Left open like the rear sheet in docOnDoc: its ends stop short of the front rectangle, whose
    // left edge is at 0.28 and bottom at 0.64.
    p.drawPolyline(
        QPolygonF{at(b, 0.2, 0.3), at(b, 0.08, 0.3), at(b, 0.08, 0.86), at(b, 0.74, 0.86), at(b, 0.74, 0.74)});
}

struct Entry {
    std::string_view name;
    SymbolDrawer draw;
};
// A new symbol needs a drawing function and a row here. Functions with an extra flag, such as
// sidebar, magnifier and uturn, need a wrapper to fit the drawer signature.
constexpr Entry kEntries[] = {
    {"play.fill", playFill},
    {"backward.end.fill", backwardEnd},
    {"forward.end.fill", forwardEnd},
    {"backward.frame.fill", backwardFrame},
    {"forward.frame.fill", forwardFrame},
    {"chevron.left", chevronLeft},
    {"sidebar.leading", sidebarLeading},
    {"sidebar.left", sidebarLeft},
    {"keyboard", keyboard},
    {"pencil", pencil},
    {"rectangle.inset.filled.and.person.filled", canvasExport},
    {"plus.circle.fill", plusCircle},
    {"minus.magnifyingglass", minusMagnifier},
    {"plus.magnifyingglass", plusMagnifier},
    {"speaker.wave.2", speakerWaves},
    {"doc.on.doc", docOnDoc},
    {"doc.on.clipboard", docOnClipboard},
    {"plus.square.on.square", plusSquareOnSquare},
    {"arrow.triangle.swap", arrowsSwap},
    {"link.circle.fill", linkCircle},
    {"wand.and.stars", wandAndStars},
    {"arrow.uturn.backward", uturnBackward},
    {"arrow.uturn.forward", uturnForward},
    {"exclamationmark.triangle", warningOutline},
    {"video", videoOutline},
    {"rectangle.on.rectangle", rectangleOnRectangle},
};

}  // namespace

// Compares names exactly, in table order, so the first of two equal names would win. An unknown
// name gives nullptr, which the caller must check before drawing.
SymbolDrawer editorSymbolDrawer(std::string_view name) {
    for (const Entry& entry : kEntries) {
        if (entry.name == name)
            return entry.draw;
    }
    return nullptr;
}

}  // namespace glimra::ui::detail
