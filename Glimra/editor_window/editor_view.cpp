/*
 * Assembles the editor window's content, holds the state that belongs to the window (open panel,
 * sheets, rename, sidebar) and runs what the bars and keys ask for. A press calls a setter or an
 * operation here; it changes the state, makes or removes the widgets that go with it, and emits
 * stateChanged, on which the header rereads the view. Edits of the project go to the
 * TimelineEditor instead, and its published values come back to drive the effect settings panel.
 * Sheets report their closing through the same setters that opened them, and those ignore a value
 * already set, which ends the round trip.
 */
#include "Glimra/editor_window/editor_view.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/core/editor_commands.h"
#include "Glimra/editor_window/core/timeline_zoom.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_error_alert.h"
#include "Glimra/editor_window/editor_header_bar.h"
#include "Glimra/editor_window/export_sheet.h"
#include "Glimra/editor_window/keyboard_shortcuts_view.h"
#include "Glimra/editor_window/pip_settings_sheet.h"
#include "Glimra/editor_window/placeholder_panel.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/editor_window/qt_key_press.h"
#include "Glimra/editor_window/save_conflict_alert.h"
#include "Glimra/editor_window/save_failure_notice.h"
#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/inspectors/core/audio_rack_controller.h"
#include "Glimra/inspectors/core/editor_audio_rack_port.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "Glimra/model/project_manager.h"
#include "Glimra/preview/audio_fx_meter_view_model.h"
#include "Glimra/preview/live_preview.h"
#include "Glimra/timeline_view/core/lane_list.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/scroll_area_wheel.h"
#include "platform/ui/window_fit.h"

namespace glimra::editor_window {
namespace {

using inspectors::toQColor;

constexpr int kSidebarWidth = 240;
constexpr int kSidebarAnimationMs = 180;
constexpr int kPanelAnimationMs = 200;
constexpr int kZoomAnimationMs = 150;
constexpr int kTimelineHeight = 200;
constexpr int kAudioPanelHeight = 300;
// On a low window the audio panel gives way down to this height (its rack scrolls inside) while the
// preview column keeps its own least height.
constexpr int kLeastAudioPanelHeight = 180;
constexpr int kLeastPreviewColumnHeight = 240;
// The least room under the header's keyboard button the shortcut card opens into.
constexpr int kLeastShortcutsHeight = 240;
// The close button's distance from the rack's trailing edge.
constexpr int kCloseButtonInset = 10;

// The rack's path to the preview's sound: the live preview's audio-mix swap when the editor has
// one, else an audio-mix rebuild.
class EditorAudioRackPreview final : public inspectors::AudioRackPreview {
public:
    explicit EditorAudioRackPreview(editor::TimelineEditor& editor) : editor_(editor) {}
    // The controller is looked up on each call, as the editor may hold none or one of another
    // kind. dynamic_cast gives null in both cases and the answer is then false, the same as when
    // the live preview itself declines.
    bool hotSwapAudioMix() override {
        auto* live = dynamic_cast<preview::LivePreview*>(editor_.previewController());
        return live && live->hotSwapAudioMix();
    }
    void scheduleAudioMixRebuild() override { editor_.schedulePreviewRebuild(editor::PreviewRebuildReason::audioMix); }

private:
    editor::TimelineEditor& editor_;
};

// A widget that paints a background and hairlines over its edges.
class Region final : public QWidget {
public:
    // Call sites fill this by position (background, top, bottom, trailing, outline), so a new
    // field belongs at the end. The outline flag draws all four edges whatever the other three
    // say.
    struct Look {
        model::Color background;
        bool topHairline = false;
        bool bottomHairline = false;
        bool trailingHairline = false;
        bool outline = false;
    };
    Region(Look look, QWidget* parent) : QWidget(parent), look_(look) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), toQColor(look_.background));
        const QColor hairline = toQColor(model::editorPalette().hairline);
        if (look_.topHairline || look_.outline)
            painter.fillRect(QRect(0, 0, width(), 1), hairline);
        if (look_.bottomHairline || look_.outline)
            painter.fillRect(QRect(0, height() - 1, width(), 1), hairline);
        if (look_.trailingHairline || look_.outline)
            painter.fillRect(QRect(width() - 1, 0, 1, height()), hairline);
        if (look_.outline)
            painter.fillRect(QRect(0, 0, 1, height()), hairline);
    }

private:
    Look look_;
};

// A line one pixel high in white at 51 of 255, which is 20 per cent.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 51);"));
    return line;
}

// Reaches only the widgets that exist at the time of the call, at any depth. Those a panel makes
// later are dealt with by the focusChanged handler in the EditorView constructor.
void removeFocusFromTree(QWidget* root) {
    root->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
}

