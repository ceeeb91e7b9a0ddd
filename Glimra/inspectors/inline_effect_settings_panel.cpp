/*
 * Shows the controls of one effect segment and passes their changes to the editor. Controls write
 * by the segment's identifier, the project signal brings back a fresh copy, and that copy
 * refreshes the controls or, for another effect type, rebuilds them. One flag tells whether a
 * slider drag has a live edit open; releasing, hiding, deleting, rebuilding and destroying all
 * close it through the same function. The zoom preset and amount are the panel's own state,
 * recovered from the segment's keyframes when those fit a preset.
 */
#include "Glimra/inspectors/inline_effect_settings_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Glimra/inspectors/rack_painting.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::inspectors {
namespace {

QColor effectTint(const model::EffectSegment& segment) {
    return toQColor(model::effectColor(segment.effectType));
}

}  // namespace

InlineEffectSettingsPanel::InlineEffectSettingsPanel(editor::TimelineEditor& editor, model::EffectSegment segment,
                                                     QWidget* parent)
    : InlinePanelFrame(parent), editor_(editor), segment_(std::move(segment)) {
    QHBoxLayout* header = insetRow(rows());
    icon_ = new QLabel(this);
    header->addWidget(icon_);
    title_ = makeRackLabel({}, rackFont(13, QFont::DemiBold), Qt::white, this);
    header->addWidget(title_);
    header->addStretch(1);
    duplicate_ = new PillButton(QStringLiteral("Duplicate"), this);
    duplicate_->setFont(rackFont(11, QFont::Medium));
    PillButton::Look look;
    look.text = whiteAt(0.6);
    look.fill = whiteAt(0.1);
    look.paddingX = 8;
    look.paddingY = 3;
    duplicate_->setLook(look);
    // The identifier is read at the click, so the header keeps working after the panel is given
    // another segment.
    connect(duplicate_, &QPushButton::clicked, this, [this] { duplicateEffectPressed(editor_, segment_.id); });
    header->addWidget(duplicate_);
    delete_ = new QPushButton(this);
    delete_->setFlat(true);
    QColor red(Qt::red);
    red.setAlphaF(0.7f);
    delete_->setIcon(ui::symbolIcon("trash", red, 13));
    delete_->setIconSize(QSize(13, 13));
    delete_->setAccessibleName(QStringLiteral("Delete"));
    delete_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(delete_, &QPushButton::clicked, this, [this] {
        // The live edit is closed first, while the segment it belongs to still exists.
        endLiveEdit();
        editor_.deleteEffectSegment(segment_.id);
    });
    header->addWidget(delete_);

    // The index is looked up again on each change because inserts and deletes can shift it.
    connect(new ui::PublishedSignal(editor_.project(), this), &ui::PublishedSignal::changed, this, [this] {
        if (const auto index = editor_.effectSegmentIndex(segment_.id))
            setSegment(editor_.currentProject().effectSegments[*index]);
    });
    buildBody();
}

InlineEffectSettingsPanel::~InlineEffectSettingsPanel() {
    // Virtual calls from a base destructor do not reach this class's hideEvent, so an edit still
    // open at destruction has to be closed here.
    endLiveEdit();
}

void InlineEffectSettingsPanel::hideEvent(QHideEvent* event) {
    // Hiding during a drag can leave the slider without a release, so the edit is closed here.
    endLiveEdit();
    InlinePanelFrame::hideEvent(event);
}

void InlineEffectSettingsPanel::endLiveEdit() {
    // The flag is cleared before the editor is called, so repeated or nested calls end the edit
    // once.
    if (std::exchange(liveEdit_, false))
        editor_.endEffectLiveEdit(segment_.id, editor::PreviewRebuildReason::visualStyle);
}

QString InlineEffectSettingsPanel::titleText() const {
    return title_->text();
}

QString InlineEffectSettingsPanel::sliderLabel(size_t index) const {
    return sliderLabels_.at(index)->text();
}

QString InlineEffectSettingsPanel::sliderValueText(size_t index) const {
    return sliderValues_.at(index)->text();
}

