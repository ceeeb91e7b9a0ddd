#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/sources_section_model.h"

namespace glimra::app {

// The virtual camera block of the Sources card: one row (a camera symbol, "Virtual Camera", the
// state's word and the install button) and, in the states that have one, a line of guidance under
// it, indented 24 and wrapped onto at most two lines. It follows the installer's state.
// Thread: GUI. The model must outlive the widget.
class VirtualCameraCard final : public QWidget {
    Q_OBJECT

public:
    explicit VirtualCameraCard(SourcesSectionModel& model, QWidget* parent = nullptr);

    const VirtualCameraLook& look() const { return look_; }
    QLabel* statusLabel() const { return status_; }
    QToolButton* installButton() const { return install_; }
    QLabel* guidanceLabel() const { return guidance_; }

private:
    void show(const InstallState& state);

    VirtualCameraLook look_;
    QLabel* icon_;
    QLabel* status_;
    QToolButton* install_;
    QLabel* guidance_;
};

}  // namespace glimra::app