// Fields the user types into keep the keyboard; every other control gives it back to the editor.
bool takesTypedText(const QWidget& widget) {
    // The combo box is decided first and by its mode: one with a fixed list is a control like a
    // button, while an editable one is typed into.
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget) ||
           qobject_cast<const QTextEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget);
}

// The titles label the placeholders. The switch names each kind without a default, so a compiler
// can warn about a kind added later; the empty string after it is for values outside the
// enumeration.
const char* panelTitle(EditorPanelKind kind) {
    switch (kind) {
        case EditorPanelKind::layoutInspector:
            return "Layout";
        case EditorPanelKind::autoZoomInspector:
            return "Auto Zoom";
        case EditorPanelKind::backgroundInspector:
            return "Background";
        case EditorPanelKind::filtersPanel:
            return "Filters";
        case EditorPanelKind::effectsPanel:
            return "Effects";
        case EditorPanelKind::transitionsPanel:
            return "Transitions";
        case EditorPanelKind::effectSettingsPanel:
            return "Effect Settings";
        case EditorPanelKind::canvasExportSheet:
            return "Canvas Export";
    }
    return "";
}

}  // namespace

// What the audio rack works on, kept apart from the panel that shows it. The controller is handed
// the port and the preview, so both are declared before it: members are built in that order and
// destroyed in reverse, and the controller is gone before the things it was given.
struct EditorView::AudioPanelParts {
    explicit AudioPanelParts(editor::TimelineEditor& editor, dispatch::Queue& mainQueue)
        : port(editor), preview(editor), controller(port, preview, mainQueue) {}
    inspectors::EditorAudioRackPort port;
    EditorAudioRackPreview preview;
    inspectors::AudioRackController controller;
};

EditorView::EditorView(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, std::function<void()> onClose,
                       EditorViewOptions options, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      dispatcher_(dispatcher),
      onClose_(std::move(onClose)),
      options_(std::move(options)),
      projectStore_(options_.projectStore ? options_.projectStore : &model::ProjectManager::shared()),
      audioMeters_(std::make_unique<preview::AudioFXMeterViewModel>(dispatcher)) {
    // Fills in the services the caller left out, so that later code can use the file panels, the
    // revealer and the clock without a test. The hooks makePanel, makeCanvasExportDialog and
    // beforeDestroy stay optional and are tested where they are called.
    if (!options_.filePanels)
        options_.filePanels = std::make_shared<DialogFilePanels>();
    if (!options_.revealer)
        options_.revealer = std::make_shared<FolderOpeningRevealer>();
    if (!options_.now)
        options_.now = Instant::now;
    // The view itself takes the keyboard, by click as well as by Tab, because keyPressEvent() is
    // where the editor's commands start.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The bar reads this view as its host during its own construction, so the members behind those
    // calls have to be set up by now. That is why the defaults above come first.
    header_ = new EditorHeaderBar(*this, this);
    connect(this, &EditorView::stateChanged, header_, &EditorHeaderBar::refresh);
    stack->addWidget(header_);
    saveFailureNotice_ = new SaveFailureNotice(editor_, *projectStore_, this);
    stack->addWidget(saveFailureNotice_);
    errorAlert_ = new EditorErrorAlert(editor_, this);
    saveConflictAlert_ = new SaveConflictAlert(editor_, *projectStore_, this);
    // The work area is the one row with a stretch, so spare height goes to the preview and not to
    // the bars.
    stack->addWidget(makeWorkArea(), 1);
    transport_ = new TransportBar(*this, this);
    stack->addWidget(transport_);
    clipContext_ = new ClipContextToolbar(*this, this);
    stack->addWidget(clipContext_);
    // A slot between the clip toolbar and the timeline that takes no height while empty. The
    // inline panel goes in at index 0 and the effect settings at the end, so both can be open with
    // the inline panel on top.
    panelSlot_ = new QVBoxLayout;
    panelSlot_->setSpacing(0);
    stack->addLayout(panelSlot_);
    timeline_ = new timeline_view::TimelineView(editor_, dispatcher_, this);
    // The lanes keep their height; the playhead's time label has a strip of its own above them.
    timeline_->setFixedHeight(kTimelineHeight + static_cast<int>(timeline_view::kPlayheadLabelStripHeight));
    removeFocusFromTree(timeline_);
    stack->addWidget(timeline_);
    timelineToolbar_ = new TimelineToolbar(*this, this);
    stack->addWidget(timelineToolbar_);

    // A click on a button or slider of any panel, including those a panel makes later, gives it the
    // keyboard; the window takes it straight back so Space and the arrows keep driving playback.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The new focus widget is null when the application has none. isAncestorOf() is false for
        // a widget in another window, so the sheets keep their own focus. The setFocus() call
        // raises this signal again with the view as the new widget, and the comparison with this
        // stops it there.
        if (now != nullptr && now != this && isAncestorOf(now) && !takesTypedText(*now))
            setFocus(Qt::OtherFocusReason);
    });

    // The effect settings depend on the selected id and also on the project, since the segment can
    // disappear or change its type while its id stays selected. The direct call at the end picks
    // up a selection made before the view existed.
    auto* selection = new ui::PublishedSignal(editor_.selectedEffectSegmentId(), this);
    connect(selection, &ui::PublishedSignal::changed, this, &EditorView::refreshEffectSettingsPanel);
    auto* project = new ui::PublishedSignal(editor_.project(), this);
    connect(project, &ui::PublishedSignal::changed, this, &EditorView::refreshEffectSettingsPanel);
    refreshEffectSettingsPanel();
}

