/*
 * Paints the level, compressor and equaliser displays from the values last passed to their
 * setters. The setters compare first and ask for a repaint only when something changed. The signal
 * and compressor meters share one routine for the IN and OUT rows. The equaliser meter keeps its
 * curve in a pixmap that depends on the settings, the widget's size and the pixel ratio, while the
 * input level affects only the band bars, which are drawn afresh at each paint.
 */
#include "Glimra/inspectors/audio_meters.h"

#include <QPainter>
#include <QPainterPath>

#include "Glimra/inspectors/core/eq_response.h"
#include "Glimra/inspectors/core/value_texts.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/ui/qt_text.h"

namespace glimra::inspectors {
namespace {

using ui::qText;

constexpr qreal kLevelRowHeight = 8;
constexpr qreal kLevelRowSpacing = 7;

// The IN and OUT rows, stacked 7 px apart and centred vertically in `area`.
void paintLevelRows(QPainter& painter, const QRectF& area, double inputLevel, double outputLevel) {
    const auto& palette = model::editorPalette();
    // The two rows and their gap take 2 * 8 + 7 = 23 px, so the first bar starts 11.5 px above the
    // centre of the area.
    const qreal top = area.center().y() - (2 * kLevelRowHeight + kLevelRowSpacing) / 2;
    const std::pair<const char*, double> rows[] = {{"IN", inputLevel}, {"OUT", outputLevel}};
    for (int i = 0; i < 2; ++i) {
        const qreal y = top + i * (kLevelRowHeight + kLevelRowSpacing);
        // The text boxes reach 4 px above and below the 8 px bar, which gives the text 16 px of
        // height while both stay centred on the same line.
        const QRectF label(area.left(), y - 4, 24, kLevelRowHeight + 8);
        const QRectF percent(area.right() - 32, y - 4, 32, kLevelRowHeight + 8);
        // The bar gets what the two text columns leave, less 6 px on each side: in an area 200 px
        // wide it runs from 30 to 162. An area narrower than 68 px would make its width negative.
        const QRectF bar(label.right() + 6, y, percent.left() - 6 - (label.right() + 6), kLevelRowHeight);
        painter.setPen(toQColor(palette.tertiaryText));
        painter.setFont(rackFont(8, QFont::Bold, true));
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(rows[i].first));
        paintGradientBar(painter, bar, 3, levelBarFraction(rows[i].second), {"2DD4BF", "A3E635", "F97316", "DD2B23"});
        painter.setPen(toQColor(palette.tertiaryText));
        painter.setFont(rackFont(8, QFont::Normal, true));
        painter.drawText(percent, Qt::AlignRight | Qt::AlignVCenter, qText(levelPercentText(rows[i].second)));
    }
}

}  // namespace

AudioSignalMeter::AudioSignalMeter(QWidget* parent) : QWidget(parent) {
    // These 23 px cover the bars and their gap. The text boxes need 4 px more at the top and
    // bottom, which the 46 px set by the rack's master card provide.
    setMinimumHeight(int(2 * kLevelRowHeight + kLevelRowSpacing));
}

void AudioSignalMeter::setLevels(double inputLevel, double outputLevel) {
    if (inputLevel == inputLevel_ && outputLevel == outputLevel_)
        return;
    inputLevel_ = inputLevel;
    outputLevel_ = outputLevel;
    update();
}

void AudioSignalMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLevelRows(painter, rect(), inputLevel_, outputLevel_);
}

AudioCompressorMeter::AudioCompressorMeter(QWidget* parent) : QWidget(parent) {}

void AudioCompressorMeter::setMeter(double reductionDB, double inputLevel, double outputLevel) {
    if (reductionDB == reductionDB_ && inputLevel == inputLevel_ && outputLevel == outputLevel_)
        return;
    reductionDB_ = reductionDB;
    inputLevel_ = inputLevel;
    outputLevel_ = outputLevel;
    update();
}

// Kept apart from setMeter() because the two have different sources: the settings change with the
// project, the reduction and levels with each meter tick.
void AudioCompressorMeter::setSettings(double thresholdDB, double ratio) {
    if (thresholdDB == thresholdDB_ && ratio == ratio_)
        return;
    thresholdDB_ = thresholdDB;
    ratio_ = ratio;
    update();
}

