#include "Glimra/timeline_view/tiled_lane.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

// Tiles this far beyond the visible part stay, so that a short scroll back finds them.
constexpr int kKeptMargin = 2 * TiledLane::kTileWidth;
// A tile is drawn this much wider either side than it is shown: the rasteriser shades a shape that
// crosses the edge of the picture a little differently for a few pixels inside it, which would
// show as a seam where a block or a marker crosses from one tile into the next.
constexpr int kGutter = 8;
// How long the tiles may wait for a thread of the pool before they are drawn here.
constexpr int kPoolWaitMs = 20;
// The baseline of a labelled lane's name.
constexpr double kNameBaseline = 11;

int tileIndex(int x) {
    return x >= 0 ? x / TiledLane::kTileWidth : -((-x + TiledLane::kTileWidth - 1) / TiledLane::kTileWidth);
}

}  // namespace

TiledLane::TiledLane(QWidget* parent) : QWidget(parent) {
    // Every pixel comes from a tile, which holds the background too.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TiledLane::prepareContent(const QRect&) {}

void TiledLane::paintFixed(QPainter&, const QRect&) {}

void TiledLane::invalidate() {
    tiles_.clear();
    update();
}

void TiledLane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tiles_.clear();
}

std::vector<QImage> TiledLane::renderTiles(int first, int count, qreal devicePixelRatio, const QPen& pen,
                                           const QFont& font) {
    // One picture for the run of tiles, so that each curve and block is drawn once, then cut up.
    const int left = first * kTileWidth - kGutter;
    const int width = count * kTileWidth + 2 * kGutter;
    QImage run(static_cast<int>(std::ceil(width * devicePixelRatio)),
               static_cast<int>(std::ceil(height() * devicePixelRatio)), QImage::Format_RGB32);
    run.setDevicePixelRatio(devicePixelRatio);
    run.fill(hexColour(kTimelineBackground));
    {
        QPainter painter(&run);
        painter.translate(-left, 0);
        painter.setPen(pen);  // as a painter on the widget starts
        painter.setFont(font);
        const QRect area = QRect(left, 0, width, height()).intersected(rect());
        painter.setClipRect(area);
        paintContent(painter, area);
    }
    std::vector<QImage> tiles;
    const int step = static_cast<int>(std::lround(kTileWidth * devicePixelRatio));
    for (int i = 0; i < count; ++i) {
        QImage tile = run.copy(i * step, 0, static_cast<int>(std::ceil((kTileWidth + 2 * kGutter) * devicePixelRatio)),
                               run.height());
        tile.setDevicePixelRatio(devicePixelRatio);
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

void TiledLane::renderMissingTiles(int first, int last, qreal devicePixelRatio) {
    if (devicePixelRatio != tileRatio_) {
        tiles_.clear();
        tileRatio_ = devicePixelRatio;
    }
    // The runs of missing tiles, as (first, count).
    std::vector<std::pair<int, int>> missing;
    for (int index = first; index <= last; ++index) {
        if (tiles_.contains(index))
            continue;
        if (!missing.empty() && missing.back().first + missing.back().second == index &&
            missing.back().second < tilesDrawnAtOnce())
            ++missing.back().second;
        else
            missing.emplace_back(index, 1);
    }
    if (missing.empty())
        return;
    for (const auto& [index, count] : missing)
        prepareContent(QRect(index * kTileWidth, 0, count * kTileWidth, height()).intersected(rect()));
    // The tiles are drawn on a thread of the global pool while this thread waits: the raster
    // engine hands every large fill made elsewhere to that pool in pieces and waits for them, a
    // hand-off that costs far more than the fill itself, but not when it already runs on the pool.
    // A pool busy with other work for longer than a frame leaves them to be drawn here.
    const QPen pen(palette().color(foregroundRole()));
    const QFont font = this->font();
    std::vector<std::vector<QImage>> images(missing.size());
    const auto draw = [this, &images, &missing, devicePixelRatio, &pen, &font] {
        for (size_t i = 0; i < missing.size(); ++i)
            images[i] = renderTiles(missing[i].first, missing[i].second, devicePixelRatio, pen, font);
    };
    QSemaphore done;
    const std::unique_ptr<QRunnable> task(QRunnable::create([&done, &draw] {
        draw();
        done.release();
    }));
    task->setAutoDelete(false);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->start(task.get());
    if (!done.tryAcquire(1, kPoolWaitMs)) {
        if (pool->tryTake(task.get()))
            draw();  // never started
        else
            done.acquire();  // running: it finishes without this thread
    }
    for (size_t i = 0; i < missing.size(); ++i) {
        for (int k = 0; k < missing[i].second; ++k)
            tiles_.emplace(missing[i].first + k, std::move(images[i][static_cast<size_t>(k)]));
    }
}

void TiledLane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect().intersected(rect());
    if (exposed.isEmpty())
        return;
    const int first = tileIndex(exposed.left());
    const int last = tileIndex(exposed.right());
    renderMissingTiles(first, last, painter.device()->devicePixelRatioF());
    for (int index = first; index <= last; ++index) {
        const QImage& tile = tiles_.at(index);
        const qreal ratio = tile.devicePixelRatio();
        painter.drawImage(QRectF(index * kTileWidth, 0, kTileWidth, height()), tile,
                          QRectF(kGutter * ratio, 0, kTileWidth * ratio, height() * ratio));
    }
    paintFixed(painter, exposed);
    const QRect visible = visibleRegion().boundingRect();
    dropTilesAwayFrom(visible.isEmpty() ? exposed : visible.united(exposed));
}

void TiledLane::dropTilesAwayFrom(const QRect& visible) {
    const int first = tileIndex(visible.left() - kKeptMargin);
    const int last = tileIndex(visible.right() + kKeptMargin);
    std::erase_if(tiles_, [&](const auto& entry) { return entry.first < first || entry.first > last; });
}

LabelledTiledLane::LabelledTiledLane(QString name, QWidget* parent) : TiledLane(parent), name_(std::move(name)) {}

QPointF LabelledTiledLane::nameOrigin() const {
    return {visibleLeft(*this) + 4.0, kNameBaseline};
}

QRect LabelledTiledLane::nameArea() const {
    const QFontMetricsF metrics(timelineFont(8, QFont::Medium));
    const QPointF origin = nameOrigin();
    const QRectF box(origin.x(), origin.y() - metrics.ascent(), metrics.horizontalAdvance(name_), metrics.height());
    return box.adjusted(-3, -3, 3, 3).toAlignedRect();  // with room for the glyphs' overhang
}

void LabelledTiledLane::drawName(QPainter& painter, const QColor& colour) const {
    painter.setFont(timelineFont(8, QFont::Medium));
    painter.setPen(colour);
    painter.drawText(nameOrigin(), name_);
}

void LabelledTiledLane::paintContent(QPainter& painter, const QRect& area) {
    paintLayers(painter, area, false);
}

void LabelledTiledLane::paintFixed(QPainter& painter, const QRect& exposed) {
    const QRect behind = nameArea().intersected(exposed);
    if (behind.isEmpty())
        return;
    painter.save();
    painter.setClipRect(behind);
    painter.fillRect(behind, hexColour(kTimelineBackground));
    paintLayers(painter, behind, true);
    painter.restore();
}

}  // namespace glimra::timeline_view