// Takes the view apart by hand where the default order would be wrong: members are destroyed after
// this body, but child widgets only later still, in QWidget's own destructor. A child left to that
// stage would outlive the members it uses.
EditorView::~EditorView() {
    // The hook runs first, while the widgets and the members are still in place.
    if (options_.beforeDestroy)
        options_.beforeDestroy();
    // The panels and sheets go before the models they show.
    delete pipSheet_.data();
    delete exportSheet_.data();
    delete canvasSheet_.data();
    delete shortcuts_.data();
    // The audio rack works on the controller in audioParts_, which is a member and goes right
    // after this body, so the panel has to go now. The pointer is cleared because the event filter
    // and fitAudioPanel() compare against it.
    delete inlinePanel_;
    inlinePanel_ = nullptr;
    // The bar calls back into this view as its host, for example when the focus leaves the name
    // field, so it must go while the view's members still exist.
    delete header_;
    header_ = nullptr;
}

PiPSettingsSheet* EditorView::pipSettingsSheet() const {
    return pipSheet_;
}
ExportSheet* EditorView::exportSheet() const {
    return exportSheet_;
}
QWidget* EditorView::canvasExportSheet() const {
    return canvasSheet_;
}
// The card is held as a plain widget. The cast gives null when there is no card, and also when the
// card is being destroyed and is no longer of its own type.
KeyboardShortcutsView* EditorView::shortcutsPopover() const {
    return dynamic_cast<KeyboardShortcutsView*>(shortcuts_.data());
}

composition::VideoSink& EditorView::previewVideoSink() {
    return preview_->videoSink();
}

// Sidebar on the left, preview column on the right with all of the spare width. The sidebar starts
// hidden and toggleSidebar() brings it in.
QWidget* EditorView::makeWorkArea() {
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = makeSidebar();
    sidebar_->setParent(area);
    sidebar_->setVisible(false);
    row->addWidget(sidebar_);
    auto* column = new Region({model::editorPalette().wellBackground, false, false, false, true}, area);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(10, 10, 10, 10);
    preview_ = new CompositionPreviewView(editor_, dispatcher_, column);
    columnLayout->addWidget(preview_);
    row->addWidget(column, 1);
    return area;
}

