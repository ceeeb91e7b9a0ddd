/*
 * Shows a fixed table of shortcuts as a card with a title and a scrolling list of sections. The
 * constructor turns the table into labels once, and limitHeight() then sizes the list, either to
 * its full content or to the room a caller allows. The card paints its own background and outline,
 * and the list above it is transparent.
 */
#include "Glimra/editor_window/keyboard_shortcuts_view.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Glimra/inspectors/rack_painting.h"

namespace glimra::editor_window {
namespace {

using inspectors::rackFont;

// The length is passed along with the pointer because a string_view need not end in a null
// character. The keys are decoded as UTF-8, which the arrows and the shift sign need.
QLabel* badge(std::string_view keys, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(keys.data(), static_cast<int>(keys.size())), parent);
    label->setFont(rackFont(11, QFont::Normal, true));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: #E7E9EC; background: rgba(128, 128, 128, 51);"
                       " border-radius: 4px; padding: 2px 6px; }"));
    return label;
}

QWidget* makeRow(const ShortcutRow& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* action = new QLabel(QString::fromUtf8(row.action.data(), static_cast<int>(row.action.size())), widget);
    action->setFont(rackFont(12, QFont::Normal));
    action->setStyleSheet(QStringLiteral("color: #E7E9EC;"));
    layout->addWidget(action);
    // The stretch takes up the spare width, which keeps the action at the left edge and lines the
    // badges up at the right.
    layout->addStretch(1);
    layout->addWidget(badge(row.keys, widget));
    return widget;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. The table
// is only text: no key is bound here, so a shortcut that changes elsewhere must be changed here by
// hand.
const std::vector<ShortcutSection>& shortcutSections() {
    static const std::vector<ShortcutSection> sections = {
        {"Playback",
         {{"Space", "Play / Pause"},
          {"←", "Seek back 1s"},
          {"→", "Seek forward 1s"},
          {"⇧ ←", "Seek back 0.1s"},
          {"⇧ →", "Seek forward 0.1s"},
          {"Home", "Go to start"},
          {"End", "Go to end"}}},
        {"Editing",
         {{"S", "Split clip at playhead"},
          {"Ctrl C", "Copy clip"},
          {"Ctrl X", "Cut clip"},
          {"Ctrl V", "Paste clip"},
          {"Ctrl D", "Duplicate clip"},
          {"⌫", "Delete & close gap"},
          {"⇧ ⌫", "Delete (keep gap)"}}},
        {"Linking", {{"L", "Link / Unlink clip"}, {"⇧ L", "Unlink all in group"}}},
        {"Selection", {{"↑", "Select previous clip"}, {"↓", "Select next clip"}, {"Ctrl A", "Select clip"}}},
        {"Project", {{"Ctrl S", "Save project"}, {"Ctrl Z", "Undo"}, {"Ctrl ⇧ Z", "Redo"}}},
        {"Zoom", {{"Ctrl +", "Zoom in"}, {"Ctrl -", "Zoom out"}, {"Ctrl 0", "Reset zoom"}}},
    };
    return sections;
}

// With a parent the card is a popup, which Qt closes on a click outside it; without one it is an
// ordinary window.
KeyboardShortcutsView::KeyboardShortcutsView(QWidget* parent) : QFrame(parent, parent ? Qt::Popup : Qt::Window) {
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::NoFocus);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(16);
    auto* title = new QLabel(tr("Keyboard Shortcuts"), this);
    title->setFont(rackFont(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    card->addWidget(title);
    sections_ = new QScrollArea(this);
    sections_->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the visible area, so rows fill the card and no horizontal
    // bar is needed.
    sections_->setWidgetResizable(true);
    sections_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sections_->setFocusPolicy(Qt::NoFocus);
    sections_->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        " QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        " QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px; min-height: 24px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    auto* content = new QWidget(sections_);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(4);
    for (const ShortcutSection& section : shortcutSections()) {
        auto* heading =
            new QLabel(QString::fromUtf8(section.title.data(), static_cast<int>(section.title.size())), content);
        heading->setFont(rackFont(11, QFont::Medium));
        heading->setStyleSheet(QStringLiteral("color: #A2A6AE; padding-top: 8px;"));
        sections->addWidget(heading);
        for (const ShortcutRow& row : section.rows)
            sections->addWidget(makeRow(row, content));
    }
    // Set only after the content has its layout and rows, as QScrollArea requires for the content
    // to be visible; the area then owns it.
    sections_->setWidget(content);
    card->addWidget(sections_);
    // No limit yet, so the list gets its full height. This has to come last, as limitHeight()
    // reads the title from the layout and the content from the scroll area.
    limitHeight(QWIDGETSIZE_MAX);
}

// Keeps the card within `maximum` by shortening the list alone. The rest is the margins, the title
// and the one gap between title and list; the title must therefore stay the layout's first item.
// With margins of 12 and 12, a gap of 16 and a title 16 high, 56 is taken: a maximum of 400 leaves
// 344, so a list of 500 scrolls and one of 300 stays whole. A maximum below 56 gives a list height
// of 0, not a negative one.
void KeyboardShortcutsView::limitHeight(int maximum) {
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int around =
        margins.top() + margins.bottom() + layout()->itemAt(0)->sizeHint().height() + layout()->spacing();
    const int whole = sections_->widget()->sizeHint().height();
    sections_->setFixedHeight(std::max(std::min(whole, maximum - around), 0));
    adjustSize();
}

void KeyboardShortcutsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x1E, 0x21, 0x26));
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.16f));
    // Moving each edge in by half a pixel centres the one-pixel line on the outermost pixels;
    // drawn on the bare rectangle it would straddle the widget's edge and be partly cut off.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace glimra::editor_window
