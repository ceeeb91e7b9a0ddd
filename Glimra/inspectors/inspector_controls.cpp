/*
 * Supplies the building blocks of the inspector panels: a painted frame, rows and headers to fill
 * it, and the buttons, cards, tiles and slider that go into them. Panels stack rows into the
 * frame's vertical layout, and scrolling rows keep a stretch as their last item, which both the
 * callers' inserts and clearScrollingRow depend on. The custom buttons hold appearance state that
 * their setters store before asking for a repaint. Input goes out through Qt signals or callbacks.
 * Ownership follows Qt parents and layouts, so helpers return plain pointers that callers need not
 * delete.
 */
#include "Glimra/inspectors/inspector_controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {
namespace {

QColor accent() {
    return toQColor(model::editorPalette().accent);
}

}  // namespace

InlinePanelFrame::InlinePanelFrame(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
    rows_->setContentsMargins(0, 8, 0, 8);
    rows_->setSpacing(8);
    setAttribute(Qt::WA_StyledBackground, false);
}

void InlinePanelFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(model::editorPalette().panelBackground));
    const QColor hairline = whiteAt(0.08);
    painter.fillRect(QRect(0, 0, width(), 1), hairline);
    painter.fillRect(QRect(0, height() - 1, width(), 1), hairline);
}

QPixmap closeCircleIcon(double opacity, int size, qreal devicePixelRatio) {
    return ui::symbolPixmap("xmark.circle.fill", whiteAt(opacity), size, devicePixelRatio);
}

QHBoxLayout* insetRow(QVBoxLayout* rows, int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(spacing);
    rows->addLayout(row);
    return row;
}

