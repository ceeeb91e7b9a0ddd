#pragma once

#include <functional>
#include <memory>

#include <QDialog>

#include "Glimra/smart_canvas/core/smart_canvas_export_sheet.h"
#include "platform/dispatch/published.h"

class QLabel;
class QStackedWidget;

namespace glimra::editor {
class TimelineEditor;
}  // namespace glimra::editor

// The canvas export sheet as a dialog of fixed size: a header with the title, the Export button
// (while no batch runs) and "Close", then the canvas picker, or the progress list while the batch
// runs. It draws the sheet's state and sends the user's actions to it; the sheet lives on with the
// batch when the dialog closes.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class CanvasExportProgressView;
class CanvasPickerView;
class CanvasPillButton;

class SmartCanvasExportDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 560;

    SmartCanvasExportDialog(std::shared_ptr<SmartCanvasExportSheet> sheet, QWidget* parent = nullptr);

    // The sheet for the editor's open project, exporting with the real renderer and the desktop's
    // dialogs; `dismiss` turns off whatever presents the dialog. The dialog deletes itself when
    // closed.
    static SmartCanvasExportDialog* forEditor(editor::TimelineEditor& editor, model::AppSettings& settings,
                                              dispatch::Dispatcher& dispatcher, std::function<void()> dismiss,
                                              QWidget* parent);

    SmartCanvasExportSheet& sheet() const { return *sheet_; }
    CanvasPillButton& exportButton() const { return *exportButton_; }
    CanvasPillButton& closeButton() const { return *closeButton_; }
    CanvasPickerView& picker() const { return *picker_; }
    CanvasExportProgressView& progressView() const { return *progress_; }
    // The picker while no batch runs, else the progress list.
    QWidget* currentContent() const;

public Q_SLOTS:
    // Escape and the window's close button close the sheet as "Close" does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    void apply(const CanvasSheetState& state);

    std::shared_ptr<SmartCanvasExportSheet> sheet_;
    CanvasPillButton* exportButton_ = nullptr;
    CanvasPillButton* closeButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    CanvasPickerView* picker_ = nullptr;
    CanvasExportProgressView* progress_ = nullptr;
    dispatch::Subscription subscription_;
};

}  // namespace glimra::smart_canvas
