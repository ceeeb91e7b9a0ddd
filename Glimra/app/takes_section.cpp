/*
 * Builds the recorder's bottom bar and keeps it in step with the recorder. A click goes straight
 * to the content view and touches no widget here; when a watched recorder value changes, refresh()
 * takes a new state snapshot and pushes it into the strip, the side buttons and the status line.
 * Inputs that bear only on starting take a shorter path that updates just the record button. The
 * running time goes directly to its own label, so its ticks cause no full refresh.
 */
#include "Glimra/app/takes_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/glimra_record_button.h"
#include "Glimra/app/glimra_status_pill.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

constexpr QSizeF kMarkSize(18, 5);
constexpr qreal kMarkSpacing = 4;

// A horizontal row of widgets, vertically centred, spacing 8: one variant of the status line.
QWidget* statusRow(std::initializer_list<QWidget*> parts, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    for (QWidget* part : parts) {
        // The row becomes the owner of each part, so callers may pass widgets made without a
        // parent.
        part->setParent(row);
        layout->addWidget(part, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return row;
}

// The button comes back without a parent; the caller must put it into a row that adopts it, as
// statusRow() does.
GlimraButton* secondaryButton(const QString& text, std::string_view symbol) {
    auto* button = new GlimraButton(GlimraButton::Style::secondary, text);
    button->setFont(glimraFont(11, QFont::Medium));
    button->setIcon(ui::symbolIcon(symbol, toQColor(model::palette().textSecondary), 11));
    button->setIconSize(QSize(11, 11));
    return button;
}

}  // namespace

Spinner::Spinner(const QColor& color, int diameter, QWidget* parent) : QWidget(parent), color_(color), spin_(this) {
    setFixedSize(diameter, diameter);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(900);
    spin_.setLoopCount(-1);
    // Each step stores the angle and asks for a repaint; the drawing itself happens in
    // paintEvent().
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
}

// The animation runs only while the spinner is shown, so one on a hidden status page costs no
// repaints. Each new showing starts again from angle 0.
void Spinner::showEvent(QShowEvent*) {
    spin_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    spin_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = width() * 0.14;
    painter.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
    // The stroke lies half its width outside the arc's path, so insetting by a full pen width
    // keeps it within the widget. At diameter 11 the pen is 1.54 wide.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus sign makes the
    // arc turn clockwise: at angle 90 it starts at -1440. Its length stays at 270 degrees, three
    // quarters of a circle.
    painter.drawArc(box, static_cast<int>(-angle_ * 16), 270 * 16);
}

TakeStrip::TakeStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TakeStrip::setMarks(std::vector<TakesSectionState::Mark> marks, bool liveMark) {
    // Refreshes often come with unchanged marks; leaving early spares the layout and the repaint.
    // The live mark must be compared too, since it can change alone.
    if (marks == marks_ && liveMark == liveMark_)
        return;
    marks_ = std::move(marks);
    liveMark_ = liveMark;
    // The preferred width depends on the number of marks, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize TakeStrip::sizeHint() const {
    const size_t count = marks_.size() + (liveMark_ ? 1 : 0);
    // Three marks need 3 * 18 + 2 * 4 = 62. Zero is handled apart because the count is unsigned
    // and count - 1 would wrap round to a huge number.
    const qreal width = count == 0 ? 0 : count * kMarkSize.width() + (count - 1) * kMarkSpacing;
    return {static_cast<int>(std::ceil(width)), 8};
}

// Gives the place of one mark, with the whole group centred in the strip. An index equal to
// marks_.size() means the live mark, which comes last. In a strip 100 wide with three marks the
// group starts at (100 - 62) / 2 = 19, so index 1 lies at 19 + 22 = 41. Painting and tooltips both
// use this, which keeps them in agreement.
QRectF TakeStrip::markRect(size_t index) const {
    const size_t count = marks_.size() + (liveMark_ ? 1 : 0);
    const qreal total = count * kMarkSize.width() + (count > 0 ? (count - 1) * kMarkSpacing : 0);
    const qreal left = (width() - total) / 2 + index * (kMarkSize.width() + kMarkSpacing);
    return {QPointF(left, (height() - kMarkSize.height()) / 2), kMarkSize};
}

void TakeStrip::paintEvent(QPaintEvent*) {
    const model::Palette& colors = model::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors.accent, 0.85));
    for (size_t i = 0; i < marks_.size(); ++i)
        painter.drawRoundedRect(markRect(i), 2, 2);
    if (liveMark_) {
        painter.setBrush(withOpacity(colors.accentLight, 0.65));
        painter.drawRoundedRect(markRect(marks_.size()), 2, 2);
    }
}

