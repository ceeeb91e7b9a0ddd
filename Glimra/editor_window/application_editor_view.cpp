/*
 * Joins an editor window to the application's services. makeApplicationEditorView fills the view's
 * options with a panel maker, an exporter, a file revealer and a canvas dialog maker, builds the
 * EditorView from them, and only then attaches a live preview that plays into that view's sink.
 * The callbacks run later, when the window asks for a panel or an export, so their captures decide
 * the lifetimes: the panel and canvas callbacks borrow the editor by reference, the exporter holds
 * it weakly, and the teardown callback owns a share of it.
 */
#include "Glimra/editor_window/application_editor_view.h"

#include <optional>
#include <string>
#include <utility>

#include "Glimra/editor_window/core/editor_commands.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/inspectors/auto_zoom_inspector.h"
#include "Glimra/inspectors/background_inspector.h"
#include "Glimra/inspectors/inline_effect_settings_panel.h"
#include "Glimra/inspectors/inline_effects_panel.h"
#include "Glimra/inspectors/inline_filter_panel.h"
#include "Glimra/inspectors/inline_transitions_panel.h"
#include "Glimra/inspectors/layout_inspector.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/preview/live_preview.h"
#include "Glimra/preview/preview_output_device.h"
#include "Glimra/render/effect_filter_handler.h"
#include "Glimra/render/favorite_filters_manager.h"
#include "Glimra/smart_canvas/smart_canvas_export_dialog.h"
#include "platform/composition/player.h"
#include "platform/ui/file_reveal.h"
#include "platform/ui/published_signal.h"

namespace glimra::editor_window {

namespace {

// The export sheet's export: the editor's own, whose failure sentence the sheet shows.
class EditorExport final : public ProjectExporter {
public:
    // Held weakly, so an exporter that outlasts the window does not by itself keep the editor
    // alive.
    explicit EditorExport(std::weak_ptr<editor::TimelineEditor> editor) : editor_(std::move(editor)) {}

    // When the editor is gone, done is called before this returns; otherwise it is called from the
    // editor's completion callback. The caller must be ready for both.
    void exportProject(const std::filesystem::path& destination,
                       std::function<void(std::optional<std::string> error)> done) override {
        // The strong reference lasts for this call, so the editor cannot be destroyed between the
        // test and the use.
        const auto editor = editor_.lock();
        if (!editor) {
            done(std::string("The project is no longer open."));
            return;
        }
        editor->exportProject(model::Url::fileUrl(destination.string()),
                              [done = std::move(done)](const editor::ExportOutcome& outcome) {
                                  // An empty outcome is success and becomes nullopt; a filled one
                                  // is the failure, of which only the description is passed on.
                                  done(outcome ? std::optional<std::string>(outcome->description) : std::nullopt);
                              });
    }

private:
    std::weak_ptr<editor::TimelineEditor> editor_;
};

class DesktopReveal final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) override {
        ui::revealFile(file, std::move(done));
    }
};

// The live preview of `editor` for one window, playing into its picture; the window detaches it
// when it goes.
void attachLivePreview(editor::TimelineEditor& editor, EditorView& view, const ApplicationEditorServices& services) {
    preview::LivePreviewOptions options;
    // The preview keeps a plain pointer into the view, so it must be destroyed first; the
    // beforeDestroy callback set in makeApplicationEditorView sees to that.
    options.videoSink = &view.previewVideoSink();
    options.audioOutputFactory = composition::pulseAudioOutputFactory();
    // Captures the store and the device list themselves rather than services, which is only
    // borrowed for this call while the resolver may run after it.
    options.resolveOutputDevice = [&defaults = services.defaults,
                                   devices = services.audioDevices](std::optional<std::string> given) {
        return preview::resolveStoredOutputDeviceUID(given, defaults, devices);
    };
    options.filterHandlerFactory = render::makeEffectFilterHandler;
    editor.setPreviewController(
        std::make_unique<preview::LivePreview>(editor, services.dispatcher, std::move(options)));
}

}  // namespace

