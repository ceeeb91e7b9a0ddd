#include "Glimra/editor_window/preview_painter.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include "Glimra/editor_window/pip_settings_sheet.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/color.h"
#include "platform/composition/layer_drawing.h"
#include "platform/ui/frame_view.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::editor_window {
namespace {

using Style = model::VideoBackground::BackgroundStyle;

QColor hex(const std::string& text, double opacity = 1) {
    QColor color = inspectors::toQColor(model::colorFromHex(text));
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(std::isfinite(opacity) ? opacity : 0, 0.0, 1.0)));
    return color;
}

QRectF toQRect(const model::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

QColor mix(const QColor& a, const QColor& b, double t) {
    const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// The sweep of the animated gradient: at 0 the colours run from the top-leading to the
// bottom-trailing corner, at 1 reversed from the bottom-trailing corner; between, the ends and the
// colours move across.
void paintAnimatedGradient(QPainter& painter, const QRectF& rect, const std::vector<std::string>& colors,
                           double phase) {
    if (colors.empty()) {
        painter.fillRect(rect, Qt::black);
        return;
    }
    const double p = std::clamp(phase, 0.0, 1.0);
    const QPointF start = rect.topLeft() + (rect.bottomRight() - rect.topLeft()) * p;
    const QPointF end = rect.bottomRight() + (rect.topLeft() - rect.bottomRight()) * p;
    if (colors.size() == 1) {
        painter.fillRect(rect, hex(colors.front()));
        return;
    }
    if (start == end) {
        painter.fillRect(rect, mix(hex(colors.front()), hex(colors.back()), 0.5));
        return;
    }
    QLinearGradient gradient(start, end);
    const size_t n = colors.size();
    for (size_t i = 0; i < n; ++i)
        gradient.setColorAt(static_cast<double>(i) / (n - 1), mix(hex(colors[i]), hex(colors[n - 1 - i]), p));
    painter.fillRect(rect, gradient);
}

void paintStyleFill(QPainter& painter, const QRectF& rect, const model::VideoBackground& background,
                    const QImage& wallpaper, double phase) {
    switch (background.style) {
        case Style::none:
            painter.fillRect(rect, Qt::black);
            break;
        case Style::solid:
            painter.fillRect(rect, hex(background.primaryColor));
            break;
        case Style::gradient:
        case Style::meshGradient: {
            QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
            gradient.setColorAt(0, hex(background.primaryColor));
            gradient.setColorAt(1, hex(background.secondaryColor));
            painter.fillRect(rect, gradient);
            break;
        }
        case Style::wallpaper:
            if (wallpaper.isNull()) {
                painter.fillRect(rect, hex(background.primaryColor));
            } else {
                painter.save();
                painter.setClipRect(rect, Qt::IntersectClip);
                const QSizeF scaled = QSizeF(wallpaper.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
                painter.drawImage(QRectF(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled),
                                  wallpaper);
                painter.restore();
            }
            break;
        case Style::animatedGradient:
            paintAnimatedGradient(painter, rect, background.animatedGradientColors, phase);
            break;
        case Style::frostedGlass:
            painter.fillRect(rect, Qt::black);
            painter.fillRect(rect, hex(background.frostedTintColor, background.frostedTintOpacity));
            // The ultra-thin material over a flat fill: a faint light veil.
            painter.fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.06f));
            break;
    }
}

void paintParticles(QPainter& painter, const QRectF& rect, const model::VideoBackground& background) {
    const QColor tint = hex(background.particleTintColor);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Particle& particle :
         particles(background.particleStyle, finiteOr(background.particleOpacity, 0), rect.width(), rect.height())) {
        QColor color = tint;
        color.setAlphaF(static_cast<float>(std::clamp(particle.opacity, 0.0, 1.0)));
        painter.setBrush(color);
        const double d = particle.diameter;
        painter.drawEllipse(
            QRectF(rect.left() + particle.centre.x - d / 2, rect.top() + particle.centre.y - d / 2, d, d));
    }
    painter.restore();
}

