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
// with rounded outer corners. The panel geometry (mask and bezels) is kept between paints while the
// layout and the content rectangle stay the same, the two background layers while the area, the
// canvas and the background do, the outer corners while the area does.
//
// On a painter that only translates by whole device pixels, the player's picture is composed on
// this thread into one opaque image of the area, over a kept copy of what lies beneath it: a new
// frame is scaled once into its panels' rounded rectangles, and a repaint of the same frame only
// copies that image and draws the thin vector parts over it.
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
    QRectF pipArea;           // where the picture the overlay is placed on lies
    model::Size pictureSize;  // the player's picture in its own pixels; the overlay is placed on it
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
    // How often a picture was drawn into the kept composition.
    int pictureScales() const { return pictureScales_; }

private:
    // A device-frame bezel: the faint band of its shadow and the stroked rounded frame.
    struct Bezel {
        QPainterPath shadow;
        QRectF frame;
        double radius = 0;
        double width = 0;
    };
    // The picture's place in the composition: the content rectangle's rounded shape, or each panel's.
    struct PictureClip {
        double x = 0, y = 0, width = 0, height = 0, radius = 0;

        bool operator==(const PictureClip&) const = default;
    };

    // The picture (or the placeholders), the bezels and the picture-in-picture outline.
    void paintContent(QPainter& painter, const PreviewScene& scene, const graphics::Frame& frame);
    // What lies over the picture: the bezels and the picture-in-picture outline.
    void paintOverlays(QPainter& painter, const PreviewScene& scene);
    void paintBezels(QPainter& painter, const PreviewScene& scene);
    // What lies beneath a single picture (or its placeholder) over the background: its shadow and
    // black rounded fill.
    static void paintPictureBed(QPainter& painter, const PreviewScene& scene);
    // The two background layers, drawn once into an image of the area's device pixels while the
    // area, the canvas, the background, its sweep and the pixel ratio stay the same.
    const QImage& backgroundLayers(const PreviewScene& scene, qreal ratio);
    // The panel mask and the bezels, rebuilt only when the panels or the content rectangle change.
    void updatePanelGeometry(const PreviewScene& scene);
    // Whether the painter lands the composed image on whole device pixels, and the content is a picture.
    static bool composable(const QPainter& painter, const PreviewScene& scene);
    // Brings the composed image up to date for this scene and frame.
    void compose(const PreviewScene& scene, const graphics::Frame& frame, qreal ratio);
    // The bezels and the picture-in-picture outline alone, in device pixels, kept while the panels,
    // the content, the outline and the pixel ratio stay the same.
    void updateOverlay(const PreviewScene& scene, qreal ratio, QSize size);
    // Where the picture shows, in device pixels: each panel's rounded rectangle, or the content's.
    static std::vector<PictureClip> pictureClips(const PreviewScene& scene, qreal ratio);

    struct Composition {
        graphics::Frame base;    // everything beneath the picture, opaque, in device pixels
        graphics::Frame pixels;  // the base with the picture drawn in
        // What the base shows.
        qint64 background = 0;
        PreviewContent kind = PreviewContent::noPreviewPlaceholder;
        QRectF content;
        ContentShape shape;
        // What the picture was drawn from.
        graphics::Frame source;  // held, so that its pixels cannot be handed out again while kept
        std::vector<PictureClip> clips;
        bool drawn = false;  // pixels hold the base with source drawn into clips and the overlay
    };
    struct Overlay {
        graphics::Frame pixels;  // premultiplied, transparent where nothing is drawn
        // The runs of columns [begin, end) of row y that hold anything.
        struct Run {
            int y = 0, begin = 0, end = 0;
        };
        std::vector<Run> runs;
        std::vector<model::PanelLayout::Panel> panels;
        QRectF content;
        std::optional<model::PiPConfig> pip;
        QRectF pipArea;
        model::Size pictureSize;
        qreal ratio = 0;
        int builds = 0;  // counts the overlays drawn, so that a composition knows its overlay
    };
    Overlay overlay_;
    int composedOverlay_ = -1;  // the overlay build composition_.pixels holds
    Composition composition_;
    int pictureScales_ = 0;
    std::vector<model::PanelLayout::Panel> maskPanels_;
    QRectF maskContent_;
    QPainterPath mask_;
    std::vector<Bezel> bezels_;
    bool hasMask_ = false;
    int maskBuilds_ = 0;
    QImage background_;
    QSizeF backgroundArea_;
    QRectF backgroundCanvas_;
    model::VideoBackground backgroundStyle_;
    qint64 backgroundWallpaper_ = 0;
    double backgroundPhase_ = -1;
    qreal backgroundRatio_ = 0;
    int backgroundBuilds_ = 0;
    QSizeF cornersArea_;
    QPainterPath corners_;  // the area less its rounded rectangle
};

}  // namespace glimra::editor_window