std::function<QWidget*(EditorPanelKind kind, QWidget* parent, std::function<void()> onClose)> applicationPanels(
    editor::TimelineEditor& ed) {
    // Each call builds a new widget under the given parent. The inspectors and the effect settings
    // panel take no closing callback, so for those kinds close is dropped.
    return [&ed](EditorPanelKind kind, QWidget* panelParent, std::function<void()> close) -> QWidget* {
        switch (kind) {
            case EditorPanelKind::layoutInspector:
                return new inspectors::LayoutInspector(ed, panelParent);
            case EditorPanelKind::autoZoomInspector:
                return new inspectors::AutoZoomInspector(ed, panelParent);
            case EditorPanelKind::backgroundInspector:
                return new inspectors::BackgroundInspector(ed, inspectors::BackgroundInspectorDialogs::standard(),
                                                           panelParent);
            case EditorPanelKind::filtersPanel:
                return new inspectors::InlineFilterPanel(ed, render::FavoriteFiltersManager::shared(), std::move(close),
                                                         panelParent);
            case EditorPanelKind::effectsPanel: {
                // The cast gives null when the parent is not an EditorView; the panel is still
                // built then, but its add action does nothing.
                auto* view = qobject_cast<EditorView*>(panelParent);
                auto* panel = new inspectors::InlineEffectsPanel(
                    ed, canAddPiP(ed.currentProject()),
                    [view] {
                        if (view)
                            view->addPiPAtPlayhead();
                    },
                    std::move(close), panelParent);
                // The "PiP" card lights up once two tracks hold clips, and dims again when one empties.
                auto* changes = new ui::PublishedSignal(ed.project(), panel);
                // The signal is a child of the panel and the panel is the connection's context, so
                // the lambda cannot run on a destroyed panel.
                QObject::connect(changes, &ui::PublishedSignal::changed, panel,
                                 [&ed, panel] { panel->setCanAddPiP(canAddPiP(ed.currentProject())); });
                return panel;
            }
            case EditorPanelKind::transitionsPanel:
                return new inspectors::InlineTransitionsPanel(ed, std::move(close), inspectors::hexColor("DD2B23"),
                                                              panelParent);
            case EditorPanelKind::effectSettingsPanel: {
                const auto segment =
                    selectedEffectSettingsSegment(ed.currentProject(), ed.selectedEffectSegmentId().value());
                // With no matching segment there is no panel at all, so the caller must accept
                // null.
                return segment ? new inspectors::InlineEffectSettingsPanel(ed, *segment, panelParent) : nullptr;
            }
            case EditorPanelKind::canvasExportSheet:
                return nullptr;  // presented as its own dialog, below
        }
        // The kinds listed above have all returned by now; this covers a value outside them.
        return nullptr;
    };
}

QWidget* makeApplicationEditorView(std::shared_ptr<editor::TimelineEditor> editor,
                                   const ApplicationEditorServices& services, std::function<void()> onClose,
                                   QWidget* parent) {
    editor::TimelineEditor& ed = *editor;
    EditorViewOptions options;
    options.projectStore = services.projectStore;
    options.revealer = std::make_shared<DesktopReveal>();
    options.exporter = std::make_shared<EditorExport>(editor);
    options.makePanel = applicationPanels(ed);
    // services is copied, so the caller's struct may go once the view is made, but the objects its
    // references and pointers lead to must last as long as the dialog maker.
    options.makeCanvasExportDialog = [&ed, services](QWidget* dialogParent, std::function<void()> dismiss) -> QDialog* {
        return smart_canvas::SmartCanvasExportDialog::forEditor(ed, services.settings, services.dispatcher,
                                                                std::move(dismiss), dialogParent);
    };
    // The window keeps the editor alive while it lives, and lets its live preview go first.
    options.beforeDestroy = [editor] { editor->setPreviewController(nullptr); };
    // The view comes first because the preview needs the address of its sink. The options are
    // moved in, so they must be complete by this point.
    auto* view = new EditorView(ed, services.dispatcher, std::move(onClose), std::move(options), parent);
    attachLivePreview(ed, *view, services);
    return view;
}

}  // namespace glimra::editor_window