// A soft shadow under a rounded rectangle, as a few widening translucent rings.
void paintSoftShadow(QPainter& painter, const QRectF& rect, double radius, double opacity, double blur,
                     double offsetY) {
    const int rings = 4;
    const double spread = std::clamp(finiteOr(blur, 0), 0.0, 60.0) / 2;
    const double alpha = std::clamp(finiteOr(opacity, 0), 0.0, 1.0) / rings;
    if (alpha <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)));
    for (int i = 1; i <= rings; ++i) {
        const double grow = spread * i / rings;
        painter.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow).translated(0, offsetY), radius + grow,
                                radius + grow);
    }
    painter.restore();
}

void paintSpinner(QPainter& painter, const QPointF& centre, double angle) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = 8;  // a spinner scaled to 0.8
    for (int i = 0; i < 8; ++i) {
        const double a = (angle + i * 45) * M_PI / 180;
        painter.setPen(
            QPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(0.25 + 0.75 * i / 7)), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(std::cos(a), std::sin(a)) * radius * 0.55,
                         centre + QPointF(std::cos(a), std::sin(a)) * radius);
    }
    painter.restore();
}

}  // namespace

void paintCanvasBackground(QPainter& painter, const QRectF& rect, const model::VideoBackground& background,
                           const QImage& wallpaper, double gradientPhase) {
    paintStyleFill(painter, rect, background, wallpaper, gradientPhase);
    if (background.particleOverlayEnabled)
        paintParticles(painter, rect, background);
}

void paintPlaceholderTile(QPainter& painter, const PlaceholderTile& tile, const QPointF& origin) {
    const QRectF rect = toQRect(tile.rect).translated(origin);
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.2f));
    const QFont labelFont = inspectors::rackFont(11, QFont::Normal);
    const QFont nameFont = inspectors::rackFont(8, QFont::Medium);
    const bool named = tile.filename && !tile.filename->empty();
    const double icon = 22, spacing = 4;
    const double labelHeight = QFontMetricsF(labelFont).height(), nameHeight = QFontMetricsF(nameFont).height();
    double y = rect.center().y() - (icon + spacing + labelHeight + (named ? spacing + nameHeight : 0)) / 2;
    painter.drawPixmap(QPointF(rect.center().x() - icon / 2, y),
                       ui::symbolPixmap(tile.icon, inspectors::whiteAt(0.42), static_cast<int>(icon)));
    y += icon + spacing;
    painter.setFont(labelFont);
    painter.setPen(inspectors::whiteAt(0.5));
    painter.drawText(QRectF(rect.left(), y, rect.width(), labelHeight), Qt::AlignCenter,
                     QString::fromStdString(tile.label));
    if (named) {
        y += labelHeight + spacing;
        painter.setFont(nameFont);
        painter.setPen(inspectors::whiteAt(0.35));
        const QRectF line(rect.left() + 8, y, std::max(rect.width() - 16, 0.0), nameHeight);
        painter.drawText(
            line, Qt::AlignCenter,
            QFontMetricsF(nameFont).elidedText(QString::fromStdString(*tile.filename), Qt::ElideMiddle, line.width()));
    }
    painter.restore();
}

const QImage& PreviewPainter::backgroundLayers(const PreviewScene& scene) {
    const qint64 wallpaper = scene.wallpaper.cacheKey();
    if (!background_.isNull() && backgroundArea_ == scene.area && backgroundCanvas_ == scene.canvas &&
        backgroundStyle_ == scene.background && backgroundWallpaper_ == wallpaper &&
        backgroundPhase_ == scene.gradientPhase)
        return background_;
    const QSize size(std::max(1, static_cast<int>(std::ceil(scene.area.width()))),
                     std::max(1, static_cast<int>(std::ceil(scene.area.height()))));
    background_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&background_);
    const QRectF area(QPointF(0, 0), scene.area);
    if (!scene.canvas.contains(area))
        paintCanvasBackground(painter, area, scene.background, scene.wallpaper, scene.gradientPhase);
    paintCanvasBackground(painter, scene.canvas, scene.background, scene.wallpaper, scene.gradientPhase);
    backgroundArea_ = scene.area;
    backgroundCanvas_ = scene.canvas;
    backgroundStyle_ = scene.background;
    backgroundWallpaper_ = wallpaper;
    backgroundPhase_ = scene.gradientPhase;
    ++backgroundBuilds_;
    return background_;
}

