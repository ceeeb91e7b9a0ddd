#pragma once

#include <QPointer>
#include <QWidget>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"

// The batch export's modal pieces on the desktop: the folder chooser, the two alerts and the
// folder shown in the file manager. The window they belong to may be gone by the time the batch
// ends: the alert then stands alone.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class QtCanvasBatchDialogs final : public CanvasBatchDialogs {
public:
    explicit QtCanvasBatchDialogs(QWidget* parent) : parent_(parent) {}

    // A folder chooser showing folders only, titled with `message`.
    std::optional<std::filesystem::path> chooseFolder(std::string_view message) override;
    // A warning or information box with one OK button.
    void alert(AlertStyle style, std::string_view message, std::string_view informative) override;
    void revealFolder(const std::filesystem::path& folder) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace glimra::smart_canvas
