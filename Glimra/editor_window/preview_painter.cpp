/*
 * Paints a preview scene: background, picture or placeholders, device bezels and the
 * picture-in-picture outline, then the rebuilding veil and the rounded corners. paint() picks one
 * of two routes. When a playing picture maps one to one onto device pixels, compose() assembles it
 * in memory from a cached base, the scaled frame and a cached overlay; otherwise paintContent()
 * draws through QPainter over the cached background. Both routes share the background, picture bed
 * and overlay painters, so a change to those shows in both. Cached layers remember the scene
 * values they were built from and are rebuilt when one of them differs.
 */
#include "Glimra/editor_window/preview_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // The opacity multiplies the colour's own alpha: 0.5 at an opacity of 0.5 gives 0.25. A
    // non-finite opacity counts as 0, since std::clamp would let NaN through.
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(std::isfinite(opacity) ? opacity : 0, 0.0, 1.0)));
    return color;
}

QRectF toQRect(const model::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

// Used before std::max and std::clamp, which return a NaN first argument unchanged.
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Blends all four channels separately; t = 0 gives a and t = 1 gives b.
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
    // The two ends trade places as the phase grows. On a 400 x 200 rectangle at 0, 0, phase 0.25
    // puts the start at (100, 50) and the end at (300, 150).
    const QPointF start = rect.topLeft() + (rect.bottomRight() - rect.topLeft()) * p;
    const QPointF end = rect.bottomRight() + (rect.topLeft() - rect.bottomRight()) * p;
    // One colour is a plain fill, and leaving here keeps n - 1 below from being 0.
    if (colors.size() == 1) {
        painter.fillRect(rect, hex(colors.front()));
        return;
    }
    // At phase 0.5 both ends meet in the centre and the gradient has no direction left, so a flat
    // mix of the outer colours stands in.
    if (start == end) {
        painter.fillRect(rect, mix(hex(colors.front()), hex(colors.back()), 0.5));
        return;
    }
    QLinearGradient gradient(start, end);
    const size_t n = colors.size();
    // Each stop blends with its mirror image in the list. With three colours at phase 0.25, the
    // first stop is 75% of the first colour and 25% of the last, while the middle one keeps its
    // colour.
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
            // At the background's angle, as the export draws it: 0° left to right, 90° top to
            // bottom, 135° from the top-right corner towards the bottom-left.
            const double a = background.gradientAngle * M_PI / 180.0;
            // Half a unit vector along the angle, in fractions of the rectangle around its centre.
            // At 0° the line runs from (0, 0.5) to (1, 0.5); at 135° c is about -0.354 and s about
            // 0.354, so it runs from (0.854, 0.146) to (0.146, 0.854). A non-finite angle acts as
            // 0°.
            const double c = std::isfinite(a) ? 0.5 * std::cos(a) : 0.5, s = std::isfinite(a) ? 0.5 * std::sin(a) : 0;
            QLinearGradient gradient(rect.left() + (0.5 - c) * rect.width(), rect.top() + (0.5 - s) * rect.height(),
                                     rect.left() + (0.5 + c) * rect.width(), rect.top() + (0.5 + s) * rect.height());
            gradient.setColorAt(0, hex(background.primaryColor));
            gradient.setColorAt(1, hex(background.secondaryColor));
            painter.fillRect(rect, gradient);
            break;
        }
        case Style::wallpaper:
            // Without an image the primary colour fills in, so the canvas is not left unpainted.
            if (wallpaper.isNull()) {
                painter.fillRect(rect, hex(background.primaryColor));
            } else {
                painter.save();
                painter.setClipRect(rect, Qt::IntersectClip);
                // Scaled to cover the rectangle with its proportions kept, then centred. A 400 x
                // 300 image in 800 x 450 becomes 800 x 600 and loses 75 at the top and at the
                // bottom; the clip above cuts that off.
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
            // Black goes first because the tint is usually translucent and would otherwise let
            // through whatever was on the canvas before.
            painter.fillRect(rect, Qt::black);
            painter.fillRect(rect, hex(background.frostedTintColor, background.frostedTintOpacity));
            // The ultra-thin material over a flat fill: a faint light veil.
            painter.fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.06f));
            break;
    }
}

