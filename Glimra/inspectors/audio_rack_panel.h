#pragma once

#include <map>
#include <vector>

#include <QWidget>

#include "Glimra/inspectors/core/audio_rack_controller.h"
#include "Glimra/inspectors/core/rack_knobs.h"
#include "Glimra/preview/audio_fx_meter_view_model.h"
#include "platform/dispatch/published.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

// The editor's audio rack: a header row (title, meter status, on/off switch, preset chips, "Reset
// Chain"), the signal-flow row, and the four section cards ("Input + EQ", "Compressor", "Master",
// "Track Levels") in a row that scrolls sideways when the panel is narrower than it.
//
// The panel keeps no settings of its own: every control shows the project's voice chain (or the
// default settings) as it stands, and every change goes through the controller. Controls are
// updated in place when the project changes; a meter publication repaints only the meters and
// the status pill.
//
// Thread: GUI.
namespace glimra::inspectors {

class RackKnobCell;
class AudioMeterStatusPill;
class RackSwitch;
class AudioPresetChip;
class RackTextButton;
class AudioSignalMeter;
class AudioCompressorMeter;
class AudioEQCurveMeter;

// One row of the Track Levels card: title, mute button, volume slider (0 ... 2) and percentage.
class TrackLevelRow final : public QWidget {
public:
    TrackLevelRow(AudioRackController& controller, size_t index, const TrackLevel& track, QWidget* parent = nullptr);
    void showTrack(const TrackLevel& track);

    QToolButton& muteButton() { return *mute_; }
    QSlider& volumeSlider() { return *slider_; }
    QString titleText() const;
    QString percentText() const;
    bool showsMuted() const { return muted_; }

private:
    AudioRackController& controller_;
    size_t index_;
    Uuid trackId_;
    bool muted_ = false;
    QLabel* title_;
    QToolButton* mute_;
    QSlider* slider_;
    QLabel* percent_;
};

class AudioRackPanel final : public QWidget {
public:
    // The controller and the meter levels must outlive the panel.
    AudioRackPanel(AudioRackController& controller, dispatch::Published<preview::AudioFXMeterLevels>& meterLevels,
                   QWidget* parent = nullptr);
    ~AudioRackPanel() override;

    // For tests and the editor window.
    RackKnobCell& knobCell(RackKnob knob) { return *knobCells_.at(knob); }
    AudioPresetChip& presetChip(model::AudioFXPreset preset);
    RackSwitch& enabledSwitch() { return *enabledSwitch_; }
    RackTextButton& resetButton() { return *resetButton_; }
    AudioMeterStatusPill& statusPill() { return *statusPill_; }
    AudioSignalMeter& signalMeter() { return *signalMeter_; }
    AudioCompressorMeter& compressorMeter() { return *compressorMeter_; }
    AudioEQCurveMeter& eqCurveMeter() { return *eqCurveMeter_; }
    const std::vector<TrackLevelRow*>& trackRows() const { return trackRows_; }
    QScrollArea& sectionsScrollArea() { return *sections_; }
    // Room kept free at the header row's trailing end for what the window lays over the rack's
    // top-trailing corner (its close button); the header's own padding is 12.
    void setHeaderTrailingInset(int inset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeaderRow();
    QWidget* makeSignalFlowRow();
    QWidget* makeSections();
    // A card whose content is a meter above a grid of knobs.
    struct KnobCardLook {
        const char* title;
        const char* icon;
        const char* subtitle;
        int width;
        std::span<const RackKnob> knobs;
        int columns;
        int rowSpacing;
    };
    QWidget* makeKnobCard(const KnobCardLook& look, QWidget* meter, int meterHeight);
    QWidget* makeInputEQCard();
    QWidget* makeCompressorCard();
    QWidget* makeMasterCard();
    QWidget* makeTrackLevelsCard();
    QLayout* makeKnobGrid(std::span<const RackKnob> knobs, int columns, int rowSpacing);
    void refresh();
    void refreshTrackRows();
    void applyMeter(const preview::AudioFXMeterLevels& levels);

    AudioRackController& controller_;
    std::map<RackKnob, RackKnobCell*> knobCells_;
    std::vector<AudioPresetChip*> presetChips_;
    RackSwitch* enabledSwitch_ = nullptr;
    RackTextButton* resetButton_ = nullptr;
    AudioMeterStatusPill* statusPill_ = nullptr;
    AudioSignalMeter* signalMeter_ = nullptr;
    AudioCompressorMeter* compressorMeter_ = nullptr;
    AudioEQCurveMeter* eqCurveMeter_ = nullptr;
    QScrollArea* sections_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    QVBoxLayout* trackRowsLayout_ = nullptr;
    std::vector<TrackLevelRow*> trackRows_;
    std::vector<Uuid> trackRowIds_;
    dispatch::Subscription projectSubscription_;
};

}  // namespace glimra::inspectors