QPushButton* addPanelHeader(InlinePanelFrame& panel, const QString& title, std::function<void()> onClose,
                            QWidget* beforeClose) {
    QHBoxLayout* header = insetRow(panel.rows());
    header->addWidget(makeRackLabel(title, rackFont(13, QFont::DemiBold), Qt::white, &panel));
    header->addStretch(1);
    // The stretch before this point pushes everything after it to the right, so the extra widget
    // ends up directly left of the close button.
    if (beforeClose)
        header->addWidget(beforeClose);
    auto* close = new QPushButton(&panel);
    close->setFlat(true);
    close->setIcon(QIcon(closeCircleIcon(0.4, 16, 2.0)));
    close->setIconSize(QSize(16, 16));
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    close->setAccessibleName(QStringLiteral("Close"));
    // The panel is the connection's context, so the callback is dropped along with it; an empty
    // callback is allowed and makes the press do nothing.
    QObject::connect(close, &QPushButton::clicked, &panel, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    header->addWidget(close);
    return close;
}

QHBoxLayout* addScrollingRow(InlinePanelFrame& panel, int spacing, int height, int verticalPadding) {
    auto* scroll = new QScrollArea(&panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(height);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, verticalPadding, 12, verticalPadding);
    row->setSpacing(spacing);
    // Must stay the last item: callers insert at count() - 1, which is 0 in an empty row, and the
    // stretch takes the spare width so items sit at the left.
    row->addStretch(1);
    scroll->setWidget(content);
    panel.rows()->addWidget(scroll);
    return row;
}

void clearScrollingRow(QHBoxLayout* row) {
    // Stops at one item so the trailing stretch survives for the next fill.
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Hiding takes the widget off the screen at once, while deletion waits for the event
            // loop, because a press on one of these very widgets can lead here, as with a filter
            // chip that selects its layer.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

DoubleSlider* addSliderRow(QVBoxLayout* rows, QWidget* parent, const QString& label, double minimum, double maximum,
                           int valueWidth, QLabel** value) {
    auto* row = new QHBoxLayout;
    row->addWidget(makeRackLabel(label, rackFont(11, QFont::Normal), whiteAt(0.5), parent));
    auto* slider = new DoubleSlider(minimum, maximum, parent);
    slider->setTint(accent());
    row->addWidget(slider, 1);
    if (value) {
        *value = makeRackLabel({}, rackFont(11, QFont::Normal), whiteAt(0.7), parent);
        (*value)->setFixedWidth(valueWidth);
        (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(*value);
    }
    rows->addLayout(row);
    return slider;
}

namespace {

// Holds the slider's undo group open while it is pressed; a child of the slider.
class DragUndoGroup final : public QObject {
public:
    // The open_ flag turns repeated presses into one begin, and close ends the group only if one
    // was begun, so the editor's calls stay paired.
    DragUndoGroup(QAbstractSlider& slider, editor::TimelineEditor& editor) : QObject(&slider), editor_(editor) {
        connect(&slider, &QAbstractSlider::sliderPressed, this, [this] {
            if (!std::exchange(open_, true))
                editor_.beginUndoGroup();
        });
        connect(&slider, &QAbstractSlider::sliderReleased, this, [this] { close(); });
    }
    // Ends the group of a slider destroyed in mid-drag; the editor must therefore outlive the
    // slider.
    ~DragUndoGroup() override { close(); }

private:
    void close() {
        if (std::exchange(open_, false))
            editor_.endUndoGroup();
    }

    editor::TimelineEditor& editor_;
    bool open_ = false;
};

}  // namespace

void groupUndoWhileDragged(QAbstractSlider& slider, editor::TimelineEditor& editor) {
    new DragUndoGroup(slider, editor);
}

// ---- PillButton

PillButton::PillButton(const QString& text, QWidget* parent, std::string_view symbol)
    : QPushButton(text, parent), symbol_(symbol) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    look_.text = whiteAt(0.6);
    look_.fill = whiteAt(0.05);
}

void PillButton::setLook(const Look& look) {
    look_ = look;
    // Padding is part of sizeHint, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// With text 50 wide, a line height of 14, paddings of 8 and 4 and a symbol, the hint is 50 + 16 +
// 17 = 83 by 14 + 8 = 22. The symbol is a square of the line height followed by a gap of 3, just
// as paintEvent draws it.
QSize PillButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * look_.paddingX;
    if (!symbol_.empty())
        width += metrics.height() + 3;
    return {width, metrics.height() + 2 * look_.paddingY};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps a one-pixel border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius asks for fully rounded ends, so a button 22 pixels high has a box of 21
    // and a radius of 10.5.
    const qreal radius = look_.radius < 0 ? box.height() / 2 : look_.radius;
    painter.setPen(look_.border.isValid() ? QPen(look_.border, look_.borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(look_.fill);
    painter.drawRoundedRect(box, radius, radius);
    QColor text = look_.text;
    if (!isEnabled())
        text.setAlphaF(text.alphaF() * 0.4f);
    const QFontMetrics metrics(font());
    int x = look_.paddingX;
    if (!symbol_.empty()) {
        const int side = metrics.height();
        painter.drawPixmap(x, (height() - side) / 2, ui::symbolPixmap(symbol_, text, side, devicePixelRatioF()));
        x += side + 3;
    }
    painter.setPen(text);
    painter.setFont(font());
    // Centred text uses the whole button and ignores the space taken by a symbol. Left-aligned
    // text starts at x: in a button 83 wide with padding 8 and a 14-pixel symbol that is 25,
    // leaving 51 for the text.
    if (look_.centered)
        painter.drawText(rect(), Qt::AlignCenter, this->text());
    else
        painter.drawText(QRect(x, 0, width() - x - look_.paddingX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         this->text());
}

// ---- DoubleSlider

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    // QSlider counts in integers, so the double range is cut into kSteps equal steps, and
    // setDoubleValue and doubleValue convert between the two.
    setRange(0, kSteps);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int) {
        if (onValue)
            onValue(doubleValue());
    });
}

void DoubleSlider::setDoubleValue(double value) {
    // The user's hand wins: a value pushed in during a drag is dropped.
    if (isSliderDown())
        return;
    const double span = maximum_ - minimum_;
    // For a range of 0 to 1.6, 0.8 gives 0.5 and 2.0 is held at 1. Not-a-number, infinity and an
    // empty or reversed range all give 0 instead of reaching lround.
    const double fraction = std::isfinite(value) && span > 0 ? std::clamp((value - minimum_) / span, 0.0, 1.0) : 0.0;
    // Keeps valueChanged quiet, so onValue reports only changes that did not come through this
    // setter.
    const QSignalBlocker blocker(this);
    setValue(int(std::lround(fraction * kSteps)));
}

// A value set and read back can differ by up to half a step, since the slider stores the rounded
// position.
double DoubleSlider::doubleValue() const {
    return minimum_ + (maximum_ - minimum_) * double(value()) / kSteps;
}

void DoubleSlider::setTint(const QColor& tint) {
    setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 3px; background: rgba(255,255,255,40); "
                                 "border-radius: 1px; }"
                                 "QSlider::sub-page:horizontal { background: %1; border-radius: 1px; }"
                                 "QSlider::handle:horizontal { background: white; width: 12px; margin: -5px 0; "
                                 "border-radius: 6px; }")
                      .arg(tint.name()));
}