void InlineEffectSettingsPanel::setSegment(model::EffectSegment segment) {
    // The comparisons must run before segment_ is overwritten. The live edit must also end before
    // that, because endLiveEdit uses segment_.id and would otherwise name the new segment.
    const bool rebuild = segment.id != segment_.id || segment.effectType != segment_.effectType;
    if (rebuild)
        endLiveEdit();
    // Keyframes changed elsewhere (undo, redo, a move of the segment) show as the preset they make.
    const bool keyframesChanged = segment.zoomKeyframes != segment_.zoomKeyframes;
    segment_ = std::move(segment);
    if (rebuild) {
        buildBody();
        return;
    }
    if (keyframesChanged && !zoomButtons_.empty()) {
        // Crops that fit no preset leave the shown preset and amount as they were.
        if (const auto shown = zoomStateFromKeyframes(segment_))
            zoom_ = *shown;
    }
    refreshValues();
}

void InlineEffectSettingsPanel::clearBody() {
    // The old body is hidden at once, since deleteLater keeps it alive until the event loop runs
    // again. A rebuild started from one of its own controls therefore does not destroy the sender
    // in the middle of its signal. The pointers below belong to that body and are dropped with it.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    sliders_.clear();
    sliderLabels_.clear();
    sliderValues_.clear();
    styleButtons_.clear();
    zoomButtons_.clear();
    note_ = nullptr;
}

void InlineEffectSettingsPanel::buildBody() {
    clearBody();
    icon_->setPixmap(
        ui::symbolPixmap(model::effectIconName(segment_.effectType), effectTint(segment_), 14, devicePixelRatioF()));
    title_->setText(qText(effectSettingsTitle(segment_.effectType)));
    body_ = new QWidget(this);
    bodyRows_ = new QVBoxLayout(body_);
    bodyRows_->setContentsMargins(12, 0, 12, 0);
    bodyRows_->setSpacing(6);
    rows()->addWidget(body_);
    switch (effectSettingsBody(segment_.effectType)) {
        case EffectSettingsBody::nothing:
            break;
        case EffectSettingsBody::sliders:
        case EffectSettingsBody::lightLeak:
            // Rows are added in table order, which refreshValues relies on to pair them by index.
            // The callback keeps a reference to the table entry, so the table must outlive the
            // row.
            for (const EffectParameterSlider& slider : effectParameterSliders(segment_.effectType)) {
                addSliderRow(qText(slider.label), slider.minimum, slider.maximum, [this, &slider](double value) {
                    setEffectParameter(editor_, segment_.id, slider, float(value));
                });
            }
            if (segment_.effectType == model::EffectType::lightLeak)
                addLightLeakRow();
            break;
        case EffectSettingsBody::zoomPresets:
            addZoomRows();
            break;
        case EffectSettingsBody::note:
            note_ = makeRackLabel(qText(effectSettingsNote(segment_.effectType)), rackFont(11, QFont::Normal),
                                  whiteAt(0.5), body_);
            bodyRows_->addWidget(note_);
            break;
    }
    refreshValues();
}

DoubleSlider* InlineEffectSettingsPanel::addSliderRow(const QString& label, double minimum, double maximum,
                                                      std::function<void(double)> write) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* name = makeRackLabel(label, rackFont(11, QFont::Normal), whiteAt(0.6), body_);
    name->setFixedWidth(60);
    row->addWidget(name);
    auto* slider = new DoubleSlider(minimum, maximum, body_);
    slider->setTint(effectTint(segment_));
    slider->onValue = [this, slider, write = std::move(write)](double value) {
        // A change without a drag (keys, wheel) records its own undo step through the setter.
        write(value);
        (void)slider;
    };
    // A press opens one live edit for the whole drag, so the values written until the release form
    // one undo step. The flag keeps a second press from opening another.
    connect(slider, &QSlider::sliderPressed, this, [this] {
        if (!liveEdit_) {
            liveEdit_ = true;
            editor_.beginEffectLiveEdit(segment_.id);
        }
    });
    connect(slider, &QSlider::sliderReleased, this, [this] { endLiveEdit(); });
    row->addWidget(slider, 1);
    auto* value = makeRackLabel({}, rackFont(11, QFont::Normal, true), whiteAt(0.5), body_);
    value->setFixedWidth(36);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    bodyRows_->addLayout(row);
    sliders_.push_back(slider);
    sliderLabels_.push_back(name);
    sliderValues_.push_back(value);
    return slider;
}

