#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include "Glimra/app/core/sources_looks.h"

// Small builders the rows of the Sources card share: the row itself, the pickers, the refresh
// buttons, the leading symbols and the small spinner.
// Thread: GUI.
class QStyleOptionComboBox;

namespace glimra::app {

// Default spacing between the items of a row.
inline constexpr int kSourcesRowSpacing = 8;
// The width of a row's leading symbol, and of the spacer that indents the rows below it.
inline constexpr int kSourcesLeadingWidth = 16;

// A widget with a horizontal layout, no margins, items vertically centred.
QWidget* sourcesRow(QHBoxLayout*& layout, QWidget* parent, int spacing = kSourcesRowSpacing);
// A symbol centred in a box `width` wide.
QWidget* leadingSymbol(std::string_view symbol, const QColor& color, int size, int width = kSourcesLeadingWidth,
                       QWidget* parent = nullptr);
// Sets the colour a label draws its text in.
void setTextColor(QLabel* label, const QColor& color);
// The plain "arrow.clockwise" button of the rows, in the tertiary text colour.
QToolButton* refreshButton(int size, const QString& toolTip, QWidget* parent = nullptr);

// A drop-down picker without a label whose items select by identifier. It shows no selection while
// the chosen identifier is not among the items.
class SourcesPicker final : public QComboBox {
    Q_OBJECT

public:
    // `width` 0: takes all the width it gets.
    explicit SourcesPicker(int width, QWidget* parent = nullptr);

    // Replaces the items (each with `icon`, when given) and the shown choice without reporting
    // either as a pick.
    void setItems(const std::vector<PickerItem>& items, const std::string& chosenID, const QIcon& icon = {});
    std::vector<PickerItem> items() const;
    // What the picker says while it has no items ("No device"); nothing when empty.
    void setEmptyText(const QString& text) { emptyText_ = text; }
    // The identifier shown as chosen; empty while none is.
    std::string chosenID() const;
    // The chosen item's text as drawn, cut with an ellipsis where the picker is narrower than it;
    // with no items, the empty text.
    QString shownText() const;

Q_SIGNALS:
    // The user picked an item.
    void picked(const std::string& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void initLabelOption(QStyleOptionComboBox& option) const;

    QString emptyText_;
};

// The small indeterminate spinner shown while the phone is not connected.
class MiniSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit MiniSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation turn_;
};

}  // namespace glimra::app