QCheckBox* makeToggle(const QString& title, const QColor& textColor, QWidget* parent) {
    auto* toggle = new QCheckBox(title, parent);
    toggle->setFont(rackFont(11, QFont::Normal));
    // HexArgb keeps the alpha that plain name() would drop, so a translucent text colour stays
    // translucent.
    toggle->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(textColor.name(QColor::HexArgb)));
    return toggle;
}

// ---- EffectCard

EffectCard::EffectCard(std::string icon, const QString& label, QColor color, QWidget* parent)
    : QPushButton(parent), icon_(std::move(icon)), label_(label), color_(color) {
    setFixedSize(84, 58);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
}

void EffectCard::setColor(const QColor& color) {
    color_ = color;
    update();
}

void EffectCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = color_;
    // Scales with the card's own alpha, so a colour dimmed to 0.5 gets a border of 0.175.
    border.setAlphaF(color_.alphaF() * 0.35f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(hexColor("1E2126"));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QPixmap symbol = ui::symbolPixmap(icon_, color_, 18, devicePixelRatioF());
    const int top = 10;
    // If there is no pixmap, a 14-pixel rounded square in the card's colour stands in, set 2
    // pixels in so that it is centred in the 18-pixel space of the symbol.
    if (!symbol.isNull())
        painter.drawPixmap((width() - 18) / 2, top, symbol);
    else
        paintRoundedRect(painter, QRectF((width() - 14) / 2.0, top + 2, 14, 14), 3, color_);
    painter.setPen(hexColor("A2A6AE"));
    painter.setFont(rackFont(10, QFont::Medium));
    painter.drawText(QRect(2, top + 18 + 5, width() - 4, 16), Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(label_, Qt::ElideRight, width() - 4));
}

// ---- FilterThumbnailButton

namespace {

// The gradient square of a filter tile. Selection is fixed at construction, so a tile whose state
// changes is replaced by a new one.
class SwatchButton final : public QPushButton {
public:
    SwatchButton(std::vector<QColor> colors, bool selected, QWidget* parent)
        : QPushButton(parent), colors_(std::move(colors)), selected_(selected) {
        setFixedSize(56, 40);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        // Spreads the stops evenly, so three colours fall at 0, 0.5 and 1; a single colour goes to
        // 0, which avoids dividing by zero.
        for (size_t i = 0; i < colors_.size(); ++i)
            gradient.setColorAt(colors_.size() > 1 ? double(i) / double(colors_.size() - 1) : 0, colors_[i]);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(selected_ ? QPen(accent(), 2) : QPen(Qt::NoPen));
        painter.setBrush(gradient);
        painter.drawRoundedRect(box, 6, 6);
    }

private:
    std::vector<QColor> colors_;
    bool selected_;
};

}  // namespace

