#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "Glimra/model/audio_fx_settings.h"

// The small controls of the audio rack's header row: the meter status pill, the on/off switch,
// the preset chips and the borderless text button.
//
// Thread: GUI.
namespace glimra::inspectors {

// A dot and the meter model's status word on a dark capsule; green while the signal is live.
class AudioMeterStatusPill final : public QWidget {
public:
    explicit AudioMeterStatusPill(QWidget* parent = nullptr);
    void setStatus(bool isLive, const QString& text);
    bool isLive() const { return isLive_; }
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isLive_ = false;
    QString text_;
};

// An on/off switch drawn as a sliding knob in a capsule.
class RackSwitch final : public QAbstractButton {
public:
    explicit RackSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 15}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One preset chip: the preset's title in upper case, filled with the accent while it is active.
class AudioPresetChip final : public QAbstractButton {
public:
    AudioPresetChip(model::AudioFXPreset preset, QWidget* parent = nullptr);
    model::AudioFXPreset preset() const { return preset_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    model::AudioFXPreset preset_;
    bool active_ = false;
};

// A button that draws only its text.
class RackTextButton final : public QAbstractButton {
public:
    RackTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace glimra::inspectors
