#pragma once

#include <functional>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/model/layout_transition.h"

class QComboBox;
class QLabel;

// The editor's inline panel for layout transitions: style cards, the layout in force at the
// playhead ("From"), a picker of the layouts to change to ("To") and "Add". The chosen target is
// kept valid as the playhead, the layout and the transitions change.
//
// Thread: GUI.
namespace glimra::inspectors {

class InlineTransitionsPanel final : public InlinePanelFrame {
public:
    // The editor must outlive the panel.
    InlineTransitionsPanel(editor::TimelineEditor& editor, std::function<void()> onClose, QColor transitionColor,
                           QWidget* parent = nullptr);

    model::LayoutTransitionStyle selectedStyle() const { return style_; }
    const model::LayoutState& selectedTarget() const { return target_; }
    // For tests.
    const std::vector<EffectCard*>& styleCards() const { return styleCards_; }
    QComboBox& targetPicker() { return *picker_; }
    QString fromText() const;
    PillButton& addButton() { return *add_; }

private:
    void selectStyle(model::LayoutTransitionStyle style);
    void sync();
    void refresh();

    editor::TimelineEditor& editor_;
    std::function<void()> onClose_;
    QColor color_;
    model::LayoutTransitionStyle style_ = model::LayoutTransitionStyle::morph;
    model::LayoutState target_;
    std::vector<EffectCard*> styleCards_;
    QLabel* from_ = nullptr;
    QComboBox* picker_ = nullptr;
    PillButton* add_ = nullptr;
    std::vector<model::LayoutState> shownOptions_;
    size_t transitionCount_ = 0;
    model::VideoLayout layoutShown_;
};

}  // namespace glimra::inspectors
