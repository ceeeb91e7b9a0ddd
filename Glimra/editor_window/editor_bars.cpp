/*
 * Builds the editor window's transport bar, clip context toolbar and timeline toolbar. Each
 * constructor creates its widgets once; afterwards refresh copies the editor's current state into
 * them, triggered by the editor's published values. User input goes the other way, mostly as calls
 * on the EditorView, with the zoom slider writing straight to the playback's zoom level. The
 * callbacks use the view handed to the constructor, so it has to outlive the bars.
 */
#include "Glimra/editor_window/editor_bars.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/editor_window/core/editor_commands.h"
#include "Glimra/editor_window/core/timeline_zoom.h"
#include "Glimra/editor_window/core/value_texts.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"
#include "platform/ui/time_display.h"
#include "platform/ui/transport_button.h"

namespace glimra::editor_window {
namespace {

using inspectors::toQColor;
using inspectors::whiteAt;

// The readouts sit in frames 80 points wide, or as wide as their longest time needs.
int timeDisplayWidth(const ui::TimeDisplay& display) {
    return std::max(80, display.sizeHint().width());
}

void paintStrip(QWidget& widget, model::Color background, bool topHairline, bool bottomHairline) {
    // The hairlines are filled after the background, which would cover them in the opposite order.
    QPainter painter(&widget);
    painter.fillRect(widget.rect(), toQColor(background));
    const QColor hairline = toQColor(model::editorPalette().hairline);
    if (topHairline)
        painter.fillRect(QRect(0, 0, widget.width(), 1), hairline);
    if (bottomHairline)
        painter.fillRect(QRect(0, widget.height() - 1, widget.width(), 1), hairline);
}

// Calls `refresh` after every change of the editor's project, playhead, play state, selections,
// clipboard and undo state, and of the window's state.
template <typename Refresh>
void followEditor(EditorView& view, QWidget* context, Refresh refresh) {
    editor::TimelineEditor& editor = view.editor();
    // Generic because the published values have different types. The connection stores its own
    // copy of `refresh`, so it stays usable after followEditor returns, and naming `context` as
    // receiver ends the connection when that widget is destroyed.
    auto attach = [&](auto& published) {
        auto* signal = new ui::PublishedSignal(published, context);
        QObject::connect(signal, &ui::PublishedSignal::changed, context, refresh);
    };
    attach(editor.project());
    attach(editor.playback().currentTime());
    attach(editor.playback().isPlaying());
    attach(editor.selectedClipId());
    attach(editor.selectedPiPSegmentId());
    attach(editor.selectedEffectSegmentId());
    attach(editor.selectedLayoutTransitionId());
    attach(editor.clipboardClip());
    attach(editor.canUndo());
    attach(editor.canRedo());
    QObject::connect(&view, &EditorView::stateChanged, context, refresh);
}

// Reduces the selections and the clipboard to flags. A new input added here also needs a signal in
// followEditor, or the toolbar shows its old value until something else changes.
ClipContextState contextState(EditorView& view) {
    editor::TimelineEditor& editor = view.editor();
    ClipContextState state;
    state.clipSelected = editor.selectedClipId().value().has_value();
    state.pipSegmentSelected = editor.selectedPiPSegmentId().value().has_value();
    state.effectSegmentSelected = editor.selectedEffectSegmentId().value().has_value();
    state.layoutTransitionSelected = editor.selectedLayoutTransitionId().value().has_value();
    state.clipboardFilled = editor.clipboardClip().value().has_value();
    state.canUndo = editor.canUndo().value();
    state.canRedo = editor.canRedo().value();
    state.selectedClipLinked = editor.isSelectedClipLinked();
    state.canAddPiP = view.canAddPiP();
    state.activePanel = view.activeInlinePanel();
    return state;
}

PlainButton* whiteSymbolButton(const char* symbol, int size, double opacity, QWidget* parent) {
    PlainButton::Look look;
    look.symbol = symbol;
    look.symbolSize = size;
    look.color = whiteAt(opacity);
    return new PlainButton(look, parent);
}

}  // namespace

// ---- Transport bar.

TransportBar::TransportBar(EditorView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    current_ = new ui::TimeDisplay(false, this);
    // A fixed width keeps the transport buttons from shifting as the digits change during
    // playback.
    current_->setFixedWidth(timeDisplayWidth(*current_));
    row->addWidget(current_);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Built for the paused state; the refresh at the end of the constructor corrects the icon if
    // playback is already running.
    for (const TransportItem& item : transportItems(false)) {
        auto* button = new ui::TransportButton(
            std::string(item.icon),
            item.large ? ui::TransportButton::ButtonSize::large : ui::TransportButton::ButtonSize::small, item.accent,
            this);
        // Copied out of the item because the click handler runs long after the loop's reference is
        // gone.
        const TransportAction action = item.action;
        connect(button, &QAbstractButton::clicked, this, [this, action] { view_.runTransportAction(action); });
        buttons->addWidget(button);
        buttons_.push_back(button);
    }
    row->addLayout(buttons);
    row->addStretch(1);
    duration_ = new ui::TimeDisplay(true, this);
    duration_->setFixedWidth(timeDisplayWidth(*duration_));
    row->addWidget(duration_);
    followEditor(view_, this, [this] { refresh(); });
    // Fills in the first values without waiting for a change in the editor.
    refresh();
}

void TransportBar::refresh() {
    editor::TimelineEditor& editor = view_.editor();
    current_->setSeconds(editor.playback().currentTime().value());
    duration_->setSeconds(editor.currentProject().duration());
    // Buttons are stored in the order of transportItems, and the one at index 2 is the only one
    // whose icon follows the play state. Reordering or shortening that list means changing this
    // index; the action stays the one connected in the constructor.
    buttons_[2]->setIcon(std::string(transportItems(editor.playback().isPlaying().value())[2].icon));
}

void TransportBar::paintEvent(QPaintEvent*) {
    paintStrip(*this, model::editorPalette().wellBackground, true, true);
}

// ---- Clip context toolbar.

ClipContextToolbar::ClipContextToolbar(EditorView& view, QWidget* parent)
    : QWidget(parent), view_(view), scroll_(new QScrollArea(this)) {
    auto* outer = new QHBoxLayout(this);
    // With the scroll area's 36 points the bar is 49 high, and the bottom margin keeps the buttons
    // clear of the hairline.
    outer->setContentsMargins(0, 6, 0, 7);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The content grows with the viewport, and the stretch at the row's end then keeps the buttons
    // to the left. When the window is too narrow for them the row scrolls, without visible scroll
    // bars.
    scroll_->setWidgetResizable(true);
    // Transparent so that the strip drawn in paintEvent shows through behind the buttons.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll_);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(8);
    for (const ClipContextItem& item : clipContextItems(contextState(view_))) {
        auto* button = new ContextToolbarButton(item, content);
        // The action is read from the button at the moment of the click, since refresh may have
        // given it another item since it was built.
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { view_.runClipContextAction(button->item().action); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    row->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setFixedHeight(36);
    outer->addWidget(scroll_);
    // No first refresh is needed, as the buttons were just made from the current state.
    followEditor(view_, this, [this] { refresh(); });
}

ContextToolbarButton* ClipContextToolbar::button(const QString& label) const {
    // Compares the whole text the button shows now; the first match in row order wins, and null
    // means there is none.
    for (ContextToolbarButton* candidate : buttons_) {
        if (candidate->text() == label)
            return candidate;
    }
    return nullptr;
}

void ClipContextToolbar::refresh() {
    const std::vector<ClipContextItem> items = clipContextItems(contextState(view_));
    // Items and buttons pair up by position, and buttons are neither added nor removed here.
    // clipContextItems therefore has to keep its count and order the same in every state; surplus
    // items would not be shown.
    for (size_t i = 0; i < items.size() && i < buttons_.size(); ++i)
        buttons_[i]->setItem(items[i]);
}

void ClipContextToolbar::paintEvent(QPaintEvent*) {
    paintStrip(*this, model::editorPalette().panelBackground, false, true);
}

// ---- Timeline toolbar.

TimelineToolbar::TimelineToolbar(EditorView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    addMedia_ = whiteSymbolButton("plus.circle.fill", 18, 0.7, this);
    addMedia_->setToolTip(QStringLiteral("Add media"));
    connect(addMedia_, &QAbstractButton::clicked, this, [this] { view_.presentAddMediaPanel(); });
    row->addWidget(addMedia_);
    row->addStretch(1);

    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(4);
    zoomOut_ = whiteSymbolButton("minus.magnifyingglass", 10, 0.5, this);
    connect(zoomOut_, &QAbstractButton::clicked, this, [this] { view_.zoomTimelineOut(); });
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSliderSteps);
    slider_->setFixedWidth(80);
    slider_->setFocusPolicy(Qt::NoFocus);
    // Only the user's movements write the zoom; a position set here to follow the zoom does not.
    connect(slider_, &QSlider::actionTriggered, this, [this](int) {
        // Qt emits actionTriggered before the slider's value is updated, so sliderPosition is read
        // rather than value. The scale is linear: halfway gives 0.05 + 0.5 * 2.95 = 1.525.
        const double fraction = static_cast<double>(slider_->sliderPosition()) / kSliderSteps;
        view_.editor().playback().zoomLevel().set(kMinZoomLevel + fraction * (kMaxZoomLevel - kMinZoomLevel));
    });
    zoomIn_ = whiteSymbolButton("plus.magnifyingglass", 10, 0.5, this);
    connect(zoomIn_, &QAbstractButton::clicked, this, [this] { view_.zoomTimelineIn(); });
    zoom->addWidget(zoomOut_);
    zoom->addWidget(slider_);
    zoom->addWidget(zoomIn_);
    row->addLayout(zoom);

    auto* speaker = new QLabel(this);
    speaker->setPixmap(ui::symbolPixmap("speaker.wave.2", whiteAt(0.5), 12, devicePixelRatioF()));
    row->addWidget(speaker);
    duration_ = new QLabel(this);
    duration_->setFont(inspectors::rackFont(12, QFont::Normal, true));
    duration_->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(model::editorPalette().secondaryText).name()));
    row->addWidget(duration_);