FilterThumbnailButton::FilterThumbnailButton(const QString& name, bool selected, bool favorite,
                                             std::vector<QColor> colors, std::function<void()> onTap,
                                             std::function<void()> onFavorite, QWidget* parent)
    : QWidget(parent), name_(name), selected_(selected), favorite_(favorite) {
    setFixedWidth(60);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->setAlignment(Qt::AlignHCenter);
    swatch_ = new SwatchButton(std::move(colors), selected, this);
    swatch_->setAccessibleName(name);
    // onTap is called without a check, so it must not be empty; onFavorite may be, and then no
    // heart is made.
    connect(swatch_, &QPushButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    column->addWidget(swatch_, 0, Qt::AlignHCenter);
    if (onFavorite) {
        // As a child of the swatch the heart takes its own clicks, so marking a favourite does not
        // also choose the look.
        heart_ = new QPushButton(swatch_);
        heart_->setFlat(true);
        heart_->setFixedSize(12, 12);
        heart_->move(swatch_->width() - 12 - 2, 2);
        heart_->setIcon(ui::symbolIcon(favorite ? "heart.fill" : "heart", favorite ? accent() : whiteAt(0.4), 8));
        heart_->setIconSize(QSize(8, 8));
        heart_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        connect(heart_, &QPushButton::clicked, this, [onFavorite = std::move(onFavorite)] { onFavorite(); });
    }
    auto* label = makeRackLabel(name, rackFont(9, QFont::Medium), selected ? accent() : whiteAt(0.6), this);
    label->setAlignment(Qt::AlignHCenter);
    label->setFixedWidth(60);
    // Shortened only after the label exists, because its own font decides what fits in 60 pixels;
    // the swatch's accessible name keeps the full text.
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 60));
    column->addWidget(label);
}

// ---- InspectorTile

InspectorTile::InspectorTile(std::string symbol, const QString& title, int symbolSize, int titleSize, QWidget* parent)
    : QPushButton(title, parent), symbol_(std::move(symbol)), symbolSize_(symbolSize) {
    setFlat(true);
    setFont(rackFont(titleSize, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InspectorTile::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void InspectorTile::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

QSize InspectorTile::sizeHint() const {
    const QFontMetrics metrics(font());
    // A 16-pixel symbol and a line height of 13 give a height of 10 + 16 + 4 + 13 + 10 = 53; very
    // short titles still get a width of 40.
    return {std::max(metrics.horizontalAdvance(text()) + 12, 40), 10 + symbolSize_ + 4 + metrics.height() + 10};
}

void InspectorTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    QColor fill = selected_ ? accent() : whiteAt(0.05);
    if (selected_)
        fill.setAlphaF(0.2f);
    // The inset of 0.75 is half the 1.5-pixel pen, so the selected outline is not clipped at the
    // edges.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(selected_ ? QPen(accent(), 1.5) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    const QColor tint = selected_ ? accent() : whiteAt(0.7);
    const QFontMetrics metrics(font());
    const int contentHeight = symbolSize_ + 4 + metrics.height();
    const int top = (height() - contentHeight) / 2;
    const QPixmap symbol = ui::symbolPixmap(symbol_, tint, symbolSize_, devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap((width() - symbolSize_) / 2, top, symbol);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(QRect(2, top + symbolSize_ + 4, width() - 4, metrics.height()), Qt::AlignCenter,
                     metrics.elidedText(text(), Qt::ElideRight, width() - 4));
}

QPushButton* makeAccentAction(std::string_view symbol, const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setIcon(ui::symbolIcon(symbol, accent(), 11));
    button->setIconSize(QSize(11, 11));
    button->setFont(rackFont(11, QFont::Normal));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: rgba(255,255,255,13); border: none; "
                                         "border-radius: 5px; padding: 3px 8px; }")
                              .arg(accent().name()));
    return button;
}

QLabel* makeSectionHeader(const QString& title, QWidget* parent) {
    return makeRackLabel(title.toUpper(), rackFont(10, QFont::Medium), whiteAt(0.4), parent);
}

QWidget* makeDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints its palette's window colour only with this on.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, whiteAt(0.2 * 0.5));
    line->setPalette(palette);
    return line;
}

}  // namespace glimra::inspectors
