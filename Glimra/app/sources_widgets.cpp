/*
 * Holds the small building blocks of the source rows: row and symbol layouts, a combo box that
 * reports picks by id, and a turning arc. The picker stores each entry's id as item data and its
 * label as item text. Painting and the text query share one helper, so the query returns the same
 * shortened text that is drawn.
 */
#include "Glimra/app/sources_widgets.h"

#include <algorithm>

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {

QWidget* sourcesRow(QHBoxLayout*& layout, QWidget* parent, int spacing) {
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return row;
}

// The fixed width makes the content after the symbol start at the same place in rows that pass the
// same width, however wide the symbol is.
QWidget* leadingSymbol(std::string_view symbol, const QColor& color, int size, int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbolLabel(symbol, color, size, box), 0, Qt::AlignCenter);
    return box;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QToolButton* refreshButton(int size, const QString& toolTip, QWidget* parent) {
    return symbolButton("arrow.clockwise", toQColor(model::palette().textTertiary), size, toolTip, parent);
}

SourcesPicker::SourcesPicker(int width, QWidget* parent) : QComboBox(parent) {
    if (width > 0)
        setFixedWidth(width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(glimraFont(12));
    // The width hint follows a minimum of six characters instead of the longest entry, so a long
    // label is cut short and does not widen the row.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    // The activated signal comes only from the user's choice, not from a change of index in code,
    // and it also comes when the current entry is chosen again.
    connect(this, &QComboBox::activated, this,
            [this](int index) { Q_EMIT picked(itemData(index).toString().toStdString()); });
}

void SourcesPicker::setItems(const std::vector<PickerItem>& items, const std::string& chosenID, const QIcon& icon) {
    // Refilling changes the index several times; blocked signals keep listeners from seeing those
    // steps.
    const QSignalBlocker blocker(this);
    clear();
    int chosen = -1;
    for (const PickerItem& item : items) {
        // The count before the insertion is the index the entry is about to get. The first match
        // wins: for ids a, b, b and chosen b, the index is 1.
        if (item.id == chosenID && chosen < 0)
            chosen = count();
        addItem(icon, QString::fromStdString(item.label), QString::fromStdString(item.id));
    }
    // Adding to an empty combo box can select an entry by itself, so the index is set last,
    // including -1 when no id matches.
    setCurrentIndex(chosen);
    setPlaceholderText(items.empty() ? emptyText_ : QString());
}

void SourcesPicker::initLabelOption(QStyleOptionComboBox& option) const {
    initStyleOption(&option);
    // The style draws no placeholder of its own here: with nothing chosen, the picker says why.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.currentText = placeholderText();
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    }
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The icon shares the field with the text: a 100 pixel field with a 16 pixel icon leaves 100 -
    // 20 = 80 for the text. The lower bound of zero covers a field narrower than its icon.
    const int iconRoom = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(field.width() - iconRoom, 0));
}

QString SourcesPicker::shownText() const {
    QStyleOptionComboBox option;
    initLabelOption(option);
    return option.currentText;
}

void SourcesPicker::paintEvent(QPaintEvent*) {
    // As the combo box draws itself, with the text cut by an ellipsis instead of at the edge.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initLabelOption(option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

std::vector<PickerItem> SourcesPicker::items() const {
    std::vector<PickerItem> result;
    for (int i = 0; i < count(); ++i)
        result.push_back({itemData(i).toString().toStdString(), itemText(i).toStdString()});
    return result;
}

std::string SourcesPicker::chosenID() const {
    // An empty string means that nothing is chosen, but an entry whose own id is empty gives the
    // same result.
    return currentIndex() < 0 ? std::string() : currentData().toString().toStdString();
}

MiniSpinner::MiniSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    turn_.setStartValue(0.0);
    // 0 and 360 degrees look the same, so the endless loop restarts without a visible jump.
    turn_.setEndValue(360.0);
    turn_.setDuration(1000);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    turn_.start();
}

void MiniSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the middle of the widget, the rotation turns the ring around its own
    // centre.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(turn_.currentValue().toDouble());
    painter.setPen(QPen(toQColor(model::palette().textTertiary), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(-4, -4, 8, 8);
    // Qt counts arc angles in sixteenths of a degree: 270 * 16 draws three quarters of the ring,
    // and the gap makes the turning visible.
    painter.drawArc(ring, 0, 270 * 16);
}

}  // namespace glimra::app
