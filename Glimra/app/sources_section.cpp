/*
 * Keeps a column of row widgets in step with the row list that the model publishes. A change of
 * the list or of the phone source leads to applyRows, which drops the rows that left, makes the
 * missing ones through makeRow, puts them in order and then runs their appearance steps. The map
 * of widgets, the laid-out order and the phone source last shown are the state these steps share.
 */
#include "Glimra/app/sources_section.h"

#include <algorithm>

#include <QVariantAnimation>

#include "Glimra/app/audio_controls.h"
#include "Glimra/app/camera_picker.h"
#include "Glimra/app/glimra_section_header.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/app/remote_camera_controls.h"
#include "Glimra/app/screen_permission_rows.h"
#include "Glimra/app/second_source_picker.h"
#include "Glimra/app/virtual_camera_card.h"

namespace glimra::app {

// The installer is made before the model, which is handed a reference to it. The member order in
// the class matters for the same reason: the model is destroyed first.
SourcesSection::SourcesSection(ContentView& view, Services services, QWidget* parent)
    : QWidget(parent),
      installer_(std::make_unique<VirtualCameraInstaller>(services.dispatcher, std::move(services.installerSeams))) {
    model_ = std::make_unique<SourcesSectionModel>(SourcesSectionModel::Dependencies{
        services.dispatcher, view, services.engine, *installer_, std::move(services.openSettingsLink)});
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    watch(model_->rows, this, [this](const std::vector<SourceRow>& rows) { applyRows(rows); });
    // A new phone source with the same rows still needs a new block.
    watch(model_->remoteCamera, this, [this](const auto&) { applyRows(model_->rows.value()); });
}

// Left to Qt, the child widgets would be deleted in the QWidget destructor, which runs after the
// model member is already gone.
SourcesSection::~SourcesSection() {
    // The rows observe the model: they go first.
    for (auto& [row, widget] : widgets_)
        delete widget;
    widgets_.clear();
}

QWidget* SourcesSection::rowWidget(SourceRow row) const {
    const auto found = widgets_.find(row);
    return found == widgets_.end() ? nullptr : found->second;
}

std::vector<SourceRow> SourcesSection::shownRows() const {
    return order_;
}

// Safe to call again with the same rows: widgets that stay are reused, and only newly made ones
// fade in or run their appearance action.
void SourcesSection::applyRows(const std::vector<SourceRow>& rows) {
    // A new phone source gets a new block.
    if (const auto source = model_->remoteCameraSource(); source != shownSource_) {
        // Stored even when no phone block is shown, because makeRow passes this member to the next
        // block it makes.
        shownSource_ = source;
        if (QWidget* block = rowWidget(SourceRow::remoteCamera)) {
            // With its entry gone from the map, the loop below finds no widget for the row and
            // builds a new block, provided the row is still listed.
            widgets_.erase(SourceRow::remoteCamera);
            block->hide();
            block->deleteLater();
        }
    }
    for (auto it = widgets_.begin(); it != widgets_.end();) {
        if (std::find(rows.begin(), rows.end(), it->first) == rows.end()) {
            // Hidden now and deleted later: the row may be inside its own click handler.
            column_->removeWidget(it->second);
            it->second->hide();
            it->second->deleteLater();
            it = widgets_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<SourceRow> appeared;
    for (size_t index = 0; index < rows.size(); ++index) {
        // A missing row gets a null entry here, which the reference then fills. Entries of a
        // std::map stay in place, so the reference remains valid.
        QWidget*& widget = widgets_[rows[index]];
        if (!widget) {
            widget = makeRow(rows[index]);
            appeared.push_back(rows[index]);
        }
        // Rows before this index are already in place, so the index is the right position even if
        // later widgets are still in their old order. A row added at index 2 pushes the rest down.
        column_->removeWidget(widget);
        column_->insertWidget(static_cast<int>(index), widget);
        widget->show();
    }
    order_ = rows;
    // This comes last because the appearance actions call into the model, and by now the map, the
    // layout and the order all describe the new rows.
    for (const SourceRow row : appeared) {
        if (built_)
            fadeIn(widgets_[row]);
        rowAppeared(row);
    }
    built_ = true;
}

// The animation is a child of the row, so a row deleted in mid-fade takes it along; otherwise it
// deletes itself when it ends.
void SourcesSection::fadeIn(QWidget* row) {
    auto* fade = new QVariantAnimation(row);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(kRowFadeMilliseconds);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    setWidgetOpacity(row, 0.0);
    connect(fade, &QVariantAnimation::valueChanged, row,
            [row](const QVariant& value) { setWidgetOpacity(row, value.toDouble()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The capture mode, screen source and screen options rows dereference the screen manager, so they
// may be listed only while the engine has one.
QWidget* SourcesSection::makeRow(SourceRow row) {
    SourcesSectionModel& model = *model_;
    capture::ScreenCaptureManager* screen = model.engine().screenCaptureManager();
    switch (row) {
        case SourceRow::header:
            return new GlimraSectionHeader(QStringLiteral("Sources"), std::nullopt, this);
        case SourceRow::camera:
            return new CameraPickerRow(model, this);
        case SourceRow::remoteCamera:
            return new RemoteCameraControls(model, shownSource_, this);
        case SourceRow::virtualCamera:
            return new VirtualCameraCard(model, this);
        case SourceRow::secondSource:
            return new SecondSourcePicker(model, this);
        case SourceRow::secondaryDevice:
            return new SecondaryDevicePicker(model, this);
        case SourceRow::captureMode:
            return new CaptureModePicker(model, *screen, this);
        case SourceRow::screenSource:
            return new ScreenSourcePicker(model, *screen, this);
        case SourceRow::screenSourceUnavailable:
            return new ScreenSourceUnavailableRow(model, this);
        case SourceRow::screenOptions:
            return new ScreenCaptureOptionsRow(model, *screen, this);
        case SourceRow::screenPermission:
            return new ScreenPermissionRow(model, this);
        case SourceRow::microphone:
            return new MicrophonePicker(model, this);
        case SourceRow::microphoneLevel:
            return new MicrophoneLevelRow(model, this);
    }
    // A value that matches no case still gets an empty widget, so applyRows never has to lay out a
    // null pointer.
    return new QWidget(this);
}

void SourcesSection::rowAppeared(SourceRow row) {
    if (row == SourceRow::secondaryDevice)
        model_->secondaryDeviceRowAppeared();
    else if (row == SourceRow::screenPermission)
        model_->refreshScreenPermission();
}

// The returned function holds both references, so the dispatcher and the engine must outlive it
// and each section it makes.
SourcesViewFactory sourcesViewFactory(dispatch::Dispatcher& dispatcher, capture::RecordingManager& engine) {
    return [&dispatcher, &engine](ContentView& view, QWidget* parent) -> QWidget* {
        return new SourcesSection(view, {dispatcher, engine, VirtualCameraInstaller::systemSeams(), {}}, parent);
    };
}

}  // namespace glimra::app