QWidget* EditorView::makeSidebar() {
    auto* sidebar = new Region({model::editorPalette().panelBackground, false, false, true, false}, this);
    sidebar->setFixedWidth(kSidebarWidth);
    auto* outer = new QVBoxLayout(sidebar);
    // The margin of one pixel keeps the scroll area off the right-hand column, where the Region
    // paints its trailing hairline.
    outer->setContentsMargins(0, 0, 1, 0);
    auto* scroll = new QScrollArea(sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The nested selector reaches the viewport and the content widget as well, so the Region's
    // background shows through all the layers.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    // The three sidebar panels get an empty close callback: they come and go with the sidebar and
    // cannot be closed one by one.
    column->addWidget(makePanel(EditorPanelKind::layoutInspector, content, {}));
    column->addWidget(divider(content));
    column->addWidget(makePanel(EditorPanelKind::autoZoomInspector, content, {}));
    column->addWidget(divider(content));
    column->addWidget(makePanel(EditorPanelKind::backgroundInspector, content, {}));
    column->addStretch(1);
    scroll->setWidget(content);
    ui::scrollAreaKeepsTheWheel(*scroll);
    outer->addWidget(scroll);
    removeFocusFromTree(scroll);
    return sidebar;
}

// The caller's factory has the first say for each kind, and a null from it means that the
// placeholder is used. The callback is copied into the factory call so that it is still there to
// be moved into the placeholder. Placeholders are 180 high in the slot above the timeline and 120
// elsewhere.
QWidget* EditorView::makePanel(EditorPanelKind kind, QWidget* parent, std::function<void()> onClose) {
    if (options_.makePanel) {
        if (QWidget* panel = options_.makePanel(kind, parent, onClose))
            return panel;
    }
    const bool inline_ = kind == EditorPanelKind::filtersPanel || kind == EditorPanelKind::effectsPanel ||
                         kind == EditorPanelKind::transitionsPanel || kind == EditorPanelKind::effectSettingsPanel;
    return new PlaceholderPanel(QString::fromUtf8(panelTitle(kind)), inline_ ? 180 : 120, std::move(onClose), parent);
}

// Makes the panel with the view as its parent and leaves placing it to showInlinePanel(). The
// close callbacks of the first three remove the panel at once, while the audio panel's own button
// closes it with the animation.
QWidget* EditorView::makeInlinePanel(InlinePanelType type) {
    switch (type) {
        case InlinePanelType::filters:
            return makePanel(EditorPanelKind::filtersPanel, this, [this] { closeInlinePanel(); });
        case InlinePanelType::effects:
            return makePanel(EditorPanelKind::effectsPanel, this, [this] { closeInlinePanel(); });
        case InlinePanelType::transitions:
            return makePanel(EditorPanelKind::transitionsPanel, this, [this] { closeInlinePanel(); });
        case InlinePanelType::audio:
            return makeAudioPanel();
    }
    return nullptr;
}

QWidget* EditorView::makeAudioPanel() {
    // Made at the first opening and then kept, so closing the panel destroys the rack's widgets
    // but not the controller behind them.
    if (!audioParts_)
        audioParts_ = std::make_unique<AudioPanelParts>(editor_, dispatcher_.mainQueue());
    auto* panel = new Region({model::editorPalette().wellBackground}, this);
    panel->setObjectName(QStringLiteral("Audio"));
    // The height fits the window as it is now; fitAudioPanel() corrects it when the room changes.
    panel->setFixedHeight(fittedAudioPanelHeight());
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 6, 10, 6);
    auto* rack = new inspectors::AudioRackPanel(audioParts_->controller, audioMeters_->levels(), panel);
    removeFocusFromTree(rack);
    layout->addWidget(rack);
    auto* close = new PlainButton(PlainButton::closeLook(), panel);
    close->setObjectName(QStringLiteral("close"));
    // The button is in no layout, so its size has to be set by hand, and before its width goes
    // into the header inset further down. With a button 20 wide that inset is 10 + 20 + 8 = 38.
    close->resize(close->sizeHint());
    connect(close, &QAbstractButton::clicked, this, [this] { closeInlinePanelAnimated(); });
    // The button lies over the rack's top-trailing corner (eventFilter); "Reset Chain" stays clear of it.
    rack->setHeaderTrailingInset(kCloseButtonInset + close->width() + 8);
    // Placed over the card's top-trailing corner on every resize (eventFilter).
    panel->installEventFilter(this);
    close->raise();
    return panel;
}

// ---- State.

void EditorView::changed() {
    Q_EMIT stateChanged();
}

// The exchange stores the new value first and then compares it with the old one. When the user
// closes the sheet, its finished signal arrives here with false, refreshSheets() drops the sheet,
// and a further call with false does nothing. The two export setters work in the same way.
void EditorView::setShowingPiPSettings(bool showing) {
    if (std::exchange(showingPiPSettings_, showing) == showing)
        return;
    refreshSheets();
    changed();
}

void EditorView::setShowingExportSheet(bool showing) {
    if (std::exchange(showingExportSheet_, showing) == showing)
        return;
    refreshSheets();
    changed();
}

void EditorView::setShowingCanvasExport(bool showing) {
    if (std::exchange(showingCanvasExport_, showing) == showing)
        return;
    refreshSheets();
    changed();
}

void EditorView::setShowingShortcuts(bool showing) {
    if (std::exchange(showingShortcuts_, showing) == showing)
        return;
    if (showing) {
        auto* card = new KeyboardShortcutsView(this);
        card->setAttribute(Qt::WA_DeleteOnClose);
        // The filter is how the view learns that the card was hidden by something other than this
        // method; see eventFilter().
        card->installEventFilter(this);
        PlainButton& button = header_->shortcutsButton();
        // The middle of the button's lower edge in screen coordinates, as the card is placed on
        // the screen and not inside the view.
        const QPoint below = button.mapToGlobal(QPoint(button.width() / 2, button.height()));
        const QScreen* screen = button.screen();
        if (screen) {
            // As high as the screen leaves room under the button (all of the screen's height where
            // that is little), the rest of the card scrolling.
            const QRect area = screen->availableGeometry();
            // The card starts 4 pixels below the button, and QRect::bottom() is the last row
            // inside the area, hence the + 1. With a bottom row of 799 and the button ending at
            // 60, the room is 799 - 64 + 1 = 736. A result under 240 is dropped in favour of the
            // screen's full free height, and the card is then moved up to fit.
            const int room = area.bottom() - (below.y() + 4) + 1;
            card->limitHeight(room >= kLeastShortcutsHeight ? room : area.height());
        }
        // Uses the card's size after the height limit has been applied, so the limit has to come
        // first. A card 300 wide under a button centred at 500 starts at 350.
        const QRect wanted(QPoint(below.x() - card->width() / 2, below.y() + 4), card->size());
        // Centred under the button, and moved inside the screen's free area where it would reach past it.
        card->setGeometry(screen ? ui::fittedFrame(wanted, wanted.size(), screen->availableGeometry()) : wanted);
        shortcuts_ = card;
        card->show();
    } else if (shortcuts_) {
        shortcuts_->removeEventFilter(this);
        shortcuts_->close();
    }
    changed();
}

