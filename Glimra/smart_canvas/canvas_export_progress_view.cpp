/*
 * Shows a batch as a headline over one row per format and reuses the widgets between refreshes.
 * refresh() compares the formats with the set it last built rows for, recreates the rows only on a
 * difference, then gives each row its fraction or nothing. A row holds both of its looks from the
 * start and switches between them by visibility, which also serves as its state.
 */
#include "Glimra/smart_canvas/canvas_export_progress_view.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Glimra/smart_canvas/canvas_sheet_look.h"
#include "Glimra/smart_canvas/core/smart_canvas_export_sheet.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::smart_canvas {
namespace {

// The bar counts in whole steps, so a fraction of 0.375 becomes step 375; this is finer than the
// bar's 100 pixels of width.
constexpr int kBarSteps = 1000;

}  // namespace

CanvasProgressRow::CanvasProgressRow(CanvasFormat format, QWidget* parent) : QWidget(parent), format_(format) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(ui::symbolPixmap(iconName(format), canvasWhite(0.9), 16, devicePixelRatioF()));
    row->addWidget(icon);
    // The name is a string view, so its length is passed along instead of relying on a terminating
    // zero.
    const std::string_view name = model::displayName(format);
    row->addWidget(
        makeCanvasLabel(QString::fromUtf8(name.data(), static_cast<int>(name.size())), font(), canvasWhite(1), this),
        1);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedSize(100, 6);
    bar_->setStyleSheet(
        QString("QProgressBar { background: rgba(255, 255, 255, 26); border: none; border-radius: 3px; }"
                "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(canvasAccent().name()));
    row->addWidget(bar_);
    percent_ = makeCanvasLabel("", font(), canvasWhite(1), this);
    percent_->setFixedWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);
    waiting_ = makeCanvasLabel("Waiting...", font(), canvasWhite(0.5), this);
    waiting_->setFixedWidth(140);
    row->addWidget(waiting_);
    // Has to come last, because setProgress uses the bar, the percentage and the waiting label
    // created above.
    setProgress(std::nullopt);
}

void CanvasProgressRow::setProgress(std::optional<double> fraction) {
    const bool waiting = !fraction.has_value();
    // isVisibleTo(this) tells whether a child would show if the row did, so the test also works
    // before the window is on screen, when isVisible() is false for all of them. Nothing is shown
    // or hidden again while the state stays the same.
    if (waiting != waiting_->isVisibleTo(this) || waiting == bar_->isVisibleTo(this)) {
        waiting_->setVisible(waiting);
        bar_->setVisible(!waiting);
        percent_->setVisible(!waiting);
    }
    if (waiting)
        return;
    // Rounds to the nearest step: a product of 456.7 gives 457, where a plain cast would give 456.
    bar_->setValue(static_cast<int>(std::lround(clampedProgress(*fraction) * kBarSteps)));
    const QString text = QString::fromStdString(progressPercentText(*fraction));
    if (percent_->text() != text)
        percent_->setText(text);
}

// There is no separate flag: the waiting label's own visibility, set in setProgress, is the
// answer.
bool CanvasProgressRow::isWaiting() const {
    return waiting_->isVisibleTo(this);
}

QString CanvasProgressRow::percentText() const {
    return isWaiting() ? waiting_->text() : percent_->text();
}

CanvasExportProgressView::CanvasExportProgressView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    headline_ = makeCanvasLabel("", canvasFont(CanvasTextStyle::headline), canvasWhite(1), this);
    column->addWidget(headline_, 0, Qt::AlignHCenter);
    rowsHolder_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rowsHolder_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    column->addWidget(rowsHolder_);
    column->addStretch(1);
}

void CanvasExportProgressView::refresh(const std::set<CanvasFormat>& formats,
                                       const std::map<CanvasFormat, double>& progress) {
    const QString headline = QString::fromStdString(exportingHeadline(formats.size()));
    if (headline_->text() != headline)
        headline_->setText(headline);
    // The shown set starts empty, so the first non-empty set builds the rows. Rebuilding comes
    // before the progress loop, so new rows get their progress in the same call.
    if (formats != shownFormats_) {
        // Deleting a row also takes it out of the holder's layout. Pointers taken earlier from
        // rows() are invalid after this.
        for (CanvasProgressRow* row : rows_)
            delete row;
        rows_.clear();
        for (const CanvasFormat format : formats) {  // the set keeps the declared order
            auto* row = new CanvasProgressRow(format, rowsHolder_);
            rowsHolder_->layout()->addWidget(row);
            rows_.push_back(row);
        }
        shownFormats_ = formats;
    }
    for (CanvasProgressRow* row : rows_) {
        const auto found = progress.find(row->format());
        // A format missing from the map is waiting, while a reported 0.0 is a value and shows an
        // empty bar.
        row->setProgress(found == progress.end() ? std::nullopt : std::optional(found->second));
    }
}

QString CanvasExportProgressView::headline() const {
    return headline_->text();
}

}  // namespace glimra::smart_canvas
