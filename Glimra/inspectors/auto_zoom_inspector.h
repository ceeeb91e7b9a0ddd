#pragma once

#include <vector>

#include <QWidget>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/inspector_controls.h"

class QLabel;

// The editor's inspector of the automatic zoom: whether zoom keyframes are generated from the
// recorded cursor events, the preset of the generator's settings, the click zoom and zoom-in speed,
// and "Regenerate". Without cursor events it only says how to get them.
//
// Thread: GUI.
namespace glimra::inspectors {

class AutoZoomInspector final : public QWidget {
public:
    // The editor must outlive the inspector.
    explicit AutoZoomInspector(editor::TimelineEditor& editor, QWidget* parent = nullptr);

    // For tests.
    QLabel& hint() { return *hint_; }
    QCheckBox& enableToggle() { return *toggle_; }
    QWidget& settings() { return *settings_; }
    const std::vector<PillButton*>& presetButtons() const { return presets_; }
    DoubleSlider& zoomSlider() { return *zoom_; }
    DoubleSlider& speedSlider() { return *speed_; }
    QString zoomText() const;
    QString speedText() const;
    QString keyframeText() const;
    QPushButton& regenerateButton() { return *regenerate_; }

private:
    void refresh();

    editor::TimelineEditor& editor_;
    QLabel* hint_ = nullptr;
    QWidget* toggleRow_ = nullptr;
    QCheckBox* toggle_ = nullptr;
    QLabel* eventCount_ = nullptr;
    QWidget* settings_ = nullptr;
    std::vector<PillButton*> presets_;
    DoubleSlider* zoom_ = nullptr;
    QLabel* zoomValue_ = nullptr;
    DoubleSlider* speed_ = nullptr;
    QLabel* speedValue_ = nullptr;
    QLabel* keyframes_ = nullptr;
    QPushButton* regenerate_ = nullptr;
};

}  // namespace glimra::inspectors