// Stores the new panel before showInlinePanel() runs, because that method reads activeInlinePanel_
// to know what to build. Asking for the open panel again does nothing, and animation needs both
// the caller's wish and the option.
void EditorView::setActiveInlinePanel(std::optional<InlinePanelType> panel, bool animated) {
    if (activeInlinePanel_ == panel)
        return;
    activeInlinePanel_ = panel;
    showInlinePanel(animated && options_.animated);
    changed();
}

void EditorView::showInlinePanel(bool animated) {
    // Clearing the member first means that from here on neither the event filter nor
    // fitAudioPanel() takes the outgoing panel for the current one.
    QWidget* old = std::exchange(inlinePanel_, nullptr);
    if (old) {
        // Only a close without a successor is animated. When another panel follows, the old one
        // leaves at once, so that two panels do not share the slot while one shrinks.
        if (animated && !activeInlinePanel_) {
            // A panel of fixed height has a minimum equal to its height, which would hold against
            // the falling maximum that animateHeight() sets.
            old->setMinimumHeight(0);  // the panel shrinks to nothing
            animateHeight(old, old->height(), 0, [old] { old->deleteLater(); });
        } else {
            // Taken out and hidden now, deleted later: the call can come from a button inside this
            // very panel, whose click handler is still running.
            panelSlot_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    if (!activeInlinePanel_)
        return;
    inlinePanel_ = makeInlinePanel(*activeInlinePanel_);
    // Index 0 keeps the inline panel above the effect settings, whichever of the two was opened
    // first.
    panelSlot_->insertWidget(0, inlinePanel_);
    if (animated) {
        // The panel grows from nothing to its height, then takes back its own bounds (the audio
        // panel its fitted height, so that it never takes the preview's room).
        QWidget* panel = inlinePanel_;
        const int least = panel->minimumHeight();
        const int most = panel->maximumHeight();
        // The larger of the two is the height to grow to: a size hint of 150 with a minimum of 180
        // gives 180. The bounds are read before the minimum is set to 0, since the end of the
        // animation puts them back.
        const int height = std::max(panel->sizeHint().height(), least);
        panel->setMinimumHeight(0);
        animateHeight(panel, 0, height, [this, panel, least, most] {
            panel->setMinimumHeight(least);
            panel->setMaximumHeight(most);
            // A panel that has been replaced in the meantime can still get here before it is
            // deleted. It gets its bounds back, but only the current panel is fitted.
            if (panel == inlinePanel_)
                fitAudioPanel();
        });
    }
}

// The view's height less the other rows and the preview's least height, held between 180 and 300.
// With rows of 420, a view 900 high gives 900 - 420 - 240 = 240; at 1000 the 340 is cut to 300,
// and at 700 the 40 is raised to 180. The timeline counts with its actual height because that is
// fixed, the other rows with their size hints.
int EditorView::fittedAudioPanelHeight() const {
    int regions = header_->sizeHint().height() + transport_->sizeHint().height() + clipContext_->sizeHint().height() +
                  timeline_->height() + timelineToolbar_->sizeHint().height();
    if (effectSettings_)
        regions += effectSettings_->sizeHint().height();
    return std::clamp(height() - regions - kLeastPreviewColumnHeight, kLeastAudioPanelHeight, kAudioPanelHeight);
}

// Does nothing unless the audio panel is the open one, so callers need not check. The comparison
// avoids a new layout pass when the height already fits, which matters during a resize of the
// window.
void EditorView::fitAudioPanel() {
    if (inlinePanel_ == nullptr || activeInlinePanel_ != InlinePanelType::audio)
        return;
    const int fitted = fittedAudioPanelHeight();
    if (inlinePanel_->minimumHeight() != fitted || inlinePanel_->maximumHeight() != fitted)
        inlinePanel_->setFixedHeight(fitted);
}

// Animates the maximum height and lets the layout follow. The widget is parent of the animation
// and context of the connection, so deleting it midway ends both and the callback is not run. At
// the end the cap is lifted, or left at 0 after shrinking, and only then is the callback called,
// so bounds that it sets are the ones that last.
void EditorView::animateHeight(QWidget* widget, int from, int to, std::function<void()> finished) {
    auto* animation = new QPropertyAnimation(widget, "maximumHeight", widget);
    animation->setDuration(kPanelAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QPropertyAnimation::finished, widget, [widget, to, finished] {
        widget->setMaximumHeight(to == 0 ? 0 : QWIDGETSIZE_MAX);
        if (finished)
            finished();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Brings the panel in line with the selected segment. It runs on each change of selection or
// project, and most of its work is in deciding that nothing needs to be done.
void EditorView::refreshEffectSettingsPanel() {
    const auto segment =
        selectedEffectSettingsSegment(editor_.currentProject(), editor_.selectedEffectSegmentId().value());
    std::optional<std::string> key;
    if (segment)
        key = segment->id.string() + "/" + std::string(enumToString(segment->effectType));
    // The key joins the segment's id and its effect type. The project is published on edits too,
    // and an edit that leaves both alone gives the same key, so the panel survives, and with it a
    // slider the user may be dragging. Two empty keys are equal as well, which covers changes
    // without a selected segment.
    if (key == effectSettingsKey_)
        return;
    effectSettingsKey_ = key;
    if (effectSettings_) {
        panelSlot_->removeWidget(effectSettings_);
        effectSettings_->hide();
        effectSettings_->deleteLater();
        effectSettings_ = nullptr;
    }
    if (!segment)
        return;
    // No close callback: the panel goes when the selection does. It takes room in the slot, so an
    // open audio panel is fitted again afterwards.
    effectSettings_ = makePanel(EditorPanelKind::effectSettingsPanel, this, {});
    panelSlot_->addWidget(effectSettings_);
    fitAudioPanel();
}

void EditorView::setProjectNameDraft(std::string draft) {
    // The header passes on each keystroke, and changed() makes it refresh in turn. An unchanged
    // draft stops here without a signal.
    if (nameEditing_.draft == draft)
        return;
    nameEditing_.draft = std::move(draft);
    changed();
}

// ---- Sheets.

void EditorView::refreshSheets() {
    const std::weak_ptr<int> alive = alive_;
    // Each of the three blocks brings one sheet in line with its flag: flag up and no sheet makes
    // one, flag down and a sheet there drops it, and otherwise nothing happens. This makes the
    // method repeatable whichever flag has changed.
    if (showingPiPSettings_ && !pipSheet_) {
        pipSheet_ = new PiPSettingsSheet(editor_, this);
        connect(pipSheet_, &QDialog::finished, this, [this] { setShowingPiPSettings(false); });
        pipSheet_->open();
    } else if (!showingPiPSettings_ && pipSheet_) {
        // This can run inside the sheet's own finished signal, so the sheet is hidden at once and
        // deleted only when control is back in the event loop. Clearing the pointer right away
        // lets the next opening build a new sheet.
        pipSheet_->hide();
        pipSheet_->deleteLater();
        pipSheet_ = nullptr;
    }
    if (showingExportSheet_ && !exportSheet_) {
        exportSheet_ = new ExportSheet(editor_, *options_.filePanels, options_.exporter, options_.revealer, this);
        connect(exportSheet_, &QDialog::finished, this, [this] { setShowingExportSheet(false); });
        exportSheet_->open();
    } else if (!showingExportSheet_ && exportSheet_) {
        exportSheet_->hide();
        exportSheet_->deleteLater();
        exportSheet_ = nullptr;
    }
    if (showingCanvasExport_ && !canvasSheet_ && options_.makeCanvasExportDialog) {
        // The sheet may outlive the view (a batch under way keeps it): its dismiss must find the view
        // gone rather than call into it.
        QDialog* dialog = options_.makeCanvasExportDialog(this, [view = QPointer<EditorView>(this)] {
            if (view)
                view->setShowingCanvasExport(false);
        });
        // The factory may return null, so the dialog is tested before it is opened.
        canvasSheet_ = dialog;
        if (dialog)
            dialog->open();
    } else if (showingCanvasExport_ && !canvasSheet_) {
        // Reached only when the options have no dialog factory. A plain dialog then holds the
        // canvas export panel; Done accepts it, which raises finished and brings the flag down
        // like any other way of closing.
        auto* dialog = new QDialog(this);
        dialog->setWindowTitle(QStringLiteral("Canvas Export"));
        dialog->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(dialog);
        QWidget* content = makePanel(EditorPanelKind::canvasExportSheet, dialog, {});
        layout->addWidget(content, 1);
        auto* done = new QPushButton(QStringLiteral("Done"), dialog);
        connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
        layout->addWidget(done, 0, Qt::AlignRight);
        dialog->resize(560, 460);
        connect(dialog, &QDialog::finished, this, [this] { setShowingCanvasExport(false); });
        canvasSheet_ = dialog;
        dialog->open();
    } else if (!showingCanvasExport_ && canvasSheet_) {
        canvasSheet_->hide();
        canvasSheet_->deleteLater();
        canvasSheet_ = nullptr;
    }
}

// ---- Operations.

bool EditorView::canAddPiP() const {
    // The namespace is spelled out because the member of the same name hides the free function
    // inside this class. The same goes for addPiPAtPlayhead() below.
    return editor_window::canAddPiP(editor_.currentProject());
}

void EditorView::addPiPAtPlayhead() {
    editor_window::addPiPAtPlayhead(editor_);
}

void EditorView::closeInlinePanel() {
    setActiveInlinePanel(std::nullopt, false);
}

void EditorView::closeInlinePanelAnimated() {
    setActiveInlinePanel(std::nullopt, true);
}

// With no callback from the owner, the top-level window around the view is closed instead.
void EditorView::closeEditor() {
    if (onClose_)
        onClose_();
    else
        window()->close();
}

void EditorView::toggleSidebar() {
    isSidebarCollapsed_ = !isSidebarCollapsed_;
    if (!options_.animated) {
        sidebar_->setVisible(!isSidebarCollapsed_);
    } else {
        // Shown before the animation in both directions, as a hidden widget would not be seen
        // opening.
        sidebar_->setVisible(true);
        auto* animation = new QPropertyAnimation(sidebar_, "maximumWidth", sidebar_);
        animation->setDuration(kSidebarAnimationMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(isSidebarCollapsed_ ? kSidebarWidth : 0);
        animation->setEndValue(isSidebarCollapsed_ ? 0 : kSidebarWidth);
        const bool hide = isSidebarCollapsed_;
        // The direction is captured when the animation starts. If the user toggles again before it
        // ends, it no longer matches the current state, and the visibility is left to the later
        // animation.
        connect(animation, &QPropertyAnimation::finished, sidebar_, [this, hide] {
            if (hide == isSidebarCollapsed_)
                sidebar_->setVisible(!hide);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    changed();
}

void EditorView::toggleShortcutsPopover() {
    setShowingShortcuts(!showingShortcuts_);
}

void EditorView::beginProjectRename() {
    // The first changed() makes the header show the field; the focus follows as a second step,
    // because a field that is still hidden cannot take the keyboard.
    nameEditing_.begin(editor_.currentProject().name);
    changed();
    // Focus once the field exists, on the next turn of the main queue.
    QTimer::singleShot(0, this, [this] {
        // The rename may have been cancelled or committed before this turn came, and a focus flag
        // set now would then refer to a field that is hidden again.
        if (!nameEditing_.isRenaming)
            return;
        nameEditing_.fieldFocused = true;
        changed();
    });
}

// Renames and saves only when the editing state hands back a name. After that the header is
// refreshed, and the keyboard returns to the view so that the playback keys work again.
void EditorView::commitProjectRename() {
    if (const auto name = nameEditing_.commit(editor_.currentProject().name)) {
        editor_.renameProject(*name);
        editor_.saveProject();
    }
    changed();
    setFocus(Qt::OtherFocusReason);
}

void EditorView::cancelProjectRename() {
    nameEditing_.cancel(editor_.currentProject().name);
    changed();
    setFocus(Qt::OtherFocusReason);
}

// Losing the focus commits the draft, so clicking elsewhere keeps what was typed. Escape and the
// commit button end the rename first, and the FocusOut that follows when the field is hidden is
// then stopped by the isRenaming test. Gaining the focus only records the flag and sends no
// signal, since the header's refresh() is often what gave the focus.
void EditorView::projectNameFocusChanged(bool focused) {
    if (focused) {
        nameEditing_.fieldFocused = true;
        return;
    }
    if (!nameEditing_.isRenaming)
        return;
    commitProjectRename();
}

void EditorView::presentAddMediaPanel() {
    const auto file =
        options_.filePanels->chooseVideoFile(this, QStringLiteral("Choose a video file to add as a new track"));
    // Without a chosen file the project is left alone.
    if (file)
        editor_.addTrackFromFile(model::Url::fileUrl(file->string()));
}

void EditorView::presentReplaceClipPanel() {
    const auto file =
        options_.filePanels->chooseVideoFile(this, QStringLiteral("Choose a video file to replace the selected clip"));
    if (file)
        editor_.replaceClipMedia(model::Url::fileUrl(file->string()));
}

// Moves the zoom level itself through the values in between, so whatever watches it follows each
// step. The last handler sets the exact target. The playback state is captured by reference and
// comes from the editor; with the view as context, the handlers stop when the view goes.
void EditorView::animateZoom(double target) {
    editor::PlaybackState& playback = editor_.playback();
    if (!options_.animated) {
        playback.zoomLevel().set(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kZoomAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(playback.zoomLevel().value());
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [&playback](const QVariant& value) { playback.zoomLevel().set(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [&playback, target] { playback.zoomLevel().set(target); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void EditorView::zoomTimelineOut() {
    animateZoom(zoomedOut(editor_.playback().zoomLevel().value()));
}

void EditorView::zoomTimelineIn() {
    animateZoom(zoomedIn(editor_.playback().zoomLevel().value()));
}

// Maps each button of the clip toolbar to one operation. Edits go straight to the editor, while
// the panel buttons share the toggle helper, which lets toggledPanel() work out the new state from
// the open panel and the pressed one.
void EditorView::runClipContextAction(ClipContextAction action) {
    const auto toggle = [this](InlinePanelType panel) {
        setActiveInlinePanel(toggledPanel(activeInlinePanel_, panel), true);
    };
    switch (action) {
        case ClipContextAction::split:
            editor_.splitAtPlayhead();
            break;
        case ClipContextAction::copy:
            editor_.copyClip();
            break;
        case ClipContextAction::paste:
            editor_.pasteClip();
            break;
        case ClipContextAction::duplicate:
            duplicateSelection(editor_);
            break;
        case ClipContextAction::replace:
            presentReplaceClipPanel();
            break;
        case ClipContextAction::deleteSelection:
            deleteSelection(editor_, false);
            break;
        case ClipContextAction::unlink:
            editor_.unlinkClip();
            break;
        case ClipContextAction::link:
            editor_.linkClips();
            break;
        case ClipContextAction::filters:
            toggle(InlinePanelType::filters);
            break;
        case ClipContextAction::effects:
            toggle(InlinePanelType::effects);
            break;
        case ClipContextAction::audio:
            toggle(InlinePanelType::audio);
            break;
        case ClipContextAction::pip:
            // One button with two uses: if a picture in picture can be added it is added at the
            // playhead straight away, otherwise the settings sheet opens.
            if (!canAddPiP())
                setShowingPiPSettings(true);
            else
                addPiPAtPlayhead();
            break;
        case ClipContextAction::transition:
            // Uses the same test as picture in picture. While it fails, a press changes nothing,
            // and an open transitions panel stays open.
            if (canAddPiP())
                toggle(InlinePanelType::transitions);
            break;
        case ClipContextAction::undo:
            editor_.undo();
            break;
        case ClipContextAction::redo:
            editor_.redo();
            break;
    }
}

void EditorView::runTransportAction(TransportAction action) {
    editor::PlaybackState& playback = editor_.playback();
    // Play and pause is handled first because it has no target time. For the other actions
    // transportSeekTarget() works out a time from the playhead and the duration, and an empty
    // answer means no seek.
    if (action == TransportAction::togglePlayback) {
        playback.togglePlayback();
        return;
    }
    if (const auto target =
            transportSeekTarget(action, playback.currentTime().value(), editor_.currentProject().duration()))
        playback.seek(*target);
}

// Empty until the window is on screen, since the width of a window not yet shown says little about
// the one the user will see.
std::optional<double> EditorView::mainWindowWidth() const {
    const QWidget* top = window();
    if (!top || !top->isVisible())
        return std::nullopt;
    return top->width();
}

// ---- Events.

void EditorView::keyPressEvent(QKeyEvent* event) {
    // A key without a command goes to the base class, which ignores it, so Qt offers it to the
    // parent widget.
    const auto command = dispatchEditorKey(editorKeyPress(*event));
    if (!command) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The width is passed as a function, so it is measured when a command asks for it and not on
    // every key press.
    EditorCommandContext context{editor_, [this] { return mainWindowWidth(); }};
    runEditorCommand(*command, context);
    event->accept();
}

void EditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The room left for the audio panel depends on the view's height, so it is worked out again on
    // every resize.
    fitAudioPanel();
}

void EditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes the keyboard as soon as the view appears, so that the shortcuts work without a click
    // first.
    setFocus(Qt::OtherFocusReason);
}

void EditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(model::editorPalette().windowBackground));
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
    // The card is compared as a plain widget: it may be in its destructor, past its own type.
    if (event->type() == QEvent::Hide && showingShortcuts_ && watched == shortcuts_.data()) {
        // Reached when the card goes away by itself; setShowingShortcuts(false) has already
        // lowered the flag and does not get here. The flag is lowered before changed(), so that
        // listeners read the new state.
        shortcuts_->removeEventFilter(this);
        showingShortcuts_ = false;
        changed();
    }
    // Keeps the close button in the top right corner. The two 10s are the panel's margin and the
    // button's inset: a panel 800 wide with a button 20 wide puts it at x = 760, and y is the top
    // margin of 6 plus 8. The search covers direct children only, so a button of the same name
    // inside the rack is not picked up.
    if (event->type() == QEvent::Resize && watched == inlinePanel_ && activeInlinePanel_ == InlinePanelType::audio) {
        auto* panel = static_cast<QWidget*>(watched);
        if (auto* close = panel->findChild<PlainButton*>(QStringLiteral("close"), Qt::FindDirectChildrenOnly))
            close->move(panel->width() - 10 - kCloseButtonInset - close->width(), 6 + 8);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace glimra::editor_window
