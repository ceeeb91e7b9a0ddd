/*
 * Builds the row once, from left to right, and then only hands out its label and control.
 */
#include "Glimra/app/glimra_setting_row.h"

#include <QHBoxLayout>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/model/palette.h"

namespace glimra::app {

GlimraSettingRow::GlimraSettingRow(const QString& label, std::string_view icon, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    const model::Palette& colors = model::palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    auto* iconBox = new QWidget(this);
    // A fixed box gives labels in stacked rows the same left edge, however wide each symbol is.
    iconBox->setFixedWidth(18);
    auto* iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(symbolLabel(icon, toQColor(colors.textMuted), 13, iconBox), 0, Qt::AlignCenter);
    row->addWidget(iconBox);
    label_ = textLabel(label, 13, QFont::Normal, toQColor(colors.textSecondary), this);
    row->addWidget(label_);
    row->addSpacing(12);
    // The spacing before it is the minimum gap; the stretch takes the remaining width and pushes
    // the control to the end.
    row->addStretch(1);
    // Null content leaves a row with just its symbol and label.
    if (content_)
        row->addWidget(content_);
    setMinimumHeight(32);
    setAttribute(Qt::WA_StyledBackground, false);
}

}  // namespace glimra::app
