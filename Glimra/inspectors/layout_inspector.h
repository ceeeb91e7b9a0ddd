#pragma once

#include <vector>

#include <QWidget>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/inspector_controls.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

// The editor's inspector of the frame layout: the canvas orientation, the arrangement of the two
// video panels, their order and split, the camera size and its automation side by side, corners and
// shadow, the layout the transitions start from, and the quick presets of a stacked vertical video.
// While the project has layout transitions it shows and edits the layout in force at the playhead
// and locks the arrangement.
//
// Thread: GUI.
namespace glimra::inspectors {

class LayoutInspector final : public QWidget {
public:
    // The editor must outlive the inspector.
    explicit LayoutInspector(editor::TimelineEditor& editor, QWidget* parent = nullptr);

    // For tests.
    const std::vector<InspectorTile*>& canvasTiles() const { return canvasTiles_; }
    const std::vector<InspectorTile*>& arrangementTiles() const { return arrangementTiles_; }
    const std::vector<InspectorTile*>& quickPresetTiles() const { return presetTiles_; }
    QWidget& arrangementSection() { return *arrangementSection_; }
    QLabel& lockLine() { return *lockLine_; }
    QLabel& followText() { return *followText_; }
    QWidget& sideBySideBlock() { return *sideBySideBlock_; }
    QWidget& stackedBlock() { return *stackedBlock_; }
    QWidget& quickPresets() { return *quickPresets_; }
    QWidget& panelBlock() { return *panelBlock_; }
    QWidget& startBlock() { return *startBlock_; }
    DoubleSlider& screenSlider() { return *screenSlider_; }
    QString screenText() const;
    DoubleSlider& cameraSlider() { return *cameraSlider_; }
    DoubleSlider& cornerSlider() { return *cornerSlider_; }
    QComboBox& startPicker() { return *startPicker_; }
    QComboBox& stackedOrderPicker() { return *stackedOrder_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildCanvasSection();
    QWidget* buildArrangementSection();
    QWidget* buildSideBySideBlock();
    QWidget* buildStackedBlock();
    QWidget* buildPanelBlock();
    QWidget* buildStartBlock();
    void refresh();
    void rebuildArrangementTiles();

    editor::TimelineEditor& editor_;
    QVBoxLayout* column_ = nullptr;
    std::vector<InspectorTile*> canvasTiles_;
    QWidget* arrangementSection_ = nullptr;
    QHBoxLayout* arrangementRow_ = nullptr;
    std::vector<InspectorTile*> arrangementTiles_;
    std::vector<model::Arrangement> arrangementsShown_;
    bool lockedShown_ = false;
    QLabel* lockLine_ = nullptr;
    QLabel* followText_ = nullptr;
    QWidget* sideBySideBlock_ = nullptr;
    QComboBox* sideBySideOrder_ = nullptr;
    DoubleSlider* cameraSlider_ = nullptr;
    QLabel* cameraValue_ = nullptr;
    QCheckBox* animateCamera_ = nullptr;
    QWidget* automationRow_ = nullptr;
    QLabel* pointCount_ = nullptr;
    QWidget* stackedBlock_ = nullptr;
    QWidget* quickPresets_ = nullptr;
    std::vector<InspectorTile*> presetTiles_;
    QComboBox* stackedOrder_ = nullptr;
    DoubleSlider* screenSlider_ = nullptr;
    QLabel* screenValue_ = nullptr;
    QWidget* panelBlock_ = nullptr;
    DoubleSlider* cornerSlider_ = nullptr;
    QLabel* cornerValue_ = nullptr;
    QCheckBox* panelShadow_ = nullptr;
    QWidget* startBlock_ = nullptr;
    QComboBox* startPicker_ = nullptr;
    std::vector<model::LayoutState> startOptions_;
};

}  // namespace glimra::inspectors
