#pragma once

#include <functional>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/model/effect_segment.h"

class QHBoxLayout;

// The editor's inline panel for adding effects: category tabs over a row of effect cards, the last
// of which ("PiP") hands a picture-in-picture request back to the window. A card adds its effect at
// the playhead and selects it.
//
// Thread: GUI.
namespace glimra::inspectors {

class InlineEffectsPanel final : public InlinePanelFrame {
public:
    // The editor must outlive the panel. `canAddPiP` only dims the "PiP" card; it stays pressable.
    InlineEffectsPanel(editor::TimelineEditor& editor, bool canAddPiP, std::function<void()> onAddPiP,
                       std::function<void()> onClose, QWidget* parent = nullptr);

    // Dims or lights the "PiP" card; the owner calls it as the project's tracks change.
    void setCanAddPiP(bool canAddPiP);
    model::EffectCategory selectedCategory() const { return category_; }
    // For tests: the tabs in order, and the cards shown, "PiP" last.
    const std::vector<PillButton*>& tabs() const { return tabs_; }
    const std::vector<EffectCard*>& cards() const { return cards_; }
    QPushButton& closeButton() { return *close_; }

private:
    void selectCategory(model::EffectCategory category);
    void rebuildCards();

    editor::TimelineEditor& editor_;
    bool canAddPiP_;
    std::function<void()> onAddPiP_;
    std::function<void()> onClose_;
    model::EffectCategory category_ = model::EffectCategory::all;
    QPushButton* close_ = nullptr;
    std::vector<PillButton*> tabs_;
    QHBoxLayout* cardRow_ = nullptr;
    std::vector<EffectCard*> cards_;
};

}  // namespace glimra::inspectors
