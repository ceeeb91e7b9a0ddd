#pragma once

#include <functional>
#include <string_view>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "Glimra/model/palette.h"
#include "platform/dispatch/published.h"

// Small builders the recorder window's views share: texts, symbols, one-point rules, the round and
// capsule buttons, and dimming by opacity.
// Thread: GUI.
namespace glimra::app {

// A one-line label that cuts its text with an ellipsis at the end when it is too narrow; it never
// asks for more width than it gets.
class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// A button whose label is a row of widgets: it paints a rounded background (and an optional
// outline) behind the layout the caller fills, and its whole rectangle takes clicks.
class RowButton final : public QAbstractButton {
    Q_OBJECT

public:
    RowButton(const QColor& background, const QColor& outline, qreal radius, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor outline_;
    qreal radius_;
    QHBoxLayout* row_;
};

// A plain-text label in the interface font.
QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr);
// A label showing one of the interface's symbols.
QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent = nullptr);
// A frameless vertical scroll area without scroll bars around a column on the window background;
// `column` receives the column's layout.
QScrollArea* scrollingColumn(QVBoxLayout*& column, QWidget* parent);
// A full-width rule, one point high, in the border colour.
QWidget* horizontalRule(QWidget* parent = nullptr);
// Paints the widget's whole rectangle in the colour (for bars and panels).
void fillBackground(QWidget* widget, const QColor& color);
// Draws the widget (and its children) at the opacity; 1 removes the effect.
void setWidgetOpacity(QWidget* widget, double opacity);
double widgetOpacity(const QWidget* widget);

// The header's text tabs ("Timeline", "Import"): a symbol and a 12-point medium text on a rounded
// background.
QToolButton* capsuleButton(std::string_view symbol, const QString& text, const QColor& foreground,
                           const QColor& background, const QString& toolTip, QWidget* parent = nullptr);
// A plain symbol button without chrome (the header's Projects and Settings, the sheet's close).
QToolButton* symbolButton(std::string_view symbol, const QColor& color, int size, const QString& toolTip,
                          QWidget* parent = nullptr);
// A round button of `diameter` with a symbol on a filled circle.
QToolButton* roundSymbolButton(std::string_view symbol, const QColor& foreground, const QColor& background,
                               int diameter, int symbolSize, const QString& toolTip, QWidget* parent = nullptr);

// Keeps a subscription for as long as its Qt parent lives.
class SubscriptionHolder final : public QObject {
public:
    SubscriptionHolder(dispatch::Subscription subscription, QObject* parent)
        : QObject(parent), subscription_(std::move(subscription)) {}

private:
    dispatch::Subscription subscription_;
};

// Calls `apply` with the value now and with every change, while `context` lives.
template <typename T, typename Apply>
void watch(const dispatch::Published<T>& published, QObject* context, Apply apply) {
    new SubscriptionHolder(published.subscribe(std::function<void(const T&)>(std::move(apply))), context);
}

// A line field on the surface colour, outlined in the border colour with corner radius 8.
QLineEdit* surfaceField(const QString& placeholder, int pixelSize, int verticalPadding, QWidget* parent = nullptr);
// Keeps the field and the text value in step both ways.
void bindText(QLineEdit* field, dispatch::Published<std::string>& text);

// The sheets' keys: Ctrl+Return confirms, Ctrl+Escape skips.
bool isConfirmKey(const QKeyEvent* event);
bool isSkipKey(const QKeyEvent* event);

// The css rgba() text of a colour, for style sheets.
QString cssColor(const QColor& color);

}  // namespace glimra::app
