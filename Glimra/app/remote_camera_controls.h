#pragma once

#include <memory>

#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/sources_section_model.h"
#include "Glimra/app/settings_footer.h"
#include "Glimra/app/sources_widgets.h"

namespace glimra::app {

// The phone block of the Sources card, for one phone camera source: the connection row (the phone
// symbol, "GlimraCam", then either the spinner, the link's state and a retry button, or the picture
// size or hint, the orientation button and the recording switch) and, while a phone is connected,
// the zoom and focus row. It shows what the source last reported and redraws on each change.
// Thread: GUI. The model must outlive the widget; the widget keeps the source alive.
class RemoteCameraControls final : public QWidget {
    Q_OBJECT

public:
    // Slider steps over the zoom range.
    static constexpr int kZoomSteps = 1000;

    RemoteCameraControls(SourcesSectionModel& model, std::shared_ptr<remote_camera::RemoteCameraSource> source,
                         QWidget* parent = nullptr);

    const std::shared_ptr<remote_camera::RemoteCameraSource>& source() const { return source_; }
    const RemoteCameraLook& look() const { return look_; }
    QLabel* statusLabel() const { return status_; }
    QToolButton* retryButton() const { return retry_; }
    QToolButton* orientationButton() const { return orientation_; }
    GlimraSwitch* recordingSwitch() const { return switch_; }
    QWidget* zoomFocusRow() const { return zoomRow_; }
    QSlider* zoomSlider() const { return zoom_; }
    QLabel* zoomLabel() const { return zoomLabel_; }
    QToolButton* focusCentreButton() const { return focusCentre_; }
    QToolButton* focusLockButton() const { return focusLock_; }
    // The zoom factor a slider position stands for, in the range shown now.
    double zoomForPosition(int position) const;

private:
    QWidget* makeConnectionRow();
    QWidget* makeZoomFocusRow();
    RemoteCameraValues values() const;
    void refresh();

    SourcesSectionModel& model_;
    std::shared_ptr<remote_camera::RemoteCameraSource> source_;
    RemoteCameraLook look_;
    QLabel* phoneIcon_ = nullptr;
    MiniSpinner* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* retry_ = nullptr;
    QToolButton* orientation_ = nullptr;
    GlimraSwitch* switch_ = nullptr;
    QWidget* zoomRow_ = nullptr;
    QSlider* zoom_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QToolButton* focusCentre_ = nullptr;
    QToolButton* focusLock_ = nullptr;
};

}  // namespace glimra::app
