#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QVBoxLayout>
#include <QWidget>

#include "Glimra/app/core/sources_section_model.h"
#include "Glimra/app/core/virtual_camera_installer.h"

namespace glimra::app {

// The content of the recorder's Sources card: the "Sources" header, the camera row, the phone
// block (once the capture set-up has made the phone source), the virtual camera block, the second
// source rows for the chosen mode and permission, and the microphone rows. A row that stays keeps
// its widget; a row that appears is made new and runs its appearance action (the second-device
// row rescans the devices, the permission row checks the permission). Rows that appear once the card
// is built fade in over 0.15 s, easing out.
// Thread: GUI. The view and the engine must outlive the widget; it owns its model and installer.
class SourcesSection final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        dispatch::Dispatcher& dispatcher;
        capture::RecordingManager& engine;
        VirtualCameraInstaller::Seams installerSeams;
        SourcesSectionModel::SettingsOpener openSettingsLink = {};
    };

    static constexpr int kRowFadeMilliseconds = 150;

    SourcesSection(ContentView& view, Services services, QWidget* parent = nullptr);
    ~SourcesSection() override;

    SourcesSectionModel& model() { return *model_; }
    VirtualCameraInstaller& installer() { return *installer_; }
    // The widget of a row shown now; null for a row that is not.
    QWidget* rowWidget(SourceRow row) const;
    // The rows in the order they are laid out.
    std::vector<SourceRow> shownRows() const;

private:
    void applyRows(const std::vector<SourceRow>& rows);
    QWidget* makeRow(SourceRow row);
    // What a row does each time it appears.
    void rowAppeared(SourceRow row);
    void fadeIn(QWidget* row);

    std::unique_ptr<VirtualCameraInstaller> installer_;
    std::unique_ptr<SourcesSectionModel> model_;
    QVBoxLayout* column_;
    std::map<SourceRow, QWidget*> widgets_;
    std::vector<SourceRow> order_;
    std::shared_ptr<remote_camera::RemoteCameraSource> shownSource_;
    bool built_ = false;
};

// Makes the Sources card's content for a window.
using SourcesViewFactory = std::function<QWidget*(ContentView& view, QWidget* parent)>;
// The application's: the engine's devices, the system's virtual camera installer, no settings page
// for the screen permission.
SourcesViewFactory sourcesViewFactory(dispatch::Dispatcher& dispatcher, capture::RecordingManager& engine);

}  // namespace glimra::app
