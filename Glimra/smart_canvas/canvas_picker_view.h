#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "Glimra/smart_canvas/core/canvas_picker_rules.h"

class QScrollArea;

// The canvas picker: quick selections and "Clear" on top, one section of format cards per group
// in a scroll area, and the background style buttons at the bottom. It keeps no choice of its
// own: every tap reads the bound choice, applies its rule and writes the result back; the owner
// then hands the new choice to refresh(), which updates the looks.
//
// Thread: GUI.
namespace glimra::smart_canvas {

class CanvasFormatCard;
class CanvasPillButton;

// Where the picker reads and writes the choice it edits.
struct CanvasChoiceBinding {
    std::function<CanvasChoice()> get;
    std::function<void(CanvasChoice)> set;
};

class CanvasPickerView : public QWidget {
    Q_OBJECT

public:
    CanvasPickerView(CanvasChoiceBinding binding, std::vector<CanvasFormatGroup> formatGroups,
                     QWidget* parent = nullptr);

    // Shows `choice`: active quick selections, selected cards, the current background style.
    void refresh(const CanvasChoice& choice);

    // For tests and the window's owner: the controls in the order they are shown.
    const std::vector<CanvasPillButton*>& quickSelectionButtons() const { return quickButtons_; }
    CanvasPillButton& clearButton() const { return *clearButton_; }
    const std::vector<CanvasFormatCard*>& cards() const { return cards_; }
    const std::vector<CanvasPillButton*>& styleButtons() const { return styleButtons_; }
    QScrollArea& scrollArea() const { return *scrollArea_; }

private:
    QWidget* makeHeader();
    QWidget* makeSections();
    QWidget* makeFooter();
    void edit(const std::function<void(CanvasChoice&)>& rule);

    CanvasChoiceBinding binding_;
    std::vector<CanvasFormatGroup> groups_;
    std::vector<CanvasPillButton*> quickButtons_;
    CanvasPillButton* clearButton_ = nullptr;
    std::vector<CanvasFormatCard*> cards_;
    std::vector<CanvasPillButton*> styleButtons_;
    QScrollArea* scrollArea_ = nullptr;
};

}  // namespace glimra::smart_canvas
