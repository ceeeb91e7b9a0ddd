/*
 * Builds the audio rack and keeps it in step with the project. Edits go from the widgets to the
 * controller; each project notification then makes refresh() read the settings and track levels
 * back and show them. Meter levels take a separate path, from a published value to applyMeter(),
 * and reach only the status pill and the meters. The rows must exist before the first refresh(),
 * which writes to widgets created with them. Updates of the switch and the volume sliders block
 * signals, so that state being shown does not come back as an edit.
 */
#include "Glimra/inspectors/audio_rack_panel.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include "Glimra/inspectors/audio_flow_pill.h"
#include "Glimra/inspectors/audio_meters.h"
#include "Glimra/inspectors/core/value_texts.h"
#include "Glimra/inspectors/rack_controls.h"
#include "Glimra/inspectors/rack_header_controls.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/foundation/enum_strings.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/scroll_area_wheel.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {
namespace {

using model::AudioFXPreset;

// The chips are created in this order, and presetChip() uses a preset's enum value as the index,
// so the order here must match the enum's, counted from 0.
constexpr AudioFXPreset kPresets[] = {AudioFXPreset::custom, AudioFXPreset::podcast, AudioFXPreset::crispVoice,
                                      AudioFXPreset::punchy};
// The slider's steps per unit of volume.
constexpr int kVolumeSteps = 1000;

// A full-width row on its own background with a hairline over its bottom edge.
class RackRow final : public QWidget {
public:
    RackRow(QColor background, QWidget* parent) : QWidget(parent), background_(background) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
        painter.fillRect(QRect(0, height() - 1, width(), 1), toQColor(model::editorPalette().hairline));
    }

private:
    QColor background_;
};

// The view's length is passed along because a string_view need not end in a null character.
QString trackTitle(model::TrackType type) {
    const std::string_view title = enumToString(type);
    return QString::fromUtf8(title.data(), qsizetype(title.size())).toUpper();
}

// Maps a volume to slider steps: 0.5 becomes 500, and 3.0 is clamped to 2.0 and becomes 2000.
// Infinities and NaN are caught first and give 0, because clamp does not remove a NaN and lround
// has no defined result for one.
int sliderPosition(float volume) {
    if (!std::isfinite(volume))
        return 0;
    return int(std::lround(std::clamp(volume, 0.0f, 2.0f) * kVolumeSteps));
}

}  // namespace

// The row keeps the track's index and id from its creation and sends both with its requests. The
// index holds only while the order of tracks stays the same, which is why refreshTrackRows()
// replaces the rows when it changes.
TrackLevelRow::TrackLevelRow(AudioRackController& controller, size_t index, const TrackLevel& track, QWidget* parent)
    : QWidget(parent), controller_(controller), index_(index), trackId_(track.id) {
    const auto& palette = model::editorPalette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    title_ =
        makeRackLabel(trackTitle(track.type), rackFont(10, QFont::DemiBold), toQColor(palette.secondaryText), this);
    title_->setFixedWidth(78);
    row->addWidget(title_);

    mute_ = new QToolButton(this);
    mute_->setAutoRaise(true);
    mute_->setFixedWidth(18);
    mute_->setIconSize(QSize(11, 11));
    mute_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The icon does not change here; it follows when showTrack() is given the track's new state.
    connect(mute_, &QToolButton::clicked, this, [this] { controller_.toggleTrackMute(index_, trackId_); });
    row->addWidget(mute_);

    slider_ = new QSlider(Qt::Horizontal, this);
    // 0 to 2000 steps stand for volumes from 0 to 2, so unity gain lies in the middle.
    slider_->setRange(0, 2 * kVolumeSteps);
    slider_->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: rgba(255,255,255,40); border-radius: 1px; }"
        "QSlider::sub-page:horizontal { background: #DD2B23; border-radius: 1px; }"
        "QSlider::handle:horizontal { background: #E7E9EC; width: 10px; margin: -4px 0; border-radius: 5px; }"));
    // valueChanged fires for every change of position, including those made in code, so
    // showTrack() has to block it.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { controller_.setTrackVolume(index_, trackId_, float(position) / kVolumeSteps); });
    row->addWidget(slider_, 1);

    percent_ = makeRackLabel({}, rackFont(9, QFont::Normal, true), toQColor(palette.tertiaryText), this);
    // A fixed width keeps the slider from changing length as the number gains or loses digits.
    percent_->setFixedWidth(34);
    percent_->setAlignment(Qt::AlignCenter);
    row->addWidget(percent_);
    // Comes last, since it writes to the button, the slider and the label made above.
    showTrack(track);
}

