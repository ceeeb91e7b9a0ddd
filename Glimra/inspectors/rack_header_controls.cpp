/*
 * Draws the header row's small controls entirely with QPainter, without child widgets. Their size
 * policies are fixed, so sizeHint decides how large each one gets, and its paddings and font have
 * to agree with what paintEvent draws. The status pill and the preset chip hold state set from
 * outside and repaint only when it changes. The switch and the two kinds of button leave clicks
 * and keyboard to QAbstractButton.
 */
#include "Glimra/inspectors/rack_header_controls.h"

#include <QPainter>

#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::inspectors {
namespace {

// Shared by sizeHint and paintEvent, so that the text is drawn in the font it was measured with.
QFont pillFont() {
    return rackFont(10, QFont::DemiBold);
}

}  // namespace

AudioMeterStatusPill::AudioMeterStatusPill(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AudioMeterStatusPill::setStatus(bool isLive, const QString& text) {
    if (isLive == isLive_ && text == text_)
        return;
    // Compared before text_ is overwritten. Only the text affects the width; going live or idle
    // changes just the colours and needs no new layout.
    const bool resized = text != text_;
    isLive_ = isLive;
    text_ = text;
    if (resized)
        updateGeometry();
    update();
}

QSize AudioMeterStatusPill::sizeHint() const {
    const QFontMetrics metrics(pillFont());
    // Left padding 7, dot 6 and gap 4 add up to 17, where paintEvent starts the text; 7 more
    // follow on the right. A text 30 px wide gives a pill of 54.
    return {7 + 6 + 4 + metrics.horizontalAdvance(text_) + 7, 3 + metrics.height() + 3};
}

void AudioMeterStatusPill::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    const QRectF capsule(rect());
    paintRoundedRect(painter, capsule, capsule.height() / 2, toQColor(palette.wellBackground));
    QColor dot = isLive_ ? hexColor("34D399") : toQColor(palette.tertiaryText);
    if (!isLive_)
        dot.setAlphaF(0.5f);
    // Centred on the capsule's height: in a pill 18 px high the dot runs from 6 to 12.
    paintRoundedRect(painter, QRectF(7, capsule.center().y() - 3, 6, 6), 3, dot);
    painter.setFont(pillFont());
    painter.setPen(isLive_ ? hexColor("6EE7B7") : toQColor(palette.tertiaryText));
    painter.drawText(QRectF(17, 0, width() - 17, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

RackSwitch::RackSwitch(QWidget* parent) : QAbstractButton(parent) {
    // A click now flips the checked state and repaints, so paintEvent only has to read
    // isChecked().
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RackSwitch::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(painter, track, track.height() / 2,
                     isChecked() ? toQColor(palette.accent) : toQColor(palette.strongHairline));
    const qreal knob = track.height() - 3;
    // The knob keeps 1.5 px from the track all round. At the hinted 26 x 15 the track is 25 x 14
    // and the knob 11, so its left edge is at 2 when off and at 13 when on.
    const qreal x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    paintRoundedRect(painter, QRectF(x, track.top() + 1.5, knob, knob), knob / 2, toQColor(palette.primaryText));
}

AudioPresetChip::AudioPresetChip(model::AudioFXPreset preset, QWidget* parent)
    : QAbstractButton(parent), preset_(preset) {
    const std::string_view title = enumToString(preset);
    setText(QString::fromUtf8(title.data(), qsizetype(title.size())).toUpper());
    setFont(rackFont(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The active flag is separate from the button's checked state: a click does not change it, so the
// owner has to call this on each chip concerned.
void AudioPresetChip::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    update();
}

QSize AudioPresetChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return {8 + metrics.horizontalAdvance(text()) + 8, 5 + metrics.height() + 5};
}

void AudioPresetChip::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    // The inset keeps the inactive chip's 1 px outline inside the widget.
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (active_)
        paintRoundedRect(painter, chip, 4, toQColor(palette.accent));
    else
        paintRoundedRect(painter, chip, 4, toQColor(palette.panelBackground), toQColor(palette.hairline));
    painter.setFont(font());
    painter.setPen(active_ ? QColor::fromRgbF(0, 0, 0, 0.85f) : toQColor(palette.secondaryText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

RackTextButton::RackTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RackTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The text is drawn centred, so the 2 extra pixels leave one on each side.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

void RackTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace glimra::inspectors
