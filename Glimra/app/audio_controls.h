#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "Glimra/app/audio_level_meter.h"
#include "Glimra/app/core/sources_section_model.h"
#include "Glimra/app/sources_widgets.h"

// The sound and pointer rows of the Sources card: the "Cursor" and "Audio" checkboxes of the screen
// track, the microphone picker and the microphone's level meter.
// Thread: GUI. The model, and the screen service a row shows, must outlive the widgets.
namespace glimra::app {

// "Cursor" and "Audio", read from the screen service; a tick is applied and stored at once. Under
// them, while the service has one, a small note on what a take cannot do on this system.
class ScreenCaptureOptionsRow final : public QWidget {
    Q_OBJECT

public:
    ScreenCaptureOptionsRow(SourcesSectionModel& model, capture::ScreenCaptureManager& manager,
                            QWidget* parent = nullptr);
    QCheckBox* cursorBox() const { return cursor_; }
    QCheckBox* audioBox() const { return audio_; }
    QLabel* noteLabel() const { return note_; }

private:
    QCheckBox* cursor_;
    QCheckBox* audio_;
    QLabel* note_;
};

// What the microphone rows say while the sound server is away.
inline constexpr const char* kSoundServerAwayNote = "Reconnecting to the sound server\u2026";

// "Mic" and the microphone picker (160 wide); it shows no selection while no listed microphone is
// chosen. With no microphone it reads "No device", or "No sound server" while the server is away.
class MicrophonePicker final : public QWidget {
    Q_OBJECT

public:
    explicit MicrophonePicker(SourcesSectionModel& model, QWidget* parent = nullptr);
    SourcesPicker* picker() const { return picker_; }

private:
    void showDevices();

    SourcesSectionModel& model_;
    SourcesPicker* picker_;
};

// The level meter of the microphone, 20 bars, 160 wide, right-aligned under the picker; while the
// sound server is away, kSoundServerAwayNote in its place.
class MicrophoneLevelRow final : public QWidget {
    Q_OBJECT

public:
    explicit MicrophoneLevelRow(SourcesSectionModel& model, QWidget* parent = nullptr);
    AudioLevelMeter* meter() const { return meter_; }
    QLabel* noteLabel() const { return note_; }

private:
    AudioLevelMeter* meter_;
    QLabel* note_;
};

}  // namespace glimra::app
