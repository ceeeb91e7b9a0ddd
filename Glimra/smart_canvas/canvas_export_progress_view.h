#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QWidget>

#include "Glimra/smart_canvas/core/canvas_layout.h"

class QLabel;
class QProgressBar;

// The export sheet's view of a running batch: a headline with the number of formats and one row
// per format, in the formats' declared order, showing "Waiting..." until the format reports
// progress, then a bar and the percentage.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class CanvasProgressRow : public QWidget {
    Q_OBJECT

public:
    CanvasProgressRow(CanvasFormat format, QWidget* parent = nullptr);

    // Nothing: "Waiting..."; a fraction: the bar and its percentage. Changes only what differs.
    void setProgress(std::optional<double> fraction);

    CanvasFormat format() const { return format_; }
    bool isWaiting() const;
    QString percentText() const;
    const QProgressBar& bar() const { return *bar_; }

private:
    CanvasFormat format_;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* waiting_ = nullptr;
};

class CanvasExportProgressView : public QWidget {
    Q_OBJECT

public:
    explicit CanvasExportProgressView(QWidget* parent = nullptr);

    // Rebuilds the rows when the formats differ from the ones shown, then shows each one's progress.
    void refresh(const std::set<CanvasFormat>& formats, const std::map<CanvasFormat, double>& progress);

    const std::vector<CanvasProgressRow*>& rows() const { return rows_; }
    QString headline() const;

private:
    QLabel* headline_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    std::set<CanvasFormat> shownFormats_;
    std::vector<CanvasProgressRow*> rows_;
};

}  // namespace glimra::smart_canvas
