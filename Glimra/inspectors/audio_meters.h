#pragma once

#include <QPixmap>
#include <QWidget>

#include "Glimra/model/audio_fx_settings.h"

// The audio rack's meters. They only draw what they were last given; the rack feeds them at the
// meter model's rate (20 times a second) and after every change of the settings.
//
// Thread: GUI.
namespace glimra::inspectors {

// Input and output level (0 ... 1) as two gradient bars with their percentages.
class AudioSignalMeter final : public QWidget {
public:
    explicit AudioSignalMeter(QWidget* parent = nullptr);
    void setLevels(double inputLevel, double outputLevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double inputLevel_ = 0;
    double outputLevel_ = 0;
};

// The compressor's gain reduction as a number and a bar, the two level bars, and the threshold and ratio.
class AudioCompressorMeter final : public QWidget {
public:
    explicit AudioCompressorMeter(QWidget* parent = nullptr);
    void setMeter(double reductionDB, double inputLevel, double outputLevel);
    void setSettings(double thresholdDB, double ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double reductionDB_ = 0;
    double inputLevel_ = 0;
    double outputLevel_ = 0;
    double thresholdDB_ = 0;
    double ratio_ = 1;
};

// The equaliser's approximate response over a grid, and the LOW, MID and HIGH band bars that mix
// each band's gain with the input level.
class AudioEQCurveMeter final : public QWidget {
public:
    explicit AudioEQCurveMeter(QWidget* parent = nullptr);
    void setSettings(const model::AudioFXSettings& settings);
    void setInputLevel(double inputLevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintChart(QPainter& painter, const QRectF& chart) const;
    void paintBands(QPainter& painter, const QRectF& row) const;

    model::AudioFXSettings settings_;
    double inputLevel_ = 0;
    // The chart drawn once per settings and size: meter ticks only move the band bars.
    QPixmap chart_;
    bool chartCurrent_ = false;
};

}  // namespace glimra::inspectors
