#pragma once

#include <string_view>
#include <vector>

#include <QFrame>

class QScrollArea;

// The editor's help card of keyboard shortcuts: six titled sections of key badges and what they
// do, 260 wide, shown as a popup below the header's keyboard button. It has no state and no
// controls; it closes as popups do (a click elsewhere or Escape). The badges write "Ctrl" for the
// key held for shortcuts here. Held lower than its content, the sections scroll under the title.
//
// Thread: GUI.
namespace glimra::editor_window {

struct ShortcutRow {
    std::string_view keys;
    std::string_view action;
};

struct ShortcutSection {
    std::string_view title;
    std::vector<ShortcutRow> rows;
};

// The card's content, in order.
const std::vector<ShortcutSection>& shortcutSections();

class KeyboardShortcutsView final : public QFrame {
public:
    // Without a parent the card is a window of its own; with one it is a popup of that window.
    explicit KeyboardShortcutsView(QWidget* parent = nullptr);

    static constexpr int kWidth = 260;

    // The card as high as its content, at most `maximum`; the sections scroll in what is left under
    // the title.
    void limitHeight(int maximum);
    QScrollArea& sectionsScrollArea() { return *sections_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* sections_;
};

}  // namespace glimra::editor_window