void AudioCompressorMeter::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(painter, frame, 5, toQColor(palette.wellBackground), toQColor(palette.hairline));
    // The 8 px padding applies to everything below; header, bar and bottom part are stacked
    // downwards from its top edge, and the bottom part takes the height that remains.
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);

    // Header: caption on the left, the reduction on the right.
    const QRectF header(inner.left(), inner.top(), inner.width(), 13);
    painter.setFont(rackFont(9, QFont::DemiBold));
    painter.setPen(toQColor(palette.secondaryText));
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Gain Reduction"));
    painter.setFont(rackFont(10, QFont::DemiBold, true));
    painter.setPen(toQColor(palette.accent));
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, qText(gainReductionText(reductionDB_)));

    // The reduction bar, full at 18 dB.
    const QRectF bar(inner.left(), header.bottom() + 8, inner.width(), 14);
    paintGradientBar(painter, bar, 4, reductionBarFraction(reductionDB_), {"4ADE80", "F59E0B", "DD2B23"});

    // Levels, then threshold and ratio at the trailing edge.
    const QRectF bottom(inner.left(), bar.bottom() + 8, inner.width(), inner.bottom() - bar.bottom() - 8);
    painter.setFont(rackFont(8, QFont::DemiBold, true));
    const QString threshold = qText(thresholdText(thresholdDB_));
    const QString ratio = qText(ratioText(ratio_));
    // Has to follow setFont(), as it measures the font the painter holds at this moment; the two
    // texts are later drawn in that same font.
    const QFontMetrics metrics(painter.font());
    // The wider of the two texts sets the column, and the level rows get the rest less a 12 px
    // gap: 400 px of inner width with a 60 px column leave them 328 px.
    const qreal textWidth = std::max(metrics.horizontalAdvance(threshold), metrics.horizontalAdvance(ratio));
    const QRectF texts(bottom.right() - textWidth, bottom.top(), textWidth, bottom.height());
    paintLevelRows(painter, QRectF(bottom.left(), bottom.top(), bottom.width() - textWidth - 12, bottom.height()),
                   inputLevel_, outputLevel_);
    // paintLevelRows() leaves its own font and pen on the painter, so both are set again before
    // the texts are drawn.
    painter.setFont(rackFont(8, QFont::DemiBold, true));
    painter.setPen(toQColor(palette.tertiaryText));
    const qreal lineHeight = metrics.height();
    // Centres two lines with 2 px between them: at a line height of 10 the block is 22 px high and
    // starts 11 px above the centre.
    const qreal textTop = texts.center().y() - (2 * lineHeight + 2) / 2;
    painter.drawText(QRectF(texts.left(), textTop, textWidth, lineHeight), Qt::AlignRight, threshold);
    painter.drawText(QRectF(texts.left(), textTop + lineHeight + 2, textWidth, lineHeight), Qt::AlignRight, ratio);
}

AudioEQCurveMeter::AudioEQCurveMeter(QWidget* parent) : QWidget(parent) {}

void AudioEQCurveMeter::setSettings(const model::AudioFXSettings& settings) {
    if (settings == settings_)
        return;
    settings_ = settings;
    // Makes the next paint redraw the pixmap, whose size alone would not show that the settings
    // have changed.
    chartCurrent_ = false;
    update();
}

// Leaves chartCurrent_ as it is, since the curve does not depend on the level; a tick then costs
// one pixmap copy and three bars.
void AudioEQCurveMeter::setInputLevel(double inputLevel) {
    if (inputLevel == inputLevel_)
        return;
    inputLevel_ = inputLevel;
    update();
}

void AudioEQCurveMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    constexpr qreal kBandRowHeight = 24;
    constexpr qreal kSpacing = 8;
    // The bands keep their 24 px and the chart takes the rest, up to 66 px: a height of 96 gives
    // 96 - 24 - 8 = 64. Below 32 px the outer max holds it at 0 instead of a negative height.
    const qreal chartHeight = std::max<qreal>(0, std::min<qreal>(66, height() - kBandRowHeight - kSpacing));
    const QSize chartSize(width(), int(chartHeight));
    const qreal ratio = devicePixelRatioF();
    // QPixmap::size() counts device pixels, so the logical size is scaled before the comparison:
    // 400 x 64 at a ratio of 2 is stored as 800 x 128. A move to a screen with another ratio
    // therefore redraws the chart too.
    if (!chartCurrent_ || chart_.size() != chartSize * ratio) {
        chart_ = QPixmap(chartSize * ratio);
        // Set before the painter is opened, so that paintChart() can work in logical pixels.
        chart_.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, and the corners outside the rounded background are
        // never painted over.
        chart_.fill(Qt::transparent);
        QPainter chartPainter(&chart_);
        paintChart(chartPainter, QRectF(QPointF(0, 0), QSizeF(chartSize)));
        chartCurrent_ = true;
    }
    painter.drawPixmap(0, 0, chart_);
    paintBands(painter, QRectF(0, chartHeight + kSpacing, width(), kBandRowHeight));
}

void AudioEQCurveMeter::paintChart(QPainter& painter, const QRectF& chart) const {
    const auto& palette = model::editorPalette();
    paintRoundedRect(painter, chart, 5, toQColor(palette.wellBackground));
    const qreal w = chart.width(), h = chart.height();

    QPainterPath grid;
    for (const double f : {0.25, 0.5, 0.75}) {
        grid.moveTo(chart.left() + f * w, chart.top());
        grid.lineTo(chart.left() + f * w, chart.bottom());
    }
    for (const double f : {1.0 / 3, 2.0 / 3}) {
        grid.moveTo(chart.left(), chart.top() + f * h);
        grid.lineTo(chart.right(), chart.top() + f * h);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(whiteAt(0.08 * 0.6), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(grid);

    const auto heights = eqCurveHeights(settings_);
    QPainterPath curve;
    for (int i = 0; i < kEQCurvePointCount; ++i) {
        // Dividing by the count less one puts the first point on the left edge and the last on the
        // right. Since y grows downwards the height is inverted: in a chart 64 px high, 0.75 lies
        // 16 px below the top.
        const QPointF point(chart.left() + double(i) / (kEQCurvePointCount - 1) * w,
                            chart.top() + h * (1 - heights[i]));
        if (i == 0)
            curve.moveTo(point);
        else
            curve.lineTo(point);
    }
    painter.setPen(QPen(toQColor(palette.accent), 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.drawPath(curve);
}

void AudioEQCurveMeter::paintBands(QPainter& painter, const QRectF& row) const {
    const auto& palette = model::editorPalette();
    struct Band {
        const char* label;
        double gainDB;
        double weight;
    };
    const Band bands[] = {
        {"LOW", settings_.lowGainDB, 1.0}, {"MID", settings_.midGainDB, 0.9}, {"HIGH", settings_.highGainDB, 0.95}};
    const QFont font = rackFont(8, QFont::DemiBold, true);
    const qreal labelHeight = QFontMetrics(font).height();
    // Three equal columns with two 8 px gaps: a row of 316 px gives columns of 100 px starting at
    // 0, 108 and 216.
    const qreal columnWidth = (row.width() - 2 * 8) / 3;
    for (int i = 0; i < 3; ++i) {
        const qreal left = row.left() + i * (columnWidth + 8);
        // The label and a 4 px gap come off the row's height first; with a label 10 px high, 10 of
        // the 24 px remain for the bar.
        const QRectF bar(left, row.top(), columnWidth, std::max<qreal>(0, row.height() - 4 - labelHeight));
        paintRoundedRect(painter, bar, 3, toQColor(palette.wellBackground));
        const qreal level = bandLevel(bands[i].gainDB, bands[i].weight, inputLevel_);
        // The fill grows from the bottom edge. Its corner radius is capped at half its height, so
        // a fill 4 px high gets a radius of 2, and a level of 0 draws nothing over the background.
        const qreal fillHeight = bar.height() * level;
        if (fillHeight > 0)
            paintRoundedRect(painter, QRectF(bar.left(), bar.bottom() - fillHeight, bar.width(), fillHeight),
                             std::min<qreal>(3, fillHeight / 2), toQColor(palette.accent));
        painter.setFont(font);
        painter.setPen(toQColor(palette.tertiaryText));
        painter.drawText(QRectF(left, bar.bottom() + 4, columnWidth, labelHeight), Qt::AlignCenter,
                         QString::fromLatin1(bands[i].label));
    }
}

}  // namespace glimra::inspectors
