/*
 * Paints level bars beside a microphone symbol. A change of the monitor's level or peak, or of the
 * input flag, schedules a repaint, and paintEvent then reads the current values itself. sizeHint
 * gives the size of the drawn content, and both paintEvent and barRect centre that content in the
 * widget's actual size, which keeps bars and backdrop aligned.
 */
#include "Glimra/app/audio_level_meter.h"

#include <utility>

#include <QPainter>
#include <QPainterPath>

#include "Glimra/capture/audio_level_monitor.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 6;
constexpr int kSymbolWidth = 16;
constexpr int kSpacing = 2;
constexpr int kBarWidth = 4;
constexpr int kBarSpacing = 1;
constexpr int kBarHeight = 12;

QColor zoneColor(capture::LevelBarLook::Zone zone) {
    switch (zone) {
        case capture::LevelBarLook::Zone::green:
            return QColor(52, 199, 89);
        case capture::LevelBarLook::Zone::yellow:
            return QColor(255, 204, 0);
        case capture::LevelBarLook::Zone::orange:
            return QColor(255, 149, 0);
        case capture::LevelBarLook::Zone::red:
            return QColor(255, 59, 48);
    }
    return Qt::white;
}

}  // namespace

// A negative count is stored as 0, which leaves the symbol and backdrop without bars.
AudioLevelMeter::AudioLevelMeter(capture::AudioLevelMonitor& monitor, int barCount, QWidget* parent)
    : QWidget(parent), monitor_(monitor), barCount_(std::max(barCount, 0)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* level = new ui::PublishedSignal(monitor_.level(), this);
    auto* peak = new ui::PublishedSignal(monitor_.peakLevel(), this);
    // update() only schedules a paint, and Qt merges requests made before the next one, so a level
    // and a peak published together need not cost two repaints.
    connect(level, &ui::PublishedSignal::changed, this, qOverload<>(&QWidget::update));
    connect(peak, &ui::PublishedSignal::changed, this, qOverload<>(&QWidget::update));
}

void AudioLevelMeter::setHasInput(bool hasInput) {
    if (std::exchange(hasInput_, hasInput) != hasInput)
        update();
}

QSize AudioLevelMeter::sizeHint() const {
    // There is one gap fewer than bars. With 20 bars this is 20 * 4 + 19 * 1 = 99, so the content
    // is 16 + 16 + 2 + 99 = 133 wide and 12 + 12 = 24 high.
    const int bars = barCount_ * kBarWidth + std::max(barCount_ - 1, 0) * kBarSpacing;
    return QSize(2 * kPaddingX + kSymbolWidth + kSpacing + bars, 2 * kPaddingY + kBarHeight);
}

QRectF AudioLevelMeter::barRect(int index) const {
    const QSize content = sizeHint();
    const qreal left = (width() - content.width()) / 2.0 + kPaddingX + kSymbolWidth + kSpacing;
    const qreal top = (height() - kBarHeight) / 2.0;
    // In a widget 160 wide with 20 bars, left is 13.5 + 8 + 16 + 2 = 39.5, bar 1 starts at 44.5
    // and bar 19 ends at 138.5, which is 8 short of the backdrop's right edge.
    return QRectF(left + index * (kBarWidth + kBarSpacing), top, kBarWidth, kBarHeight);
}

void AudioLevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize content = sizeHint();
    const QRectF backdrop(QPointF((width() - content.width()) / 2.0, (height() - content.height()) / 2.0),
                          QSizeF(content));
    QPainterPath clip;
    clip.addRoundedRect(backdrop, 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(backdrop, QColor(0, 0, 0, 77));

    QColor symbolColor(Qt::white);
    symbolColor.setAlphaF(0.5);
    const int symbolSize = 12;
    const QPixmap symbol = ui::symbolPixmap("mic.fill", symbolColor, symbolSize, devicePixelRatioF());
    painter.drawPixmap(QPointF(backdrop.left() + kPaddingX + (kSymbolWidth - symbolSize) / 2.0,
                               backdrop.center().y() - symbolSize / 2.0),
                       symbol);

    // Read once before the loop, so the bars of one frame are judged by the same level and peak.
    const float level = monitor_.level().value();
    const float peak = monitor_.peakLevel().value();
    painter.setPen(Qt::NoPen);
    for (int index = 0; index < barCount_; ++index) {
        const auto look = hasInput_ ? capture::levelBarLook(index, barCount_, level, peak) : capture::LevelBarLook{};
        // An unlit bar is white whatever its zone; the opacity comes from the look in both cases.
        QColor fill = look.state == capture::LevelBarLook::State::unlit ? QColor(Qt::white) : zoneColor(look.zone);
        fill.setAlphaF(look.opacity);
        painter.setBrush(fill);
        painter.drawRoundedRect(barRect(index), 1, 1);
    }
}

}  // namespace glimra::app