void InlineEffectSettingsPanel::addLightLeakRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(makeRackLabel(QStringLiteral("Style"), rackFont(11, QFont::Normal), whiteAt(0.6), body_));
    row->addStretch(1);
    // Styles count from 0 in the segment and from 1 on the buttons: the button "1" writes 0.
    for (int style = 0; style < kLightLeakStyleCount; ++style) {
        auto* button = new PillButton(QString::number(style + 1), body_);
        button->setFont(rackFont(11, QFont::Medium));
        button->setFixedSize(28, 22);
        // No refresh is called here: the chosen look is read from the segment copy, which is
        // renewed when the project changes.
        connect(button, &QPushButton::clicked, this, [this, style] { setLightLeakStyle(editor_, segment_.id, style); });
        row->addWidget(button);
        styleButtons_.push_back(button);
    }
    bodyRows_->addLayout(row);
}

void InlineEffectSettingsPanel::addZoomRows() {
    if (const auto shown = zoomStateFromKeyframes(segment_))
        zoom_ = *shown;
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* label = makeRackLabel(QStringLiteral("Style"), rackFont(11, QFont::Normal), whiteAt(0.6), body_);
    label->setFixedWidth(60);
    row->addWidget(label);
    for (const ZoomPanPreset preset : kZoomPanPresets) {
        auto* button = new PillButton(qText(zoomPanPresetTitle(preset)), body_);
        button->setFont(rackFont(10, QFont::Medium));
        connect(button, &QPushButton::clicked, this, [this, preset] {
            // The state is set first so that the new preset is applied with the amount now shown.
            // Each click asks for its own undo step.
            zoom_.preset = preset;
            applyZoomPreset(editor_, segment_.id, zoom_, true);
            refreshValues();
        });
        row->addWidget(button);
        zoomButtons_.push_back(button);
    }
    row->addStretch(1);
    bodyRows_->addLayout(row);
    DoubleSlider* amount = addSliderRow(QStringLiteral("Amount"), kZoomAmountMinimum, kZoomAmountMaximum, {});
    // Replaces the callback installed by addSliderRow, which here wraps an empty function and
    // would throw if called.
    amount->onValue = [this](double value) {
        zoom_.amount = float(value);
        // A change without a drag gets a live edit of its own around the single write. During a
        // drag the open one is kept for the release to close. In both cases the live edit stands
        // in for the undo step, so applyZoomPreset is told not to record one.
        const bool own = !liveEdit_;
        if (own)
            editor_.beginEffectLiveEdit(segment_.id);
        applyZoomPreset(editor_, segment_.id, zoom_, false);
        if (own)
            editor_.endEffectLiveEdit(segment_.id, editor::PreviewRebuildReason::visualStyle);
        refreshValues();
    };
}

void InlineEffectSettingsPanel::refreshValues() {
    const auto& parameters = effectParameterSliders(segment_.effectType);
    for (size_t i = 0; i < sliders_.size(); ++i) {
        // Slider i shows table entry i. The Amount row relies on the zoom type having no table
        // entries: index 0 is then past the end and the value comes from zoom_.amount.
        const float value = i < parameters.size() ? parameters[i].read(segment_) : zoom_.amount;
        sliders_[i]->setDoubleValue(value);
        sliderValues_[i]->setText(qText(effectParameterText(value)));
    }
    for (size_t style = 0; style < styleButtons_.size(); ++style) {
        const bool chosen = int(style) == segment_.lightLeakStyle;
        PillButton::Look look;
        look.text = chosen ? QColor(Qt::white) : whiteAt(0.4);
        look.fill = chosen ? whiteAt(0.15) : QColor(Qt::transparent);
        look.radius = 4;
        look.paddingX = 0;
        look.centered = true;
        styleButtons_[style]->setLook(look);
    }
    for (size_t i = 0; i < zoomButtons_.size(); ++i) {
        // Buttons were added in the order of kZoomPanPresets, so the same index gives a button's
        // preset.
        const bool chosen = kZoomPanPresets[i] == zoom_.preset;
        QColor fill = effectTint(segment_);
        fill.setAlphaF(0.3f);
        PillButton::Look look;
        look.text = chosen ? QColor(Qt::white) : whiteAt(0.4);
        look.fill = chosen ? fill : whiteAt(0.06);
        look.radius = 4;
        look.paddingX = 6;
        look.paddingY = 3;
        zoomButtons_[i]->setLook(look);
    }
}

}  // namespace glimra::inspectors
