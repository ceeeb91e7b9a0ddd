#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include "Glimra/editor_window/core/preview_geometry.h"
#include "Glimra/model/panel_layout.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/video_background.h"
#include "platform/graphics/frame.h"

// Draws the editor's preview in one pass: the canvas background behind the whole area and again on
// the canvas, the content (the player's picture, masked to the panels of a split layout, or the
// placeholders), device-frame bezels, the picture-in-picture outline and the rebuilding dim, all
// with rounded outer corners. The panel mask is kept between paints while the layout and the
// content rectangle stay the same, the two background layers while the area, the canvas and the
// background do.
//
// Thread: GUI (or any one thread that owns the painter).
namespace glimra::editor_window {

// What one paint shows; rectangles in the area's coordinates.
struct PreviewScene {
    QSizeF area;
    QRectF canvas;
    QRectF content;
    PreviewContent kind = PreviewContent::noPreviewPlaceholder;
    ContentShape shape;
    // The panels scaled to the content size (origin at the content's top-left corner).
    std::vector<model::PanelLayout::Panel> panels;
    std::vector<PlaceholderTile> tiles;
    std::optional<model::PiPConfig> pip;
    bool rebuilding = false;
    double spinnerAngle = 0;  // degrees
    model::VideoBackground background;
    QImage wallpaper;             // the wallpaper image, when the style has one
    double gradientPhase = 0;     // 0 ... 1 of the animated gradient's sweep
    QColor surround = Qt::black;  // what lies around the area's rounded corners
};

// The canvas background (style fill, then the particles) filling `rect`.
void paintCanvasBackground(QPainter& painter, const QRectF& rect, const model::VideoBackground& background,
                           const QImage& wallpaper, double gradientPhase);

// A tile standing for a source: grey, the source's symbol, its name and the file name.
void paintPlaceholderTile(QPainter& painter, const PlaceholderTile& tile, const QPointF& origin);

class PreviewPainter {
public:
    void paint(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame);
    // How often the background layers were drawn afresh.
    int backgroundBuilds() const { return backgroundBuilds_; }
    // The panels' union as one antialiased path in area coordinates; rebuilt only when the panels
    // or the content rectangle change.
    const QPainterPath& panelMask(const PreviewScene& scene);
    int maskBuilds() const { return maskBuilds_; }
    // How often a picture was scaled into the kept copy.
    int pictureScales() const { return pictureScales_; }

private:
    // The picture (or the placeholders), the bezels and the picture-in-picture outline.
    void paintContent(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame);
    void paintBezels(QPainter& painter, const PreviewScene& scene);
    // The two background layers, drawn once into an image while the area, the canvas, the
    // background and its sweep stay the same.
    const QImage& backgroundLayers(const PreviewScene& scene);
    // Draws the picture filling the content rectangle. Under a translation the picture is scaled
    // once per frame, rectangle and pixel ratio into a kept copy on the device's pixel grid, and
    // repaints of the same frame (a spinner, an animated background, a paused picture) only copy it.
    void paintPicture(QPainter& painter, const graphics::Frame& frame, const QRectF& content);

    struct ScaledPicture {
        // Held, so that its pixels cannot be handed out again for another picture while kept.
        graphics::Frame source;
        QRectF content;
        qreal pixelRatio = 0;
        bool scaled = false;    // pixels hold the picture
        graphics::Frame pixels;  // covers the content rectangle's whole pixels; reused while the size holds
        QPoint origin;
    };
    ScaledPicture scaled_;
    int pictureScales_ = 0;
    std::vector<model::PanelLayout::Panel> maskPanels_;
    QRectF maskContent_;
    QPainterPath mask_;
    bool hasMask_ = false;
    int maskBuilds_ = 0;
    QImage background_;
    QSizeF backgroundArea_;
    QRectF backgroundCanvas_;
    model::VideoBackground backgroundStyle_;
    qint64 backgroundWallpaper_ = 0;
    double backgroundPhase_ = -1;
    int backgroundBuilds_ = 0;
};

}  // namespace glimra::editor_window
