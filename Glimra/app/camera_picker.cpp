/*
 * Offers the engine's video devices for choosing the main camera. A pick or a refresh goes to the
 * model, and the picker is filled again when the engine publishes a new device list or a new main
 * camera.
 */
#include "Glimra/app/camera_picker.h"

#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {

CameraPickerRow::CameraPickerRow(SourcesSectionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    const model::Palette& colors = model::palette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addWidget(leadingSymbol("video.fill", toQColor(colors.accent), 12, kSourcesLeadingWidth, this));
    layout->addWidget(textLabel(QStringLiteral("Camera"), 13, QFont::Normal, toQColor(colors.textSecondary), this));
    layout->addStretch(1);
    picker_ = new SourcesPicker(160, this);
    picker_->setEmptyText(QStringLiteral("No device"));
    layout->addWidget(picker_);
    refresh_ = refreshButton(11, QString(), this);
    layout->addWidget(refresh_);

    connect(picker_, &SourcesPicker::picked, this, [this](const std::string& id) { model_.selectPrimaryCamera(id); });
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.refreshDevices(); });
    capture::RecordingManager& engine = model.engine();
    watch(engine.videoDevices(), this, [this](const auto&) { showDevices(); });
    watch(engine.primaryVideoDevice(), this, [this](const auto&) { showDevices(); });
    // The flag closes and dims the picker but leaves its items and selection alone, so they are
    // still there when it opens again. The refresh button stays usable meanwhile.
    watch(engine.useRemoteCamera(), this, [this](bool useRemote) {
        picker_->setEnabled(!useRemote);
        setWidgetOpacity(picker_, useRemote ? kDimmedOpacity : 1.0);
    });
}

// Rebuilds the items from the engine's current values, so it serves both watchers; with no main
// camera an empty id is passed as the selection.
void CameraPickerRow::showDevices() {
    capture::RecordingManager& engine = model_.engine();
    const auto& primary = engine.primaryVideoDevice().value();
    picker_->setItems(devicePickerItems(engine.videoDevices().value()), primary ? primary->uniqueID : std::string());
}

}  // namespace glimra::app