void TrackLevelRow::showTrack(const TrackLevel& track) {
    muted_ = track.isMuted;
    mute_->setIcon(track.isMuted ? ui::symbolIcon("speaker.slash.fill", hexColor("F87171"), 11)
                                 : ui::symbolIcon("speaker.wave.2.fill", hexColor("A2A6AE"), 11));
    // A held handle that already stands at the track's position is left alone; in the other cases
    // the slider follows the track.
    if (!slider_->isSliderDown() || sliderPosition(track.volume) != slider_->value()) {
        // Unblocked, the rounded or clamped position would be written back as a new volume: 0.3333
        // would return as 0.333, and 3.0 as 2.0.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(sliderPosition(track.volume));
    }
    // Uses the volume itself, not the slider's position, so the text is not bound to the slider's
    // limit of 2.
    percent_->setText(QString::fromStdString(trackPercentText(track.volume)));
}

QString TrackLevelRow::titleText() const {
    return title_->text();
}

QString TrackLevelRow::percentText() const {
    return percent_->text();
}

AudioRackPanel::AudioRackPanel(AudioRackController& controller,
                               dispatch::Published<preview::AudioFXMeterLevels>& meterLevels, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(makeHeaderRow());
    rows->addWidget(makeSignalFlowRow());
    rows->addWidget(makeSections(), 1);

    // Fills the widgets before observing begins; from then on the same method runs at each project
    // notification.
    refresh();
    projectSubscription_ = controller_.editor().observeProject([this] { refresh(); });
    // Bound only after the rows are built, because applyMeter() uses the status pill and all three
    // meters without checking them for null.
    ui::bindPublished<preview::AudioFXMeterLevels>(
        meterLevels, this, [this](const preview::AudioFXMeterLevels& levels) { applyMeter(levels); });
}

AudioRackPanel::~AudioRackPanel() = default;

void AudioRackPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(model::editorPalette().wellBackground));
}

// at() throws for a preset that has no chip, so a value outside kPresets does not yield a bad
// reference.
AudioPresetChip& AudioRackPanel::presetChip(model::AudioFXPreset preset) {
    return *presetChips_.at(static_cast<size_t>(preset));
}