    editor::TimelineEditor& editor = view_.editor();
    // Bound last because refresh uses the slider and the duration label, which must exist by then.
    ui::bindPublished<model::TimelineProject>(editor.project(), this, [this](const auto&) { refresh(); });
    ui::bindPublished<double>(editor.playback().zoomLevel(), this, [this](double) { refresh(); });
}

void TimelineToolbar::refresh() {
    editor::TimelineEditor& editor = view_.editor();
    duration_->setText(QString::fromStdString(formatMinutesSeconds(editor.currentProject().duration())));
    const double level = editor.playback().zoomLevel().value();
    // The inverse of the slider's own mapping: level 1.0 gives 0.95 / 2.95, about a third of the
    // way along. A level that is not finite puts the handle at the left end.
    const double fraction = std::isfinite(level) ? (level - kMinZoomLevel) / (kMaxZoomLevel - kMinZoomLevel) : 0;
    const int position = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kSliderSteps));
    // While the user holds the handle its position stands; moving it to the rounded zoom would
    // pull it from under the pointer.
    if (!slider_->isSliderDown() && slider_->value() != position) {
        const QSignalBlocker block(slider_);
        slider_->setValue(position);
    }
}

void TimelineToolbar::paintEvent(QPaintEvent*) {
    paintStrip(*this, model::editorPalette().barBackground, true, false);
}

}  // namespace glimra::editor_window