bool TakeStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The hit area is 2 larger on each side, so neighbouring areas meet in the middle of the
        // gap of 4 and the full height of the strip responds. The live mark is not searched and
        // has no tooltip.
        for (size_t i = 0; i < marks_.size(); ++i)
            if (markRect(i).adjusted(-2, -2, 2, 2).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QString::fromStdString(marks_[i].help), this);
                return true;
            }
        QToolTip::hideText();
        // Ignoring the event lets Qt offer the tooltip request to the parent widget, although it
        // was handled here.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

TakesSection::TakesSection(ContentView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    strip_ = new TakeStrip(this);
    column->addWidget(strip_);
    // Both rows must exist before the watches below are set up: the duration watch takes duration_
    // as its context, and the callbacks write to the widgets made here.
    column->addWidget(makeControlRow());
    column->addWidget(makeStatusLine());

    RecorderEngine& recorder = view.recorder();
    // One callback serves values of different types because it ignores the value it gets;
    // refresh() reads everything afresh from the recorder.
    const auto onChange = [this](const auto&) { refresh(); };
    watch(recorder.isRecording(), this, onChange);
    watch(recorder.isPreparing(), this, onChange);
    watch(recorder.isWaitingForCurrentSegment(), this, onChange);
    watch(recorder.isFinalizingRecordingSession(), this, onChange);
    watch(recorder.isRecordingSessionActive(), this, onChange);
    watch(recorder.recordingSegments(), this, onChange);
    watch(recorder.hasPrimaryVideo(), this, onChange);
    watch(recorder.hasSecondaryVideo(), this, onChange);
    watch(recorder.lastRecordedFile(), this, onChange);
    // Only the running time's label reads the running time.
    watch(recorder.recordingDuration(), duration_,
          [this](const std::string& text) { duration_->setText(QString::fromStdString(text)); });
    // These values do not trigger a new snapshot, so the rest of the bar stays as it is.
    const auto onStartChange = [this](const auto&) { refreshRecordButton(); };
    watch(recorder.useRemoteCamera(), this, onStartChange);
    watch(recorder.screenCaptureEnabled(), this, onStartChange);
    watch(recorder.screenSourceSelected(), this, onStartChange);
    watch(view.settings().recordingMode(), this, onStartChange);
    watch(view.secondSourceMode, this, onStartChange);
}

