/*
 * Turns ticks and picks into calls on the sources model, and sets what the widgets show from
 * values published by the recording engine, the screen service and the model's view. The two
 * directions are kept apart: a published value that reaches a checkbox must not return to the
 * model as a user's tick. The microphone rows also follow whether the sound server can be reached,
 * and change their texts or swap widgets with it.
 */
#include "Glimra/app/audio_controls.h"

#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {
namespace {

// The text colour is changed in a copy of the box's own palette, so the other colour roles keep
// their values.
QCheckBox* optionBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(glimraFont(11));
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, toQColor(model::palette().textTertiary));
    box->setPalette(palette);
    return box;
}

// Shows the flag in the box without reporting it as a tick.
void showFlag(QCheckBox* box, bool on) {
    // setChecked emits toggled when the state changes, and that signal is wired to the model's
    // setters. Without the blocker, a value just read from the service would be written back as
    // though the user had ticked the box.
    const QSignalBlocker blocker(box);
    box->setChecked(on);
}

}  // namespace

ScreenCaptureOptionsRow::ScreenCaptureOptionsRow(SourcesSectionModel& model, capture::ScreenCaptureManager& manager,
                                                 QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addSpacing(kSourcesLeadingWidth);
    cursor_ = optionBox(QStringLiteral("Cursor"), this);
    audio_ = optionBox(QStringLiteral("Audio"), this);
    layout->addWidget(cursor_);
    layout->addWidget(audio_);
    layout->addStretch(1);
    column->addLayout(layout);
    note_ = textLabel({}, 11, QFont::Normal, toQColor(model::palette().textTertiary), this);
    note_->setWordWrap(true);
    // The left margin spans the symbol column and one row gap, which indents the wrapped text
    // below the boxes.
    note_->setContentsMargins(kSourcesLeadingWidth + kSourcesRowSpacing, 0, 0, 0);
    note_->hide();
    column->addWidget(note_);
    connect(cursor_, &QCheckBox::toggled, this, [&model](bool on) { model.setShowCursor(on); });
    connect(audio_, &QCheckBox::toggled, this, [&model](bool on) { model.setCaptureAudio(on); });
    watch(manager.showCursor, this, [this](bool on) { showFlag(cursor_, on); });
    watch(manager.captureAudio, this, [this](bool on) { showFlag(audio_, on); });
    watch(manager.optionsNote, this, [this](const std::optional<std::string>& note) {
        // Without a note the label is hidden and takes no height in the column; a note that is
        // present but empty would still show it.
        note_->setText(note ? QString::fromStdString(*note) : QString());
        note_->setVisible(note.has_value());
    });
}

MicrophonePicker::MicrophonePicker(SourcesSectionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    const model::Palette& colors = model::palette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addWidget(leadingSymbol("mic.fill", toQColor(colors.textTertiary), 12, kSourcesLeadingWidth, this));
    layout->addWidget(textLabel(QStringLiteral("Mic"), 13, QFont::Normal, toQColor(colors.textSecondary), this));
    layout->addStretch(1);
    picker_ = new SourcesPicker(160, this);
    picker_->setEmptyText(QStringLiteral("No device"));
    layout->addWidget(picker_);
    connect(picker_, &SourcesPicker::picked, this, [this](const std::string& id) { model_.selectMicrophone(id); });
    capture::RecordingManager& engine = model.engine();
    // The picker's content combines these three values, and one can change without the others, so
    // the callbacks ignore their argument and rebuild the picker from the current state.
    watch(engine.audioDevices(), this, [this](const auto&) { showDevices(); });
    watch(engine.audioDevice(), this, [this](const auto&) { showDevices(); });
    watch(model.view().soundServerReachable, this, [this](bool) { showDevices(); });
}

void MicrophonePicker::showDevices() {
    capture::RecordingManager& engine = model_.engine();
    const auto& chosen = engine.audioDevice().value();
    // Without the sound server no microphone can be listed: the picker says why.
    const bool serverAway = !model_.view().soundServerReachable.value();
    picker_->setEmptyText(serverAway ? QStringLiteral("No sound server") : QStringLiteral("No device"));
    picker_->setToolTip(serverAway ? QString::fromUtf8(kSoundServerAwayNote) : QString());
    // The choice is optional, so it is tested before its id is read; with no choice an empty id
    // goes to the picker.
    picker_->setItems(devicePickerItems(engine.audioDevices().value()), chosen ? chosen->uniqueID : std::string());
}

MicrophoneLevelRow::MicrophoneLevelRow(SourcesSectionModel& model, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    // Twenty bars with symbol and padding need 133 pixels (see AudioLevelMeter::sizeHint), so the
    // fixed 160 leave 13.5 on either side of the centred content.
    meter_ = new AudioLevelMeter(model.engine().audioMonitor(), 20, this);
    meter_->setFixedWidth(160);
    layout->addWidget(meter_);
    note_ = textLabel(QString::fromUtf8(kSoundServerAwayNote), 11, QFont::Normal,
                      toQColor(model::palette().textTertiary), this);
    note_->hide();
    layout->addWidget(note_);
    // The meter lights only while a microphone is chosen: with none, nothing is being listened to.
    watch(model.engine().audioDevice(), this,
          [this](const std::optional<capture::CaptureDevice>& device) { meter_->setHasInput(device.has_value()); });
    // While the sound server is away the note stands in the meter's place.
    watch(model.view().soundServerReachable, this, [this](bool reachable) {
        // The two calls take opposite values, so the meter and the note are not shown together.
        meter_->setVisible(reachable);
        note_->setVisible(!reachable);
    });
}

}  // namespace glimra::app
