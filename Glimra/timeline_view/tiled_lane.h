#pragma once

#include <map>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

// The base of the timeline's lanes: what a lane draws is kept in tiles 256 points wide, so that
// scrolling, the playhead's ticks and repaints of the overlays above copy pixels instead of
// drawing blocks, curves and text again. A lane draws a tile's content in paintContent, onto the
// timeline's background, and calls invalidate() when anything it draws there changes; what
// follows the visible edge (the lane's name) is drawn over the tiles in paintFixed on every
// paint. Only tiles near the visible part are kept.
//
// Thread: GUI. paintContent runs on a thread of Qt's global pool while the GUI thread waits for
// it: it reads the lane's state and draws with QImage-safe calls only (no QPixmap, no widget
// changes).
namespace glimra::timeline_view {

class TiledLane : public QWidget {
public:
    explicit TiledLane(QWidget* parent = nullptr);

    static constexpr int kTileWidth = 256;

    // Drops every tile and schedules a repaint: a lane calls it after a change of what
    // paintContent draws.
    void invalidate();
    // For tests and benchmarks: how many tiles are kept now.
    size_t cachedTileCount() const { return tiles_.size(); }

protected:
    // Draws the content of `area` (lane coordinates, inside the lane); the painter is clipped to it
    // and the area already holds the timeline's background. Runs on a pool thread (see above).
    virtual void paintContent(QPainter& painter, const QRect& area) = 0;
    // The most tiles drawn as one picture: a run of missing tiles is drawn at once, so that a block
    // across several is drawn once, unless the lane draws what costs more than its length to
    // rasterise in one go (a long curve).
    virtual int tilesDrawnAtOnce() const { return 16; }
    // Runs on the GUI thread before the content of `area` is drawn into new tiles: a lane starts
    // here what paintContent needs and may not start from a pool thread (loads, requests).
    virtual void prepareContent(const QRect& area);
    // Draws over the tiles what does not scroll with the content; `exposed` is the paint's area.
    virtual void paintFixed(QPainter& painter, const QRect& exposed);
    void paintEvent(QPaintEvent* event) final;
    void resizeEvent(QResizeEvent* event) override;

private:
    // `count` tiles from index `first`, each with its gutters.
    std::vector<QImage> renderTiles(int first, int count, qreal devicePixelRatio, const QPen& pen, const QFont& font);
    void renderMissingTiles(int first, int last, qreal devicePixelRatio);
    void dropTilesAwayFrom(const QRect& visible);

    std::map<int, QImage> tiles_;  // by tile index from the lane's left edge
    qreal tileRatio_ = 0;
};

// A tiled lane whose name lies under what it draws, at its visible left edge: the lane draws its
// content in layers, and on every paint the part behind the name is drawn again with the name.
class LabelledTiledLane : public TiledLane {
public:
    explicit LabelledTiledLane(QString name, QWidget* parent = nullptr);

protected:
    // The lane over `area`: its background, then the name (drawName) when `withName` is set, then
    // what lies over the name.
    virtual void paintLayers(QPainter& painter, const QRect& area, bool withName) const = 0;
    // The name in the lanes' small label font and `colour`, at its place.
    void drawName(QPainter& painter, const QColor& colour) const;
    void paintContent(QPainter& painter, const QRect& area) final;
    void paintFixed(QPainter& painter, const QRect& exposed) final;

private:
    QPointF nameOrigin() const;
    // The area the name's glyphs may cover.
    QRect nameArea() const;

    QString name_;
};

}  // namespace glimra::timeline_view