// Particle positions are relative to the rectangle's top-left corner and name the centre of each
// dot, hence the shift by half the diameter.
void paintParticles(QPainter& painter, const QRectF& rect, const model::VideoBackground& background) {
    const QColor tint = hex(background.particleTintColor);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Particle& particle :
         particles(background.particleStyle, finiteOr(background.particleOpacity, 0), rect.width(), rect.height())) {
        QColor color = tint;
        // The particle's opacity replaces the alpha of the tint instead of multiplying it.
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
    // The rings reach half the blur outwards, at most 30. A blur of 20 gives a spread of 10 and
    // rings grown by 2.5, 5, 7.5 and 10.
    const double spread = std::clamp(finiteOr(blur, 0), 0.0, 60.0) / 2;
    // The rings overlap, so the shadow is darkest where all four lie and thins outwards. An
    // opacity of 0.4 gives 0.1 per ring, which adds up to about 0.34 under all of them.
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

// Eight spokes 45° apart, from 4.4 to 8 from the centre. Their opacity climbs from 0.25 to 1 in
// the direction of growing angle, so raising the angle turns the bright end clockwise on screen.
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

// An image over the frame's own pixels that a QPainter draws into.
QImage paintable(graphics::Frame& frame, qreal ratio) {
    // The image only wraps the frame's memory and does not own it, so the frame must outlive both
    // the image and any painter on it. The ratio lets callers draw in scene units.
    QImage image(frame.pixels(), frame.width(), frame.height(), frame.stride(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

// Keeps the frame when it has the size and no one else holds it; otherwise puts a new cleared one
// in its place. Returns whether it did.
bool ensureOwnFrame(graphics::Frame& frame, int width, int height) {
    // A frame that is also held elsewhere is replaced rather than drawn over, so its other holder
    // keeps the pixels it has.
    if (frame && frame.width() == width && frame.height() == height && frame.isUnique())
        return false;
    frame = graphics::Frame::allocate(width, height);
    return true;
}

}  // namespace

void paintCanvasBackground(QPainter& painter, const QRectF& rect, const model::VideoBackground& background,
                           const QImage& wallpaper, double gradientPhase) {
    paintStyleFill(painter, rect, background, wallpaper, gradientPhase);
    if (background.particleOverlayEnabled)
        paintParticles(painter, rect, background);
}

// The tile's rectangle is relative to the origin passed in. Icon, label and optional file name
// form one column, centred in the tile and clipped to it.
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
    // Starts half the column's height above the centre. With a label 13 high and a name 10 high
    // the column is 22 + 4 + 13 + 4 + 10 = 53, so it begins 26.5 above.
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
        // Leaves 8 free on either side, and never a negative width in a narrow tile. Cutting the
        // name in the middle keeps its beginning and its extension readable.
        const QRectF line(rect.left() + 8, y, std::max(rect.width() - 16, 0.0), nameHeight);
        painter.drawText(
            line, Qt::AlignCenter,
            QFontMetricsF(nameFont).elidedText(QString::fromStdString(*tile.filename), Qt::ElideMiddle, line.width()));
    }
    painter.restore();
}

// Returns the background at device resolution, rebuilt only when one of the compared values
// changes. The reference points at a member, so the next rebuild replaces what it shows.
const QImage& PreviewPainter::backgroundLayers(const PreviewScene& scene, qreal ratio) {
    // The cache key stands for the wallpaper's contents, which avoids comparing pixels.
    const qint64 wallpaper = scene.wallpaper.cacheKey();
    if (!background_.isNull() && backgroundArea_ == scene.area && backgroundCanvas_ == scene.canvas &&
        backgroundStyle_ == scene.background && backgroundWallpaper_ == wallpaper &&
        backgroundPhase_ == scene.gradientPhase && backgroundRatio_ == ratio)
        return background_;
    // Rounded up so a fractional edge is still covered: 333.3 at a ratio of 1.5 is 499.95 and
    // becomes 500. The minimum of 1 keeps the image valid for an empty area.
    const QSize size(std::max(1, static_cast<int>(std::ceil(scene.area.width() * ratio))),
                     std::max(1, static_cast<int>(std::ceil(scene.area.height() * ratio))));
    background_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    background_.setDevicePixelRatio(ratio);
    // Starts opaque, so a background colour with alpha below 1 blends with black and leaves no
    // see-through pixels.
    background_.fill(Qt::black);
    QPainter painter(&background_);
    const QRectF area(QPointF(0, 0), scene.area);
    // If the canvas leaves part of the area free, the background is first laid out over the whole
    // area and then again on the canvas, so gradients and wallpaper have their own fit on each.
    if (!scene.canvas.contains(area))
        paintCanvasBackground(painter, area, scene.background, scene.wallpaper, scene.gradientPhase);
    paintCanvasBackground(painter, scene.canvas, scene.background, scene.wallpaper, scene.gradientPhase);
    backgroundArea_ = scene.area;
    backgroundCanvas_ = scene.canvas;
    backgroundStyle_ = scene.background;
    backgroundWallpaper_ = wallpaper;
    backgroundPhase_ = scene.gradientPhase;
    backgroundRatio_ = ratio;
    ++backgroundBuilds_;
    return background_;
}

// Expects the painter's origin at the top-left corner of the scene's area. The veil, spinner and
// corners come after either route and in that order, since each lies over what was drawn before
// it.
void PreviewPainter::paint(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame) {
    painter.save();
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    if (composable(painter, scene)) {
        compose(scene, frame, ratio);
        // The image wraps the composed pixels without copying them. RGB32 ignores the alpha byte,
        // so the result is drawn as opaque.
        const graphics::Frame& pixels = composition_.pixels;
        QImage image(static_cast<const uchar*>(pixels.pixels()), pixels.width(), pixels.height(), pixels.stride(),
                     QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(0, 0), image);
        painter.setRenderHint(QPainter::Antialiasing);
    } else {
        painter.drawImage(QPointF(0, 0), backgroundLayers(scene, ratio));
        painter.setRenderHint(QPainter::Antialiasing);
        paintContent(painter, scene, frame);
    }
    // Kept out of the cached layers, so a turning spinner does not force any of them to be
    // rebuilt.
    if (scene.rebuilding) {
        painter.fillRect(scene.canvas, QColor::fromRgbF(0, 0, 0, 0.3f));
        paintSpinner(painter, scene.canvas.center(), scene.spinnerAngle);
    }
    // The rounded corners of the whole stack: what lies around shows there.
    if (corners_.isEmpty() || cornersArea_ != scene.area) {
        const QRectF area(QPointF(0, 0), scene.area);
        QPainterPath whole;
        whole.addRect(area);
        QPainterPath rounded;
        rounded.addRoundedRect(area, 8, 8);
        // The area minus its rounded rectangle leaves just the four corner pieces. The path
        // depends on nothing but the area, so it is kept until that changes.
        corners_ = whole.subtracted(rounded);
        cornersArea_ = scene.area;
    }
    painter.fillPath(corners_, scene.surround);
    painter.restore();
}

// Decides whether composed pixels can be put on the device unchanged. That needs a scene that
// plays a picture, an area of reasonable size, and a painter without rotation, shear or extra
// scaling.
bool PreviewPainter::composable(const QPainter& painter, const PreviewScene& scene) {
    if (scene.kind != PreviewContent::player && scene.kind != PreviewContent::panelPlayer &&
        scene.kind != PreviewContent::canvasPlayer)
        return false;
    const QPaintDevice* device = painter.device();
    // Written as "not greater than 0" so that a NaN size is refused too. The upper limit keeps the
    // buffers from growing without bound.
    if (device == nullptr || !(scene.area.width() > 0) || !(scene.area.height() > 0) ||
        scene.area.width() * scene.area.height() > 1e8)
        return false;
    const qreal ratio = device->devicePixelRatioF();
    const QTransform transform = painter.deviceTransform();
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    // The device transform already contains the pixel ratio, so on a device with ratio 2 both
    // scales must be 2. The offset must be whole as well: 15 passes, while 15.5 would make
    // QPainter blend neighbouring pixels.
    return ratio > 0 && transform.type() <= QTransform::TxScale && std::abs(transform.m11() - ratio) < 1e-9 &&
           std::abs(transform.m22() - ratio) < 1e-9 && whole(transform.dx()) && whole(transform.dy());
}

// The rounded rectangles that show the picture, in device pixels: one for each panel, or else the
// content itself. At a ratio of 2, with the content at (10, 20), a 100 x 50 panel at (5, 5) with
// radius 8 becomes (30, 50), 200 x 100, radius 16.
std::vector<PreviewPainter::PictureClip> PreviewPainter::pictureClips(const PreviewScene& scene, qreal ratio) {
    std::vector<PictureClip> clips;
    const auto add = [&](const QRectF& rect, double radius) {
        const PictureClip clip{rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio,
                               std::max(finiteOr(radius, 0), 0.0) * ratio};
        // Empty and non-finite rectangles are dropped here, so an empty list means there is no
        // picture to draw.
        if (std::isfinite(clip.x) && std::isfinite(clip.y) && clip.width > 0 && clip.height > 0)
            clips.push_back(clip);
    };
    if (scene.kind == PreviewContent::panelPlayer) {
        for (const model::PanelLayout::Panel& panel : scene.panels)
            add(toQRect(panel.rect).translated(scene.content.topLeft()), panel.cornerRadius);
    } else {
        add(scene.content, scene.shape.cornerRadius);
    }
    return clips;
}

// Assembles the picture in composition_ from bottom to top: base (background and picture bed),
// scaled frame in its clips, overlay. If nothing changed since the last call, it returns early and
// the earlier pixels stay in use.
void PreviewPainter::compose(const PreviewScene& scene, const graphics::Frame& frame, qreal ratio) {
    Composition& c = composition_;
    const QImage& background = backgroundLayers(scene, ratio);
    const int width = background.width(), height = background.height();
    // The background's cache key changes whenever that image is rebuilt, so it also covers canvas,
    // wallpaper and ratio.
    if (!c.base || c.base.width() != width || c.base.height() != height || c.background != background.cacheKey() ||
        c.kind != scene.kind || c.content != scene.content || c.shape != scene.shape) {
        ensureOwnFrame(c.base, width, height);
        QImage image = paintable(c.base, ratio);
        QPainter painter(&image);
        // Source mode overwrites colour and alpha alike. That is why a reused base needs no
        // clearing before the background goes in.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPictureBed(painter, scene);
        painter.end();
        c.background = background.cacheKey();
        c.kind = scene.kind;
        c.content = scene.content;
        c.shape = scene.shape;
        // The composed pixels still show the old base, so the next step has to copy the new one in
        // full.
        c.drawn = false;
    }
    // Must run before the comparison below, which looks at the overlay's build counter.
    updateOverlay(scene, ratio, QSize(width, height));
    std::vector<PictureClip> clips;
    // Without a frame or with empty content the clips stay empty, and just base and overlay are
    // composed.
    if (frame && !scene.content.isEmpty())
        clips = pictureClips(scene, ratio);
    const bool samePlaces = c.drawn && c.clips == clips && composedOverlay_ == overlay_.builds;
    if (samePlaces && c.source.pixels() == frame.pixels())
        return;
    // Aspect fill: the frame's middle part of the content's shape fills the content.
    const QRectF target(scene.content.x() * ratio, scene.content.y() * ratio, scene.content.width() * ratio,
                        scene.content.height() * ratio);
    std::vector<composition::ClippedLayer> layers;
    if (!clips.empty()) {
        // The larger factor fills the target in both directions. A 1920 x 1080 frame in an 800 x
        // 800 target is scaled by 0.741 to about 1422 x 800, and some 311 on each side falls
        // outside.
        const double scale = std::max(target.width() / frame.width(), target.height() / frame.height());
        const media::AffineTransform sourceToTarget{scale,
                                                    0,
                                                    0,
                                                    scale,
                                                    target.center().x() - frame.width() * scale / 2,
                                                    target.center().y() - frame.height() * scale / 2};
        // Every clip shares the same transform, so panels are windows onto one large picture and
        // do not each get a scaled copy.
        for (const PictureClip& clip : clips)
            layers.emplace_back(frame, sourceToTarget, 1.0f,
                                composition::LayerClip{clip.x, clip.y, clip.width, clip.height, clip.radius}, width,
                                height);
    }
    // The base goes back where the picture is drawn; all of it when the places changed.
    const auto restore = [&](int x0, int x1, int y0, int y1) {
        // Both ends are exclusive, and each pixel takes four bytes.
        for (int y = y0; y < y1; ++y)
            std::memcpy(c.pixels.row(y) + x0, c.base.row(y) + x0, static_cast<size_t>(x1 - x0) * 4);
    };
    // A newly allocated frame is blank and has none of the base in it, so the whole base must be
    // copied.
    if (ensureOwnFrame(c.pixels, width, height))
        c.drawn = false;
    if (!samePlaces || !c.drawn) {
        restore(0, width, 0, height);
    } else {
        for (const composition::ClippedLayer& layer : layers)
            restore(layer.firstColumn(), layer.endColumn(), layer.firstRow(), layer.endRow());
    }
    for (const composition::ClippedLayer& layer : layers)
        layer.drawRows(c.pixels, layer.firstRow(), layer.endRow());
    for (const Overlay::Run& run : overlay_.runs)
        composition::drawPixelsOver(c.pixels.row(run.y) + run.begin, overlay_.pixels.row(run.y) + run.begin,
                                    run.end - run.begin);
    composedOverlay_ = overlay_.builds;
    // Remembered for the comparison at the next call; without clips no source is kept.
    c.source = clips.empty() ? graphics::Frame() : frame;
    c.clips = std::move(clips);
    c.drawn = true;
    // Counts the compositions that really scaled a picture; early returns and empty scenes do not
    // count.
    if (!layers.empty())
        ++pictureScales_;
}

// Draws the bezels and the picture-in-picture outline into a transparent frame, then lists where
// it has pixels, so compose() can blend short runs instead of full rows.
void PreviewPainter::updateOverlay(const PreviewScene& scene, qreal ratio, QSize size) {
    Overlay& o = overlay_;
    if (o.pixels && o.pixels.width() == size.width() && o.pixels.height() == size.height() &&
        o.panels == scene.panels && o.content == scene.content && o.pip == scene.pip && o.pipArea == scene.pipArea &&
        o.pictureSize == scene.pictureSize && o.ratio == ratio)
        return;
    // A frame that is kept still has the previous overlay in it; a new one arrives cleared.
    if (!ensureOwnFrame(o.pixels, size.width(), size.height()))
        o.pixels.clear();
    QImage image = paintable(o.pixels, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintOverlays(painter, scene);
    // The painter must be finished before the rows are read below.
    painter.end();
    // Runs of drawn pixels; a gap shorter than this joins its neighbours.
    constexpr int kGap = 32;
    o.runs.clear();
    for (int y = 0; y < size.height(); ++y) {
        const uint32_t* row = o.pixels.row(y);
        for (int x = 0; x < size.width();) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            Overlay::Run run{y, x, x + 1};
            // The run stretches to the last drawn pixel until 32 blank ones follow. Pixels at 10
            // to 12 and at 40 form one run from 10 to 41, end excluded; one at 80 starts another.
            // The blank pixels inside a run are fully transparent and change nothing when blended.
            for (x = run.end; x < size.width() && x - run.end < kGap; ++x)
                if (row[x] != 0)
                    run.end = x + 1;
            o.runs.push_back(run);
        }
    }
    o.panels = scene.panels;
    o.content = scene.content;
    o.pip = scene.pip;
    o.pipArea = scene.pipArea;
    o.pictureSize = scene.pictureSize;
    o.ratio = ratio;
    // compose() compares this counter with the one it last used to notice a new overlay.
    ++o.builds;
}

// Builds the panels' clip path and the bezels together, as both depend on just the panels and the
// content rectangle.
void PreviewPainter::updatePanelGeometry(const PreviewScene& scene) {
    // The flag is needed because an empty panel list at an empty content rectangle would match the
    // initial values before anything was built.
    if (hasMask_ && maskContent_ == scene.content && maskPanels_ == scene.panels)
        return;
    QPainterPath path;
    // With the winding rule overlapping panels stay filled; the default odd-even rule would leave
    // a hole where two of them overlap.
    path.setFillRule(Qt::WindingFill);
    bezels_.clear();
    for (const model::PanelLayout::Panel& panel : scene.panels) {
        const QRectF rect = toQRect(panel.rect).translated(scene.content.topLeft());
        const double radius = std::max(finiteOr(panel.cornerRadius, 0), 0.0);
        path.addRoundedRect(rect, radius, radius);
        if (!panel.isDeviceFrame)
            continue;
        Bezel bezel;
        bezel.width = std::max(finiteOr(panel.bezelWidth, 0), 0.0);
        const double width = bezel.width;
        // The pen is centred on this frame, so growing the panel by half the bezel on each side
        // puts the stroke's inner edge on the panel's edge. A panel 100 wide with a bezel of 10
        // gets a frame 110 wide, and the stroke reaches out to 120.
        bezel.frame =
            QRectF(rect.center().x() - (rect.width() + width) / 2, rect.center().y() - (rect.height() + width) / 2,
                   rect.width() + width, rect.height() + width);
        bezel.radius = std::max(finiteOr(panel.bezelCornerRadius, 0), 0.0);
        // The bezel's shadow: a band just outside it, lowered 3 and faint, filled rather than
        // stroked (a translucent thick stroke costs many times more).
        QPainterPath outer;
        // Two more than the stroke's outer half. For a bezel of 10 the band ends 7 outside the
        // frame and the stroke 5, so 2 show at the sides; lowered by 3, 5 show below and none
        // above.
        const double grow = width / 2 + 2;
        outer.addRoundedRect(bezel.frame.adjusted(-grow, -grow, grow, grow).translated(0, 3), bezel.radius + grow,
                             bezel.radius + grow);
        QPainterPath inner;
        inner.addRoundedRect(bezel.frame, bezel.radius, bezel.radius);
        // Taking out the inside of the frame keeps the shadow off the picture.
        bezel.shadow = outer.subtracted(inner);
        bezels_.push_back(std::move(bezel));
    }
    mask_ = path;
    maskPanels_ = scene.panels;
    maskContent_ = scene.content;
    hasMask_ = true;
    ++maskBuilds_;
}

const QPainterPath& PreviewPainter::panelMask(const PreviewScene& scene) {
    updatePanelGeometry(scene);
    return mask_;
}

// The black rounded ground under the picture, with its optional shadow, for the two kinds that
// take their shape from the scene. The shadow goes first, so the ground covers its middle. The
// composed route draws this into the base, the direct route on every paint.
void PreviewPainter::paintPictureBed(QPainter& painter, const PreviewScene& scene) {
    if (scene.kind != PreviewContent::player && scene.kind != PreviewContent::noPreviewPlaceholder)
        return;
    const double radius = std::max(finiteOr(scene.shape.cornerRadius, 0), 0.0);
    if (scene.shape.shadow)
        paintSoftShadow(painter, scene.content, radius, scene.shape.shadowOpacity, scene.shape.shadowRadius,
                        scene.shape.shadowOffsetY);
    QPainterPath rounded;
    rounded.addRoundedRect(scene.content, radius, radius);
    painter.fillPath(rounded, Qt::black);
}

// The direct route. It draws bed, picture or tiles, and overlays in the same order as the composed
// one, with the clipping left to QPainter.
void PreviewPainter::paintContent(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame) {
    const QRectF& content = scene.content;
    // One scaled draw of the picture under a clip.
    const auto picture = [&](const auto& clip) {
        painter.save();
        // Set between save and restore, so the clip does not cut off the overlays drawn
        // afterwards.
        clip();
        ui::FrameView::paintFrame(painter, frame, content, ui::FrameView::Gravity::aspectFill);
        painter.restore();
    };
    paintPictureBed(painter, scene);
    switch (scene.kind) {
        case PreviewContent::panelPlayer:
            picture([&] { painter.setClipPath(panelMask(scene), Qt::IntersectClip); });
            break;
        case PreviewContent::sideBySidePlaceholders:
        case PreviewContent::stackedPlaceholders:
            for (const PlaceholderTile& tile : scene.tiles)
                paintPlaceholderTile(painter, tile, content.topLeft());
            break;
        case PreviewContent::canvasPlayer:
            picture([&] { painter.setClipRect(content, Qt::IntersectClip); });
            break;
        case PreviewContent::player:
            picture([&] {
                const double radius = std::max(finiteOr(scene.shape.cornerRadius, 0), 0.0);
                // Square corners need just a rectangular clip, which QPainter handles more cheaply
                // than a path.
                if (radius > 0) {
                    QPainterPath rounded;
                    rounded.addRoundedRect(content, radius, radius);
                    painter.setClipPath(rounded, Qt::IntersectClip);
                } else {
                    painter.setClipRect(content, Qt::IntersectClip);
                }
            });
            break;
        case PreviewContent::noPreviewPlaceholder:
            break;
    }
    paintOverlays(painter, scene);
}

// Bezels belong to the panel, canvas and tile kinds; the picture-in-picture outline goes over
// them. An empty pipArea places that outline on the content instead.
void PreviewPainter::paintOverlays(QPainter& painter, const PreviewScene& scene) {
    if (scene.kind != PreviewContent::player && scene.kind != PreviewContent::noPreviewPlaceholder)
        paintBezels(painter, scene);
    if (scene.pip)
        paintPiPOverlay(painter, *scene.pip, scene.pipArea.isEmpty() ? scene.content : scene.pipArea,
                        scene.pictureSize);
}

void PreviewPainter::paintBezels(QPainter& painter, const PreviewScene& scene) {
    updatePanelGeometry(scene);
    if (bezels_.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Bezel& bezel : bezels_) {
        // The shadow goes under the opaque stroke, which hides the part of the band it overlaps.
        painter.fillPath(bezel.shadow, QColor::fromRgbF(0, 0, 0, 0.25f));
        QPen pen(QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1), bezel.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawRoundedRect(bezel.frame, bezel.radius, bezel.radius);
    }
    painter.restore();
}

}  // namespace glimra::editor_window
