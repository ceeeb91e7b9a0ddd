/*
 * Builds the auto-zoom controls once and from then on only rewrites their state. The constructor
 * lays out the hint, the toggle row and the settings block, and wires each control to a rule
 * function that changes the editor's project. What is shown comes from that project alone: when it
 * is published as changed, refresh copies its values back into the widgets. The preset buttons are
 * tied to their enum values by position, so building and refreshing walk the same table.
 */
#include "Glimra/inspectors/auto_zoom_inspector.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Glimra/inspectors/core/auto_zoom_rules.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/foundation/enum_strings.h"
#include "platform/ui/published_signal.h"

namespace glimra::inspectors {
namespace {

using Preset = model::AutoZoomConfig::AutoZoomPreset;

QColor accent() {
    return toQColor(model::editorPalette().accent);
}

}  // namespace

// Labels that depend on the project start out empty, so refresh has to run once at the end, after
// the widgets it dereferences have been made.
AutoZoomInspector::AutoZoomInspector(editor::TimelineEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeRackLabel(QStringLiteral("Auto-Zoom"), rackFont(13, QFont::DemiBold), Qt::white, this));
    hint_ = makeRackLabel(QStringLiteral("Record with screen capture to enable auto-zoom. Cursor events are captured "
                                         "automatically during recording."),
                          rackFont(11, QFont::Normal), whiteAt(0.4), this);
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    toggleRow_ = new QWidget(this);
    auto* toggleRow = new QHBoxLayout(toggleRow_);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggle_ = makeToggle(QStringLiteral("Enable Auto-Zoom"), whiteAt(0.85), toggleRow_);
    // clicked is emitted for a press and not for setChecked, so refresh can show the project's
    // state here without writing it back to the editor.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) { autoZoomToggled(editor_, on); });
    toggleRow->addWidget(toggle_);
    toggleRow->addStretch(1);
    eventCount_ = makeRackLabel({}, rackFont(10, QFont::Normal), whiteAt(0.4), toggleRow_);
    toggleRow->addWidget(eventCount_);
    column->addWidget(toggleRow_);

    settings_ = new QWidget(this);
    auto* rows = new QVBoxLayout(settings_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(makeDivider(settings_));
    auto* presetSection = new QVBoxLayout;
    presetSection->setSpacing(4);
    presetSection->addWidget(makeSectionHeader(QStringLiteral("Preset"), settings_));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    int index = 0;
    // Button i stands for row i of this table, and refresh finds the chosen preset by that index.
    // presets_ must therefore be filled in table order, with one button for each row.
    for (const auto& [preset, name] : EnumStrings<Preset>::kTable) {
        auto* button = new PillButton(qText(name), settings_);
        button->setFont(rackFont(10, QFont::Medium));
        button->setToolTip(qText(autoZoomPresetDescription(preset)));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this,
                [this, preset = preset] { autoZoomPresetChosen(editor_, preset); });
        // Two buttons to a row: index 3 lands in row 1, column 1.
        grid->addWidget(button, index / 2, index % 2);
        presets_.push_back(button);
        ++index;
    }
    presetSection->addLayout(grid);
    rows->addLayout(presetSection);
    zoom_ = addSliderRow(rows, settings_, QStringLiteral("Zoom"), kClickZoomScaleMinimum, kClickZoomScaleMaximum, 35,
                         &zoomValue_);
    zoom_->onValue = [this](double value) { clickZoomScaleChanged(editor_, value); };
    groupUndoWhileDragged(*zoom_, editor_);
    speed_ = addSliderRow(rows, settings_, QStringLiteral("Speed"), kZoomInDurationMinimum, kZoomInDurationMaximum, 35,
                          &speedValue_);
    speed_->onValue = [this](double value) { zoomInDurationChanged(editor_, value); };
    groupUndoWhileDragged(*speed_, editor_);
    auto* keyframeRow = new QHBoxLayout;
    keyframes_ = makeRackLabel({}, rackFont(10, QFont::Normal), whiteAt(0.4), settings_);
    keyframeRow->addWidget(keyframes_);
    keyframeRow->addStretch(1);
    regenerate_ = makeAccentAction("arrow.clockwise", QStringLiteral("Regenerate"), settings_);
    connect(regenerate_, &QPushButton::clicked, this, [this] { regenerateAutoZoom(editor_); });
    keyframeRow->addWidget(regenerate_);
    rows->addLayout(keyframeRow);
    column->addWidget(settings_);
    column->addStretch(1);

    // The PublishedSignal is a child of the inspector and is deleted with it, which also ends the
    // connection.
    connect(new ui::PublishedSignal(editor_.project(), this), &ui::PublishedSignal::changed, this,
            [this] { refresh(); });
    refresh();
}

QString AutoZoomInspector::zoomText() const {
    return zoomValue_->text();
}

QString AutoZoomInspector::speedText() const {
    return speedValue_->text();
}

QString AutoZoomInspector::keyframeText() const {
    return keyframes_->text();
}

// Works on the whole project each time instead of on what changed. Hidden controls are written
// too, so they already hold the right values when they appear.
void AutoZoomInspector::refresh() {
    const model::TimelineProject& project = editor_.currentProject();
    const bool hasEvents = !project.cursorEvents.empty();
    hint_->setVisible(!hasEvents);
    toggleRow_->setVisible(hasEvents);
    // Both conditions are needed: a project can have auto-zoom enabled and yet no cursor events,
    // and then just the title and the hint stay visible.
    settings_->setVisible(hasEvents && project.autoZoomEnabled);
    {
        // Mutes the toggle's other signals, such as toggled, for this one write; the inner scope
        // lifts the block at once so that later clicks are heard.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(project.autoZoomEnabled);
    }
    eventCount_->setText(qText(cursorEventCountText(project.cursorEvents.size())));
    const model::AutoZoomConfig& config = project.autoZoomConfig;
    for (size_t i = 0; i < presets_.size(); ++i) {
        const bool selected = EnumStrings<Preset>::kTable[i].first == config.preset;
        // Each button gets a complete new look, so the preset chosen before loses its accent in
        // the same pass that marks the new one.
        PillButton::Look look;
        QColor wash = accent();
        wash.setAlphaF(0.2f);
        look.text = selected ? accent() : whiteAt(0.7);
        look.fill = selected ? wash : whiteAt(0.05);
        look.border = selected ? accent() : QColor();
        look.borderWidth = 1.5;
        look.radius = 6;
        look.paddingY = 8;
        look.centered = true;
        presets_[i]->setLook(look);
    }
    zoom_->setDoubleValue(config.clickZoomScale);
    zoomValue_->setText(qText(zoomScaleText(config.clickZoomScale)));
    speed_->setDoubleValue(config.zoomInDuration);
    speedValue_->setText(qText(zoomSpeedText(config.zoomInDuration)));
    keyframes_->setText(qText(zoomKeyframeCountText(project.zoomKeyframes.size())));
}

}  // namespace glimra::inspectors
