#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/editor_window_services.h"
#include "Glimra/model/app_settings.h"
#include "Glimra/model/project_manager.h"
#include "platform/audio/audio_device_list.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/user_defaults.h"

// The editor window as the application opens it for a loaded editor: the live preview plays into
// the window's picture and the sound output; the export sheet exports through the editor's
// export operation and reveals the file in the desktop's file manager; the side panels, inline
// panels, effect settings and canvas export sheet fill their regions.
//
// The live preview lives as long as the window: the editor outlasts the window (it stays loaded
// when the user goes back to the recorder), so the window detaches the preview when it goes and
// the next window attaches a new one.
//
// Thread: GUI.
namespace glimra::editor_window {

struct ApplicationEditorServices {
    dispatch::Dispatcher& dispatcher;
    UserDefaultsStore& defaults;           // the stored output device
    audio::AudioDeviceList* audioDevices;  // null: the default output only
    model::AppSettings& settings;          // the canvas export's kept choices
    model::ProjectManager* projectStore;   // the save status; null: the application's store
};

// The maker of the window's side panels, inline panels and effect settings panel for `editor`,
// which must outlive the panels; the canvas export sheet is a dialog of its own (null here).
std::function<QWidget*(EditorPanelKind kind, QWidget* parent, std::function<void()> onClose)> applicationPanels(
    editor::TimelineEditor& editor);

QWidget* makeApplicationEditorView(std::shared_ptr<editor::TimelineEditor> editor,
                                   const ApplicationEditorServices& services, std::function<void()> onClose,
                                   QWidget* parent);

}  // namespace glimra::editor_window
