#pragma once

#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/core/effect_settings.h"
#include "Glimra/inspectors/core/zoom_pan_presets.h"
#include "Glimra/inspectors/inspector_controls.h"

class QLabel;
class QVBoxLayout;

// The editor's inline panel that tunes the selected effect segment: a header with the effect's
// symbol, name, "Duplicate" and delete, and below it the controls of the effect's type. A slider's
// drag is one live edit of the segment (one undo step); the panel ends it when it hides.
//
// The panel shows a copy of the segment. It follows the project itself: after every change it takes
// a fresh copy of the segment with the same identifier, and keeps the last one when it is gone.
//
// Thread: GUI.
namespace glimra::inspectors {

class InlineEffectSettingsPanel final : public InlinePanelFrame {
public:
    // The editor must outlive the panel.
    InlineEffectSettingsPanel(editor::TimelineEditor& editor, model::EffectSegment segment, QWidget* parent = nullptr);
    ~InlineEffectSettingsPanel() override;

    // Shows another copy; a segment with another identifier or type rebuilds the controls.
    void setSegment(model::EffectSegment segment);
    const model::EffectSegment& segment() const { return segment_; }
    ZoomPanState zoomState() const { return zoom_; }

    // For tests.
    QString titleText() const;
    const std::vector<DoubleSlider*>& sliders() const { return sliders_; }
    QString sliderLabel(size_t index) const;
    QString sliderValueText(size_t index) const;
    const std::vector<PillButton*>& styleButtons() const { return styleButtons_; }
    const std::vector<PillButton*>& zoomPresetButtons() const { return zoomButtons_; }
    QLabel* noteLabel() const { return note_; }
    PillButton& duplicateButton() { return *duplicate_; }
    QPushButton& deleteButton() { return *delete_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildBody();
    void clearBody();
    void refreshValues();
    // A labelled slider row whose every value goes to `write`.
    DoubleSlider* addSliderRow(const QString& label, double minimum, double maximum, std::function<void(double)> write);
    void addLightLeakRow();
    void addZoomRows();
    void endLiveEdit();

    editor::TimelineEditor& editor_;
    model::EffectSegment segment_;
    ZoomPanState zoom_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    PillButton* duplicate_ = nullptr;
    QPushButton* delete_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyRows_ = nullptr;
    std::vector<DoubleSlider*> sliders_;
    std::vector<QLabel*> sliderLabels_;
    std::vector<QLabel*> sliderValues_;
    std::vector<PillButton*> styleButtons_;
    std::vector<PillButton*> zoomButtons_;
    QLabel* note_ = nullptr;
    bool liveEdit_ = false;
};

}  // namespace glimra::inspectors
