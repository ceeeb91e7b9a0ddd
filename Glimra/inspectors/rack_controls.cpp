#include "Glimra/inspectors/rack_controls.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {

RackKnobCell::RackKnobCell(const RackKnobSpec& spec, std::function<void(double)> setter, QWidget* parent)
    : QWidget(parent), valueTextRule_(spec.valueText) {
    const auto& palette = model::editorPalette();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 6, 0, 6);
    stack->setSpacing(5);

    dial_ = new AudioDial(spec.lower, spec.upper, toQColor(palette.accent), this);
    dial_->setFixedSize(48, 48);
    dial_->onChange(std::move(setter));
    stack->addWidget(dial_, 0, Qt::AlignHCenter);

    label_ = makeRackLabel(QString::fromUtf8(spec.label.data(), qsizetype(spec.label.size())),
                           rackFont(8, QFont::DemiBold), toQColor(palette.secondaryText), this);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setMaximumHeight(2 * label_->fontMetrics().height());
    stack->addWidget(label_);

    valueLabel_ = makeRackLabel({}, rackFont(9, QFont::Normal, true), toQColor(palette.tertiaryText), this);
    valueLabel_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(valueLabel_);
}

void RackKnobCell::setValue(double value) {
    dial_->setValue(value);
    valueLabel_->setText(QString::fromStdString(valueTextRule_(value)));
}

void RackKnobCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedRect(painter, rect(), 4, toQColor(model::editorPalette().wellBackground));
}

RackSectionCard::RackSectionCard(const QString& title, const char* icon, const QString& subtitle, int contentWidth,
                                 QWidget* parent)
    : QWidget(parent) {
    const auto& palette = model::editorPalette();
    setFixedWidth(contentWidth + 20);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(10, 10, 10, 10);
    stack_->setSpacing(10);

    auto* header = new QVBoxLayout;
    header->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(ui::symbolPixmap(icon, toQColor(palette.secondaryText), 11, devicePixelRatioF()));
    titleRow->addWidget(iconLabel);
    titleRow->addWidget(makeRackLabel(title, rackFont(10, QFont::DemiBold), toQColor(palette.secondaryText), this));
    titleRow->addStretch();
    header->addLayout(titleRow);
    if (!subtitle.isEmpty())
        header->addWidget(makeRackLabel(subtitle, rackFont(9, QFont::Medium), toQColor(palette.tertiaryText), this));
    stack_->addLayout(header);
}

void RackSectionCard::addContent(QWidget* widget) {
    stack_->addWidget(widget);
}

void RackSectionCard::addContent(QLayout* layout) {
    stack_->addLayout(layout);
}

void RackSectionCard::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    paintRoundedRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, toQColor(palette.raisedBackground),
                     toQColor(palette.strongHairline));
}

}  // namespace glimra::inspectors
