/*
 * Builds and styles the small widgets that the recorder window's views are put together from, with
 * colors from model::palette() or from the caller. Colors reach Qt in two main ways: cssColor
 * writes them into the style sheets of fields and buttons, and fillBackground sets them in a
 * widget's palette. The builders return a widget for the caller to place, while bindText and
 * setWidgetOpacity work on one that exists already.
 */
#include "Glimra/app/recorder_widgets.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "Glimra/app/qt_look.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {

// The modifiers are tested as a mask, so Ctrl+Shift+Return counts too. Key_Enter is the key on the
// keypad.
bool isConfirmKey(const QKeyEvent* event) {
    return (event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

bool isSkipKey(const QKeyEvent* event) {
    return (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_Escape;
}

// Red, green and blue are written as 0 to 255 but alpha as a fraction with three decimals: red at
// alpha 128 becomes "rgba(255, 0, 0, 0.502)".
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored makes layouts disregard the width of the text, so setting a shorter or longer text
    // in elide does not itself ask for another width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    // The whole text is kept apart because text() may hold the cut one; every resize cuts again
    // from full_, so a widened label gets its letters back.
    full_ = text;
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width())));
    // The tool tip shows the whole text only while it is cut; the empty string clears an earlier
    // tip.
    setToolTip(text() == full_ ? QString() : full_);
}

RowButton::RowButton(const QColor& background, const QColor& outline, qreal radius, QWidget* parent)
    : QAbstractButton(parent), background_(background), outline_(outline), radius_(radius) {
    row_ = new QHBoxLayout(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RowButton::sizeHint() const {
    return row_->sizeHint();
}

void RowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outline_.alpha() > 0 ? QPen(outline_, 0.5) : Qt::NoPen);
    painter.setBrush(background_);
    // The 0.5 pen is centred on the path, so an inset of 0.25 keeps it inside the widget: at a
    // width of 100 the path runs from 0.25 to 99.75 and the outline from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
}

QLineEdit* surfaceField(const QString& placeholder, int pixelSize, int verticalPadding, QWidget* parent) {
    const model::Palette& colors = model::palette();
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(glimraFont(pixelSize));
    // The first arg call fills %1 to %3 together; the second then fills %4, the lowest marker
    // left, with the padding.
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3;"
                                        " border-radius: 8px; padding: %4px 10px; }")
                             .arg(cssColor(toQColor(colors.textPrimary)), cssColor(toQColor(colors.surface)),
                                  cssColor(toQColor(colors.border)))
                             .arg(verticalPadding));
    return field;
}

void bindText(QLineEdit* field, dispatch::Published<std::string>& text) {
    // textEdited fires for the user's edits but not for setText, so a value written back by the
    // watch below does not return here. `text` is held by reference and must outlive the field.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&text](const QString& typed) { text.set(typed.toStdString()); });
    watch(text, field, [field](const std::string& value) {
        const QString shown = QString::fromStdString(value);
        // While the user types, the value comes back equal to the field's text; setting it again
        // would move the cursor to the end.
        if (field->text() != shown)
            field->setText(shown);
    });
}

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    return ui::makePlainLabel(text, glimraFont(pixelSize, weight), color, parent);
}

QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ui::symbolPixmap(symbol, color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QScrollArea* scrollingColumn(QVBoxLayout*& column, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    fillBackground(content, toQColor(model::palette().appBackground));
    // The layout has to be on the content before setWidget, as QScrollArea requires. setWidget
    // then takes ownership of the content, which is why it is made without a parent.
    column = new QVBoxLayout(content);
    scroll->setWidget(content);
    return scroll;
}

QWidget* horizontalRule(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setFixedHeight(1);
    rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fillBackground(rule, toQColor(model::palette().border));
    return rule;
}

void fillBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The effect is made at the first opacity below 1 and reused after that: 0.5 then 0.8 changes one
// effect, and 1.0 removes it, so a fully opaque widget is painted directly. setGraphicsEffect
// deletes the effect it replaces, so `effect` must not be used after the removal.
void setWidgetOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double widgetOpacity(const QWidget* widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QToolButton* capsuleButton(std::string_view symbol, const QString& text, const QColor& foreground,
                           const QColor& background, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    // The icon gets the foreground color here because the style sheet's color applies to the text
    // alone.
    button->setIcon(ui::symbolIcon(symbol, foreground, 12));
    button->setIconSize(QSize(12, 12));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(glimraFont(12, QFont::Medium));
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 8px;"
                                         " padding: 5px 10px; spacing: 4px; }")
                              .arg(cssColor(foreground), cssColor(background)));
    return button;
}

QToolButton* symbolButton(std::string_view symbol, const QColor& color, int size, const QString& toolTip,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(ui::symbolIcon(symbol, color, size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    return button;
}

QToolButton* roundSymbolButton(std::string_view symbol, const QColor& foreground, const QColor& background,
                               int diameter, int symbolSize, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(ui::symbolIcon(symbol, foreground, symbolSize));
    button->setIconSize(QSize(symbolSize, symbolSize));
    button->setFixedSize(diameter, diameter);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    // A radius of half the side turns the square into a circle: diameter 36 gives 18. The division
    // is whole, so 25 gives 12.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }")
                              .arg(diameter / 2)
                              .arg(cssColor(background)));
    return button;
}

}  // namespace glimra::app