QWidget* AudioRackPanel::makeHeaderRow() {
    const auto& palette = model::editorPalette();
    auto* header = new RackRow(toQColor(palette.panelBackground), this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // Kept so that setHeaderTrailingInset() can change the margins later.
    headerRow_ = row;

    auto* title = new QHBoxLayout;
    title->setSpacing(5);
    auto* icon = new QLabel(header);
    icon->setPixmap(ui::symbolPixmap("waveform", toQColor(palette.primaryText), 13, devicePixelRatioF()));
    title->addWidget(icon);
    title->addWidget(makeRackLabel(QStringLiteral("Audio Rack"), rackFont(12, QFont::DemiBold),
                                   toQColor(palette.primaryText), header));
    row->addLayout(title);

    statusPill_ = new AudioMeterStatusPill(header);
    row->addWidget(statusPill_);

    auto* enabled = new QHBoxLayout;
    enabled->setSpacing(6);
    enabled->addWidget(
        makeRackLabel(QStringLiteral("Enabled"), rackFont(11, QFont::Medium), toQColor(palette.secondaryText), header));
    enabledSwitch_ = new RackSwitch(header);
    connect(enabledSwitch_, &RackSwitch::clicked, this,
            [this](bool checked) { controller_.postAudioFXEnabled(checked); });
    enabled->addWidget(enabledSwitch_);
    row->addLayout(enabled);

    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (const AudioFXPreset preset : kPresets) {
        auto* chip = new AudioPresetChip(preset, chips);
        // The chip does not mark itself active here; refresh() sets that on every chip from the
        // preset in the settings.
        connect(chip, &AudioPresetChip::clicked, this, [this, preset] { controller_.applyAudioPreset(preset); });
        presetChips_.push_back(chip);
        chipRow->addWidget(chip);
    }
    auto* chipScroll = new QScrollArea(header);
    // The chips must be in their layout by now: the area is not set to resize its widget, so the
    // widget takes its size hint at this call. The area also becomes its owner.
    chipScroll->setWidget(chips);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Height and greatest width come from the finished row of chips. A narrow header therefore
    // cuts the row off and lets it scroll instead of squeezing the chips, and a wide one does not
    // stretch the area beyond them.
    chipScroll->setFixedHeight(chips->sizeHint().height());
    chipScroll->setMaximumWidth(chips->sizeHint().width());
    chipScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(chipScroll, 1);

    row->addStretch();
    resetButton_ = new RackTextButton(QStringLiteral("Reset Chain"), rackFont(10, QFont::DemiBold),
                                      toQColor(palette.tertiaryText), header);
    connect(resetButton_, &RackTextButton::clicked, this, [this] { controller_.resetAudioChain(); });
    row->addWidget(resetButton_);
    return header;
}

// Widens the right margin for whatever needs room at that end, but never below the regular 12 px:
// an inset of 5 gives 12, one of 80 gives 80.
void AudioRackPanel::setHeaderTrailingInset(int inset) {
    headerRow_->setContentsMargins(12, 10, std::max(12, inset), 10);
}

// The pills are fixed labels. No pointer to them is kept, and neither refresh() nor applyMeter()
// changes this row.
QWidget* AudioRackPanel::makeSignalFlowRow() {
    const auto& palette = model::editorPalette();
    auto* flow = new RackRow(toQColor(palette.wellBackground), this);
    auto* row = new QHBoxLayout(flow);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(6);
    const std::pair<const char*, const char*> stages[] = {
        {"Input", "Trim"}, {"EQ", "Tone"}, {"Comp", "Dynamics"}, {"Master", "Output"}};
    for (const auto& [title, subtitle] : stages)
        row->addWidget(new AudioFlowPill(QString::fromLatin1(title), QString::fromLatin1(subtitle), flow));
    row->addStretch();
    row->addWidget(makeRackLabel(QStringLiteral("Drag knobs up/down"), rackFont(9, QFont::Medium),
                                 toQColor(palette.tertiaryText), flow));
    return flow;
}

QWidget* AudioRackPanel::makeSections() {
    // The cards stand in one row where the panel is wide enough and wrap onto further rows where it
    // is not, so that the rack scrolls in one direction only and every card shows its full width.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rackSections"));
    auto* cards = new ui::FlowLayout(12, content);
    cards->setContentsMargins(12, 12, 12, 12);
    // A braced list is evaluated from left to right, so the cards are made in the order in which
    // they are shown. Making them also fills knobCells_ and sets the meter pointers and the track
    // layout that refresh() relies on.
    for (QWidget* card : {makeInputEQCard(), makeCompressorCard(), makeMasterCard(), makeTrackLevelsCard()})
        cards->addWidget(card);

    sections_ = new QScrollArea(this);
    sections_->setWidget(content);
    // Gives the content the viewport's width, which the flow layout needs to know where to wrap.
    sections_->setWidgetResizable(true);
    sections_->setFrameShape(QFrame::NoFrame);
    sections_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sections_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui::scrollAreaKeepsTheWheel(*sections_);
    sections_->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches this property on. With both fills off, the
    // background painted by the panel shows between the cards.
    content->setAutoFillBackground(false);
    return sections_;
}

// Returns a layout without a parent; the cells get theirs once the caller adds the grid to a card.
// `columns` must be at least 1, as it is used as a divisor.
QLayout* AudioRackPanel::makeKnobGrid(std::span<const RackKnob> knobs, int columns, int rowSpacing) {
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(rowSpacing);
    grid->setHorizontalSpacing(8);
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    int i = 0;
    for (const RackKnob knob : knobs) {
        // The knob is captured by value, because the loop variable is gone by the time the handler
        // runs.
        auto* cell =
            new RackKnobCell(rackKnobSpec(knob), [this, knob](double value) { controller_.setKnob(knob, value); });
        // One cell per knob: if a knob appeared in two grids, only the later cell would be updated
        // by refresh().
        knobCells_[knob] = cell;
        // Cells fill the grid row by row: with 4 columns, the cell with index 5 goes to row 1,
        // column 1.
        grid->addWidget(cell, i / columns, i % columns);
        ++i;
    }
    return grid;
}

// Places the meter above the knobs. The meter arrives without a parent and is handed to the card
// here, while the caller keeps a pointer to it for later updates.
QWidget* AudioRackPanel::makeKnobCard(const KnobCardLook& look, QWidget* meter, int meterHeight) {
    auto* card =
        new RackSectionCard(QString::fromLatin1(look.title), look.icon, QString::fromLatin1(look.subtitle), look.width);
    meter->setParent(card);
    meter->setFixedHeight(meterHeight);
    card->addContent(meter);
    card->addContent(makeKnobGrid(look.knobs, look.columns, look.rowSpacing));
    return card;
}

QWidget* AudioRackPanel::makeInputEQCard() {
    // Of the 96 px passed as its height, this meter uses 64 for the chart, 8 for the gap and 24
    // for the bands.
    eqCurveMeter_ = new AudioEQCurveMeter;
    return makeKnobCard(
        {"Input + EQ", "slider.horizontal.3", "Tone shaping before compression", 500, inputEQKnobs(), 3, 8},
        eqCurveMeter_, 96);
}

QWidget* AudioRackPanel::makeCompressorCard() {
    compressorMeter_ = new AudioCompressorMeter;
    return makeKnobCard(
        {"Compressor", "waveform.path.badge.minus", "Tames peaks and evens loudness", 430, compressorKnobs(), 4, 8},
        compressorMeter_, 92);
}

QWidget* AudioRackPanel::makeMasterCard() {
    signalMeter_ = new AudioSignalMeter;
    return makeKnobCard({"Master", "dial.medium", "Final blend and level", 280, masterKnobs(), 2, 10}, signalMeter_,
                        46);
}

// Leaves the list of rows empty; refreshTrackRows() fills it, first during the panel's
// construction.
QWidget* AudioRackPanel::makeTrackLevelsCard() {
    auto* card = new RackSectionCard(QStringLiteral("Track Levels"), "music.note.list",
                                     QStringLiteral("Per-track volume and mute"), 280);
    trackRowsLayout_ = new QVBoxLayout;
    trackRowsLayout_->setSpacing(7);
    card->addContent(trackRowsLayout_);
    return card;
}

void AudioRackPanel::refresh() {
    // One copy serves the whole refresh, so knobs, chips, switch and meters all show the same
    // state.
    const model::AudioFXSettings settings = controller_.settings();
    for (const auto& [knob, cell] : knobCells_)
        cell->setValue(knobValue(settings, knob));
    for (AudioPresetChip* chip : presetChips_)
        chip->setActive(chip->preset() == settings.preset);
    {
        // Covers only the setChecked() call; the blocker's scope ends right after it, and clicks
        // by the user are reported again.
        const QSignalBlocker quiet(enabledSwitch_);
        enabledSwitch_->setChecked(settings.isEnabled);
    }
    // Runs at every project change, but the meter compares the settings first, so unrelated edits
    // do not redraw the curve.
    eqCurveMeter_->setSettings(settings);
    compressorMeter_->setSettings(settings.compressorThresholdDB, settings.compressorRatio);
    refreshTrackRows();
}

void AudioRackPanel::refreshTrackRows() {
    const std::vector<TrackLevel> tracks = controller_.trackLevels();
    std::vector<Uuid> ids;
    ids.reserve(tracks.size());
    for (const TrackLevel& track : tracks)
        ids.push_back(track.id);
    // The same ids in the same order mean that the rows can be updated in place. This matters
    // during a volume drag, whose own edits lead back here: new rows would destroy the slider
    // being held. {A, B} turning into {B, A} counts as a change, because each row holds its index.
    if (ids == trackRowIds_) {
        for (size_t i = 0; i < tracks.size(); ++i)
            trackRows_[i]->showTrack(tracks[i]);
        return;
    }
    // The list of tracks changed: rows follow their tracks, so they are made anew for the new order.
    for (TrackLevelRow* row : trackRows_)
        row->deleteLater();
    // The old rows are deleted later, from the event loop, since this may run inside a signal sent
    // by one of them. Their pointers are dropped at once so that nothing reaches them in the
    // meantime.
    trackRows_.clear();
    for (size_t i = 0; i < tracks.size(); ++i) {
        // Made without a parent; adding the row to the card's layout gives it one.
        auto* row = new TrackLevelRow(controller_, i, tracks[i]);
        trackRowsLayout_->addWidget(row);
        trackRows_.push_back(row);
    }
    // Stored together with the new rows: the update in place relies on both lists having the same
    // length and order.
    trackRowIds_ = std::move(ids);
}

// One tick gives the same input level to all three meters, so their displays agree. Settings are
// not read here, which leaves the equaliser's cached curve untouched.
void AudioRackPanel::applyMeter(const preview::AudioFXMeterLevels& levels) {
    statusPill_->setStatus(levels.isLive, QString::fromStdString(levels.statusText));
    signalMeter_->setLevels(levels.inputLevel, levels.outputLevel);
    compressorMeter_->setMeter(levels.gainReductionDB, levels.inputLevel, levels.outputLevel);
    eqCurveMeter_->setInputLevel(levels.inputLevel);
}

}  // namespace glimra::inspectors