void PreviewPainter::paint(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame) {
    painter.save();
    painter.drawImage(QPointF(0, 0), backgroundLayers(scene));
    painter.setRenderHint(QPainter::Antialiasing);
    paintContent(painter, scene, frame);
    if (scene.rebuilding) {
        painter.fillRect(scene.canvas, QColor::fromRgbF(0, 0, 0, 0.3f));
        paintSpinner(painter, scene.canvas.center(), scene.spinnerAngle);
    }
    // The rounded corners of the whole stack: what lies around shows there.
    const QRectF area(QPointF(0, 0), scene.area);
    QPainterPath corners;
    corners.addRect(area);
    QPainterPath rounded;
    rounded.addRoundedRect(area, 8, 8);
    painter.fillPath(corners.subtracted(rounded), scene.surround);
    painter.restore();
}

void PreviewPainter::paintPicture(QPainter& painter, const graphics::Frame& frame, const QRectF& content) {
    const QTransform& transform = painter.worldTransform();
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 0;
    if (!frame || content.isEmpty() || transform.type() > QTransform::TxTranslate || !(ratio > 0)) {
        scaled_ = {};
        ui::FrameView::paintFrame(painter, frame, content, ui::FrameView::Gravity::aspectFill);
        return;
    }
    const bool same = scaled_.scaled && scaled_.source.pixels() == frame.pixels() && scaled_.content == content &&
                      scaled_.pixelRatio == ratio;
    if (!same) {
        // The picture is scaled on this thread into a kept image covering the whole device pixels
        // the rectangle touches, its edges antialiased where the rectangle cuts a pixel; the copy
        // then lands on the device's pixel grid.
        const QPoint origin(static_cast<int>(std::floor(content.left())), static_cast<int>(std::floor(content.top())));
        const QSize size(static_cast<int>(std::ceil(content.right())) - origin.x(),
                         static_cast<int>(std::ceil(content.bottom())) - origin.y());
        const QSize pixels = (QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1));
        if (scaled_.pixels.width() != pixels.width() || scaled_.pixels.height() != pixels.height() ||
            !scaled_.pixels.isUnique())
            scaled_.pixels = graphics::Frame::allocate(pixels.width(), pixels.height());
        const QRectF target((content.left() - origin.x()) * ratio, (content.top() - origin.y()) * ratio,
                            content.width() * ratio, content.height() * ratio);
        // Aspect fill: the source's middle part of the target's shape fills the target.
        const double scale = std::max(target.width() / frame.width(), target.height() / frame.height());
        const media::AffineTransform sourceToTarget{
            scale, 0, 0, scale, target.center().x() - frame.width() * scale / 2,
            target.center().y() - frame.height() * scale / 2};
        const composition::ClippedLayer layer(frame, sourceToTarget, 1.0f,
                                              {target.x(), target.y(), target.width(), target.height(), 0},
                                              pixels.width(), pixels.height());
        scaled_.pixels.fill(0);
        layer.drawRows(scaled_.pixels, 0, pixels.height());
        scaled_.source = frame;
        scaled_.content = content;
        scaled_.pixelRatio = ratio;
        scaled_.origin = origin;
        scaled_.scaled = true;
        ++pictureScales_;
    }
    QImage image = ui::FrameView::wrap(scaled_.pixels);
    image.setDevicePixelRatio(ratio);
    painter.drawImage(scaled_.origin, image);
}