QWidget* TakesSection::makeControlRow() {
    const model::Palette& colors = model::palette();
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    delete_ = roundSymbolButton("trash", toQColor(colors.textSecondary), QColor::fromRgbF(1, 1, 1, 0.05), 38, 15,
                                QStringLiteral("Delete last clip"), row);
    record_ = new GlimraRecordButton(row);
    done_ = roundSymbolButton("checkmark", toQColor(colors.accent), withOpacity(colors.accent, 0.16), 38, 16,
                              QStringLiteral("Done"), row);
    // Equal stretches at both ends keep the three buttons centred at any width.
    layout->addStretch(1);
    layout->addWidget(delete_, 0, Qt::AlignVCenter);
    layout->addWidget(record_, 0, Qt::AlignVCenter);
    layout->addWidget(done_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    connect(delete_, &QToolButton::clicked, this, [this] { view_.deleteLastTake(); });
    connect(record_, &QAbstractButton::clicked, this, [this] { view_.toggleRecording(); });
    connect(done_, &QToolButton::clicked, this, [this] { view_.finishRecordingSession(); });
    return row;
}

// Creates one page per status. The order of the addWidget() calls is a contract: refresh() uses
// the status value as the page index, so the pages must follow the order of the Status
// enumeration. A new status needs its page at the matching place.
QWidget* TakesSection::makeStatusLine() {
    const model::Palette& colors = model::palette();
    status_ = new QStackedWidget(this);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* pill = new GlimraStatusPill(QStringLiteral("REC"), toQColor(colors.accent), true);
    duration_ = textLabel(QString(), 18, QFont::Medium, toQColor(colors.textPrimary));
    QFont monospaced = duration_->font();
    monospaced.setFamily(QStringLiteral("monospace"));
    // The style hint asks for a fixed-width font where the named family is missing. With equal
    // digit widths, the centred row does not shift as the time runs.
    monospaced.setStyleHint(QFont::Monospace);
    duration_->setFont(monospaced);
    takeLabel_ = textLabel(QString(), 11, QFont::Medium, toQColor(colors.textTertiary));
    dual_ = textLabel(QStringLiteral("\u2022 dual"), 11, QFont::Medium, toQColor(colors.accent));
    status_->addWidget(statusRow({pill, duration_, takeLabel_, dual_}, status_));

    saving_ = textLabel(QString(), 12, QFont::Medium, toQColor(colors.textTertiary));
    status_->addWidget(statusRow({new Spinner(toQColor(colors.accent), 11), saving_}, status_));

    clips_ = textLabel(QString(), 12, QFont::Medium, toQColor(colors.textTertiary));
    statusDone_ = secondaryButton(QStringLiteral("Done"), "checkmark");
    connect(statusDone_, &QPushButton::clicked, this, [this] { view_.finishRecordingSession(); });
    status_->addWidget(
        statusRow({symbolLabel("pause.fill", toQColor(colors.accent), 11), clips_, statusDone_}, status_));

    file_ = new ElidedLabel;
    file_->setFont(glimraFont(12));
    file_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The cap keeps a long text from pushing the Edit button far away from the centre.
    file_->setMaximumWidth(260);
    QPalette filePalette = file_->palette();
    filePalette.setColor(QPalette::WindowText, toQColor(colors.textTertiary));
    file_->setPalette(filePalette);
    edit_ = secondaryButton(QStringLiteral("Edit"), "slider.horizontal.3");
    connect(edit_, &QPushButton::clicked, this, [this] { view_.openTimelineEditor(); });
    status_->addWidget(
        statusRow({symbolLabel("checkmark.circle.fill", toQColor(colors.success), 13), file_, edit_}, status_));

    ready_ = textLabel(QStringLiteral("Ready"), 12, QFont::Normal, toQColor(colors.textMuted));
    status_->addWidget(statusRow({ready_}, status_));
    noDevice_ = textLabel(QStringLiteral("Connect a device via USB"), 12, QFont::Normal, toQColor(colors.textMuted));
    status_->addWidget(statusRow({noDevice_}, status_));
    // One fixed height for all pages, so that switching between them does not move the rest of the
    // bar.
    status_->setFixedHeight(34);
    return status_;
}

void TakesSection::refresh() {
    // The snapshot must come first: everything below reads state_, including refreshRecordButton()
    // at the end.
    state_ = takesSectionState(view_.recorder());
    strip_->setVisible(state_.showsStrip);
    strip_->setMarks(state_.marks, state_.liveMark);
    delete_->setEnabled(state_.deleteEnabled);
    setWidgetOpacity(delete_, state_.deleteEnabled ? 1.0 : kDisabledSideButtonOpacity);
    done_->setEnabled(state_.doneEnabled);
    setWidgetOpacity(done_, state_.doneEnabled ? 1.0 : kDisabledSideButtonOpacity);
    const QString text = QString::fromStdString(state_.statusText);
    // Only the page about to be shown gets its text; the others keep an old one, unseen, until
    // their status comes round again. The last two pages have fixed texts.
    switch (state_.status) {
        case TakesSectionState::Status::recording:
            takeLabel_->setText(text);
            dual_->setVisible(state_.dual);
            break;
        case TakesSectionState::Status::saving:
            saving_->setText(text);
            break;
        case TakesSectionState::Status::takes:
            clips_->setText(text);
            break;
        case TakesSectionState::Status::edit:
            file_->setFullText(text);
            break;
        case TakesSectionState::Status::ready:
        case TakesSectionState::Status::noDevice:
            break;
    }
    status_->setCurrentIndex(static_cast<int>(state_.status));
    refreshRecordButton();
}

void TakesSection::refreshRecordButton() {
    // Recording is read live from the recorder, while the preparing flag comes from the latest
    // snapshot. That flag is therefore only as fresh as the last refresh().
    record_->setState(view_.recorder().isRecording().value(), state_.recordPreparing);
    const bool canStart = view_.canStartRecording();
    record_->setEnabled(canStart);
    setWidgetOpacity(record_, canStart ? 1.0 : kDisabledRecordButtonOpacity);
}

QString TakesSection::statusText() const {
    return QString::fromStdString(state_.statusText);
}

}  // namespace glimra::app
