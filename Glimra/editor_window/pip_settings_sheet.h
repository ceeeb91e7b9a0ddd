#pragma once

#include <optional>

#include <QDialog>
#include <QWidget>

#include "Glimra/model/pip.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace glimra::editor {
class TimelineEditor;
}

// The picture-in-picture look: the outline the preview draws over the picture, the sheet that edits
// the project's look (position, size, corner radius, border, shadow) with a small sketch, and the
// sketch itself. Every control of the sheet writes straight into the editor's project: there is no
// apply step and no undo step; segments added later take the new look.
//
// Thread: GUI.
namespace glimra::editor_window {

// The overlay's outline and "PiP" label for the segment's look, laid out on `area`. Nothing filled.
// With a `canvas` (the size of the picture `area` shows, in its own pixels) the overlay is placed
// on that canvas and scaled with it, where the picture draws it; without, on the area itself.
void paintPiPOverlay(QPainter& painter, const model::PiPConfig& config, const QRectF& area,
                     std::optional<model::Size> canvas = std::nullopt);

// The sheet's sketch: a grey 16:9 frame in the middle of the box and the overlay's rectangle laid
// out on that frame, as the picture places it, filled in half-transparent accent red with a fifth of
// the corner radius.
class PiPSketch final : public QWidget {
public:
    explicit PiPSketch(QWidget* parent = nullptr);
    void setConfig(const model::PiPConfig& config);
    // The grey frame and the rectangle drawn for the look, in the widget's coordinates.
    QRectF frameRect() const;
    QRectF overlayRect() const;
    double sketchCornerRadius() const { return config_.cornerRadius / 5; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    model::PiPConfig config_;
};

class PiPSettingsSheet final : public QDialog {
public:
    // Window-modal to the parent's window; the editor must outlive the sheet.
    PiPSettingsSheet(editor::TimelineEditor& editor, QWidget* parent);

    QComboBox& positionPicker() { return *position_; }
    QButtonGroup& sizePicker() { return *size_; }
    QSlider& cornerRadiusSlider() { return *radius_; }
    QLabel& cornerRadiusLabel() { return *radiusLabel_; }
    QCheckBox& borderSwitch() { return *border_; }
    QCheckBox& shadowSwitch() { return *shadow_; }
    PiPSketch& sketch() { return *sketch_; }

    static constexpr int kRadiusSteps = 100;  // slider positions per point

private:
    void write(const std::function<void(model::PiPConfig&)>& change);
    void refresh();

    editor::TimelineEditor& editor_;
    QComboBox* position_;
    QButtonGroup* size_;
    QSlider* radius_;
    QLabel* radiusLabel_;
    QCheckBox* border_;
    QCheckBox* shadow_;
    PiPSketch* sketch_;
};

}  // namespace glimra::editor_window