const QPainterPath& PreviewPainter::panelMask(const PreviewScene& scene) {
    if (hasMask_ && maskContent_ == scene.content && maskPanels_ == scene.panels)
        return mask_;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const model::PanelLayout::Panel& panel : scene.panels) {
        const double radius = std::max(finiteOr(panel.cornerRadius, 0), 0.0);
        path.addRoundedRect(toQRect(panel.rect).translated(scene.content.topLeft()), radius, radius);
    }
    mask_ = path;
    maskPanels_ = scene.panels;
    maskContent_ = scene.content;
    hasMask_ = true;
    ++maskBuilds_;
    return mask_;
}

void PreviewPainter::paintContent(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame) {
    const QRectF& content = scene.content;
    // One scaled draw of the picture under a clip: the raster engine's fast smooth-scaling path.
    const auto picture = [&](const auto& clip) {
        painter.save();
        clip();
        paintPicture(painter, frame, content);
        painter.restore();
    };
    switch (scene.kind) {
        case PreviewContent::panelPlayer:
            picture([&] { painter.setClipPath(panelMask(scene), Qt::IntersectClip); });
            break;
        case PreviewContent::sideBySidePlaceholders:
        case PreviewContent::stackedPlaceholders:
            for (const PlaceholderTile& tile : scene.tiles)
                paintPlaceholderTile(painter, tile, content.topLeft());
            break;
        case PreviewContent::player:
        case PreviewContent::noPreviewPlaceholder: {
            const double radius = std::max(finiteOr(scene.shape.cornerRadius, 0), 0.0);
            if (scene.shape.shadow)
                paintSoftShadow(painter, content, radius, scene.shape.shadowOpacity, scene.shape.shadowRadius,
                                scene.shape.shadowOffsetY);
            QPainterPath rounded;
            rounded.addRoundedRect(content, radius, radius);
            painter.fillPath(rounded, Qt::black);
            if (scene.kind == PreviewContent::player) {
                picture([&] {
                    if (radius > 0)
                        painter.setClipPath(rounded, Qt::IntersectClip);
                    else
                        painter.setClipRect(content, Qt::IntersectClip);
                });
            }
            break;
        }
    }
    if (scene.kind != PreviewContent::player && scene.kind != PreviewContent::noPreviewPlaceholder)
        paintBezels(painter, scene);
    if (scene.pip)
        paintPiPOverlay(painter, *scene.pip, content);
}

void PreviewPainter::paintBezels(QPainter& painter, const PreviewScene& scene) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const model::PanelLayout::Panel& panel : scene.panels) {
        if (!panel.isDeviceFrame)
            continue;
        const double width = std::max(finiteOr(panel.bezelWidth, 0), 0.0);
        const QRectF rect = toQRect(panel.rect).translated(scene.content.topLeft());
        const QRectF frameRect(rect.center().x() - (rect.width() + width) / 2,
                               rect.center().y() - (rect.height() + width) / 2, rect.width() + width,
                               rect.height() + width);
        const double radius = std::max(finiteOr(panel.bezelCornerRadius, 0), 0.0);
        // The bezel's shadow: a band just outside it, lowered 3 and faint, filled rather than
        // stroked (a translucent thick stroke costs many times more).
        QPainterPath outer;
        outer.addRoundedRect(
            frameRect.adjusted(-width / 2 - 2, -width / 2 - 2, width / 2 + 2, width / 2 + 2).translated(0, 3),
            radius + width / 2 + 2, radius + width / 2 + 2);
        QPainterPath inner;
        inner.addRoundedRect(frameRect, radius, radius);
        painter.fillPath(outer.subtracted(inner), QColor::fromRgbF(0, 0, 0, 0.25f));
        QPen bezel(QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        bezel.setMiterLimit(10);
        painter.setPen(bezel);
        painter.drawRoundedRect(frameRect, radius, radius);
    }
    painter.restore();
}

}  // namespace glimra::editor_window
