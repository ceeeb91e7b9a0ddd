/*
 * Builds the recorder window's layout once in the constructor, then adjusts margins, opacity,
 * enabled state, scrolling and focus as published values change. Two values decide how the column
 * looks: entry_, set by applyEntry as the animation runs, and the view's sourcesLocked, read by
 * applyLock. The Sources card depends on both, so applyEntry ends by calling applyLock. Both
 * methods touch the column's items, so the watches come after the layout.
 */
#include "Glimra/app/recorder_screen.h"

#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Glimra/app/glimra_card.h"
#include "Glimra/app/glimra_section_header.h"
#include "Glimra/app/main_panel.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/app/settings_footer.h"
#include "Glimra/app/takes_section.h"

namespace glimra::app {
namespace {

// The header bar: the panel background with a one-point border line along its bottom edge.
class HeaderBar final : public QWidget {
public:
    explicit HeaderBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const model::Palette& colors = model::palette();
        painter.fillRect(rect(), toQColor(colors.panelBackground));
        painter.fillRect(QRect(0, height() - 1, width(), 1), toQColor(colors.border));
    }
};

// A card's column: leading-aligned, spacing 6.
QWidget* cardColumn(QWidget* content) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(content);
    return column;
}

// Stands in the Sources card until the sources views fill it.
QWidget* sourcesPlaceholder() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new GlimraSectionHeader(QStringLiteral("Sources")));
    return content;
}

}  // namespace

RecorderScreen::RecorderScreen(ContentView& view, UpdaterManager& updater, QWidget* parent)
    : QWidget(parent), view_(view), entryAnimation_(this) {
    setFixedSize(kWidth, kHeight);
    fillBackground(this, toQColor(model::palette().appBackground));
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    headerBar_ = makeHeaderBar();
    screen->addWidget(headerBar_);

    // column_ is null until this call sets it, so nothing may be added to the column earlier.
    scroll_ = scrollingColumn(column_, this);
    QWidget* content = scroll_->widget();
    column_->setSpacing(14);
    previewRow_ = new QWidget(content);
    previewRow_->setFixedHeight(kDefaultPreviewHeight);
    column_->addWidget(previewRow_);
    sourcesCard_ = new GlimraCard(cardColumn(sourcesPlaceholder()), false, content);
    column_->addWidget(sourcesCard_);
    footer_ = new SettingsFooter(view.settings(), updater);
    settingsCard_ = new GlimraCard(cardColumn(footer_), false, content);
    column_->addWidget(settingsCard_);
    column_->addStretch(1);
    screen->addWidget(scroll_, 1);

    screen->addWidget(horizontalRule(this));
    bottomBar_ = makeBottomBar();
    screen->addWidget(bottomBar_);

    entryAnimation_.setDuration(400);
    entryAnimation_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&entryAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyEntry(value.toDouble()); });
    // Sets the first state before the watch below, which reports the present value at once: if the
    // content has already appeared, entry_ is 1 by then and no animation starts.
    applyEntry(view.appeared.value() ? 1.0 : 0.0);
    watch(view.appeared, this, [this](bool appeared) {
        // A repeated true while the animation runs, or after it has finished, starts nothing.
        if (appeared && entry_ < 1.0 && entryAnimation_.state() != QAbstractAnimation::Running) {
            entryAnimation_.setStartValue(entry_);
            entryAnimation_.setEndValue(1.0);
            entryAnimation_.start();
        }
    });
    // The header's Settings button brings the recording settings into view and to the keyboard.
    watch(view.showingSettings, this, [this, opening = true](bool) mutable {
        // watch calls back at once with the present value, and that first call must not scroll or
        // take the focus. Later calls act on a change in either direction, since the value is
        // ignored.
        if (std::exchange(opening, false))
            return;
        scroll_->ensureWidgetVisible(settingsCard_);
        footer_->countdownSwitch()->setFocus(Qt::OtherFocusReason);
    });
    RecorderEngine& recorder = view.recorder();
    watch(recorder.isRecording(), this, [this](bool) { applyLock(); });
    watch(recorder.isWaitingForCurrentSegment(), this, [this](bool) { applyLock(); });
    watch(recorder.recordingSegments(), this, [this](const auto&) { applyLock(); });
}

QWidget* RecorderScreen::makeHeaderBar() {
    auto* bar = new HeaderBar(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    mainPanel_ = new MainPanel(view_, bar);
    layout->addWidget(mainPanel_);
    return bar;
}

QWidget* RecorderScreen::makeBottomBar() {
    auto* bar = new QWidget(this);
    fillBackground(bar, toQColor(model::palette().panelBackground));
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    takes_ = new TakesSection(view_, bar);
    layout->addWidget(takes_);
    return bar;
}

// The 1 is the rule above the bottom bar: with bars 60 and 150 high the result is 60 + 1 + 120 +
// 150 = 331.
int RecorderScreen::leastHeight() const {
    return headerBar_->sizeHint().height() + 1 + kLeastColumnHeight + bottomBar_->sizeHint().height();
}

// The index is taken before the old row leaves, so the new one lands in the same place. The old
// row is scheduled for deletion, so `row` must be a different, non-null widget. The closing
// applyEntry gives it the opacity of the current entry step.
void RecorderScreen::setPreviewRow(QWidget* row, int height) {
    const int index = column_->indexOf(previewRow_);
    column_->removeWidget(previewRow_);
    previewRow_->deleteLater();
    previewRow_ = row;
    previewRow_->setFixedHeight(height);
    column_->insertWidget(index, previewRow_);
    applyEntry(entry_);
}

void RecorderScreen::setSourcesContent(QWidget* content) {
    sourcesCard_->setContent(cardColumn(content));
}

void RecorderScreen::applyEntry(double progress) {
    entry_ = progress;
    // Progress 0 gives a slide of 12 and margins of 22 above and 0 below, where max holds back a
    // -2; progress 0.5 gives a slide of 6 and margins of 16 and 4; progress 1 ends at 10 and 10.
    const int slide = static_cast<int>(std::lround(kEntrySlide * (1.0 - progress)));
    column_->setContentsMargins(16, 10 + slide, 16, std::max(0, 10 - slide));
    setWidgetOpacity(previewRow_, progress);
    setWidgetOpacity(settingsCard_, progress);
    applyLock();
}

void RecorderScreen::applyLock() {
    const bool locked = view_.sourcesLocked();
    sourcesCard_->setEnabled(!locked);
    // A widget carries one graphics effect, so entry and lock are multiplied into one opacity:
    // halfway through the entry, a locked card at 0.62 is drawn at 0.31.
    setWidgetOpacity(sourcesCard_, entry_ * (locked ? ContentView::kLockedSourcesOpacity : 1.0));
}

}  // namespace glimra::app
