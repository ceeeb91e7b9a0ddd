#pragma once

#include <QPointer>
#include <QWidget>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"

// The batch export's modal pieces on the desktop: the folder chooser, the two alerts and the
// folder shown in the file manager. They open over the sheet while it is open, else over the
// window it was shown on, else alone: the batch may end after both have gone.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class QtCanvasBatchDialogs final : public CanvasBatchDialogs {
public:
    explicit QtCanvasBatchDialogs(QWidget* window) : window_(window) {}
    void setSheet(QWidget* sheet) { sheet_ = sheet; }

    // A folder chooser showing folders only, titled with `message`, opening in the Movies folder.
    std::optional<std::filesystem::path> chooseFolder(std::string_view message) override;
    // A warning or information box with one OK button, titled and headed with `message`.
    void alert(AlertStyle style, std::string_view message, std::string_view informative) override;
    void revealFolder(const std::filesystem::path& folder) override;

private:
    QWidget* parent() const;

    QPointer<QWidget> window_;
    QPointer<QWidget> sheet_;
};

}  // namespace glimra::smart_canvas
