/*
 * Builds the knob cell and the section card out of child widgets in vertical layouts, and paints
 * only the rounded background of each by hand. A drag on the dial goes out through the setter
 * given at construction, while a new value comes in through setValue, which updates dial and text
 * together. The cell fits its label again on each resize, since wrapping depends on the width.
 * Colours come from the editor palette, and shapes, fonts and labels from the rack painting
 * helpers.
 */
#include "Glimra/inspectors/rack_controls.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {

RackKnobCell::RackKnobCell(const RackKnobSpec& spec, std::function<void(double)> setter, QWidget* parent)
    : QWidget(parent),
      valueTextRule_(spec.valueText),
      labelText_(QString::fromUtf8(spec.label.data(), qsizetype(spec.label.size()))) {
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
    stack->addWidget(label_);

    // Starts empty: the cell shows a value text only after the first setValue.
    valueLabel_ = makeRackLabel({}, rackFont(9, QFont::Normal, true), toQColor(palette.tertiaryText), this);
    valueLabel_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(valueLabel_);
}

// The value text changes only here. The dial's own callback does not touch it, so the owner has to
// pass a changed value back for the text to follow.
void RackKnobCell::setValue(double value) {
    dial_->setValue(value);
    valueLabel_->setText(QString::fromStdString(valueTextRule_(value)));
}

void RackKnobCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLabel();
}

void RackKnobCell::fitLabel() {
    const int width = std::max(1, this->width());
    const auto fits = [&](const QFont& font, const QString& text) {
        const QFontMetrics metrics(font);
        // The height of 10000 leaves the wrapped text room to grow, so the box tells how tall it
        // really is.
        const QRect box = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignHCenter, text);
        return box.height() <= 2 * metrics.height();
    };
    // Each fit starts again from size 8 and the full labelText_, so a cell that gets wider gets
    // back its larger font and whole text.
    QFont font = rackFont(8, QFont::DemiBold);
    if (!fits(font, labelText_))
        font = rackFont(7, QFont::DemiBold);  // the smallest whole size not below 80 % of 8
    QString shown = labelText_;
    // Each pass makes the text one character shorter: the first drops two and adds the ellipsis,
    // later ones drop the ellipsis and one more. "Gain" would go to "Ga…", "G…" and at last "…",
    // where the size check ends the loop.
    while (shown.size() > 1 && !fits(font, shown))
        shown = shown.left(shown.size() - 2) + QChar(0x2026);
    label_->setFont(font);
    label_->setText(shown);
    const QFontMetrics metrics(font);
    const int height = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height();
    // At least one line is kept, so an empty label still takes up its row.
    label_->setFixedHeight(std::clamp(height, metrics.height(), 2 * metrics.height()));
}

void RackKnobCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedRect(painter, rect(), 4, toQColor(model::editorPalette().wellBackground));
}

RackSectionCard::RackSectionCard(const QString& title, const char* icon, const QString& subtitle, int contentWidth,
                                 QWidget* parent)
    : QWidget(parent) {
    const auto& palette = model::editorPalette();
    // Room for the 10 px margins left and right: a content width of 280 gives a card of 300.
    setFixedWidth(contentWidth + 20);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(10, 10, 10, 10);
    stack_->setSpacing(10);

    // The header is a layout of its own, so title and subtitle stay 1 px apart while the stack's
    // 10 px spacing applies only between header and content.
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

// The layout makes the widget a child of the card, which then owns it.
void RackSectionCard::addContent(QWidget* widget) {
    stack_->addWidget(widget);
}

void RackSectionCard::addContent(QLayout* layout) {
    stack_->addLayout(layout);
}

void RackSectionCard::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    // Half a pixel inside the widget, the 1 px outline centred on this edge is not clipped.
    paintRoundedRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, toQColor(palette.raisedBackground),
                     toQColor(palette.strongHairline));
}

}  // namespace glimra::inspectors
