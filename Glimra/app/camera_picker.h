#pragma once

#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/sources_section_model.h"
#include "Glimra/app/sources_widgets.h"

namespace glimra::app {

// The camera row of the Sources card: a camera symbol, "Camera", the picker of the main camera
// (160 wide, dimmed to 0.4 and closed while the phone camera records) and a refresh button that
// lists the devices again.
// Thread: GUI. The model must outlive the widget.
class CameraPickerRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kDimmedOpacity = 0.4;

    explicit CameraPickerRow(SourcesSectionModel& model, QWidget* parent = nullptr);

    SourcesPicker* picker() const { return picker_; }
    QToolButton* refresh() const { return refresh_; }

private:
    void showDevices();

    SourcesSectionModel& model_;
    SourcesPicker* picker_;
    QToolButton* refresh_;
};

}  // namespace glimra::app
