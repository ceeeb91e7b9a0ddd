#include "Glimra/timeline_view/lane_painting.h"

#include <algorithm>

#include <QPixmapCache>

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

QPixmap cachedSymbol(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio) {
    const QString key = QStringLiteral("timeline:%1:%2:%3:%4")
                            .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
                            .arg(colour.rgba())
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = ui::symbolPixmap(name, colour, size, devicePixelRatio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

int visibleLeft(const QWidget& lane) {
    const QRect visible = lane.visibleRegion().boundingRect();
    return visible.isEmpty() ? 0 : visible.left();
}

TimeRange exposedTimeRange(const QRect& exposed, double pps) {
    const double lower = std::max(0.0, exposed.left() / pps - 1.5);
    return {lower, std::max(lower, (exposed.right() + 1) / pps + 1.5)};
}

}  // namespace glimra::timeline_view
