#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include "Glimra/app/core/kit_looks.h"

namespace glimra::app {

class SwingAnimation;

// The round record button. Idle: a red dot of 52 with a breathing glow inside a ring of 68.
// Preparing: a red spinner in the ring. Recording: a red stop square, and a glow ring of 80 that
// swings around it, so the button is 80 wide then. It never disables itself: each click calls
// the caller, whose state decides what the click means.
// Thread: GUI.
class GlimraRecordButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit GlimraRecordButton(QWidget* parent = nullptr);

    void setState(bool isRecording, bool isPreparing);
    RecordButtonLook look() const { return look_; }
    bool isGlowing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void paintCentre(QPainter& painter, QPointF centre);

    RecordButtonLook look_;
    SwingAnimation* ringGlow_;
    SwingAnimation* dotGlow_;
    QVariantAnimation spin_;
};

}  // namespace glimra::app
