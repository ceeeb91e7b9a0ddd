#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "Glimra/editor_window/core/editor_bar_items.h"
#include "Glimra/editor_window/core/inline_panel_type.h"
#include "Glimra/editor_window/core/project_name_editing.h"
#include "Glimra/editor_window/editor_header_host.h"
#include "Glimra/editor_window/editor_window_services.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/instant.h"

class QVBoxLayout;

namespace glimra::editor {
class TimelineEditor;
}
namespace glimra::model {
class ProjectManager;
}
namespace glimra::composition {
class VideoSink;
}
namespace glimra::preview {
class AudioFXMeterViewModel;
}
namespace glimra::timeline_view {
class TimelineView;
}

// The editor screen of an open project: the header bar, the work area (sidebar and preview), the
// transport bar, the clip context strip, the inline panel and effect settings panel, the timeline
// and the timeline toolbar, from top to bottom; and the picture-in-picture settings, export and
// canvas export sheets. It owns the window's own state (sheets, inline panel, sidebar, renaming,
// focus) and routes key presses to the editor's key commands while it holds keyboard focus.
//
// Thread: GUI. The editor, the dispatcher and the project store must outlive the view.
namespace glimra::editor_window {

class ClipContextToolbar;
class CompositionPreviewView;
class EditorHeaderBar;
class ExportSheet;
class KeyboardShortcutsView;
class PiPSettingsSheet;
class EditorErrorAlert;
class SaveConflictAlert;
class SaveFailureNotice;
class TimelineToolbar;
class TransportBar;

struct EditorViewOptions {
    // Shows the save status; null: the application's store.
    model::ProjectManager* projectStore = nullptr;
    // Null: the desktop's file dialogs.
    std::shared_ptr<FilePanels> filePanels;
    // Null: the desktop's file browser opens the folder.
    std::shared_ptr<FileRevealer> revealer;
    // Null: the export sheet reports that this build cannot export.
    std::shared_ptr<ProjectExporter> exporter;
    // Makes the regions other parts fill in; null or a null result: a placeholder of the frame.
    std::function<QWidget*(EditorPanelKind kind, QWidget* parent, std::function<void()> onClose)> makePanel;
    // Makes and opens the canvas export sheet's dialog; `dismiss` ends showingCanvasExport. Null:
    // a placeholder dialog around the canvasExportSheet panel.
    std::function<QDialog*(QWidget* parent, std::function<void()> dismiss)> makeCanvasExportDialog;
    // Runs first when the view goes, while its picture still exists (the live preview detaches).
    std::function<void()> beforeDestroy;
    // Plays the short animations of the sidebar, panels and zoom buttons.
    bool animated = true;
    // The wall clock of the save status.
    std::function<Instant()> now = Instant::now;
};

class EditorView final : public QWidget, public EditorHeaderHost {
    Q_OBJECT

public:
    // `onClose` leaves the editor; null: the view's window closes.
    EditorView(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, std::function<void()> onClose,
               EditorViewOptions options = {}, QWidget* parent = nullptr);
    ~EditorView() override;

    editor::TimelineEditor& editor() override { return editor_; }
    dispatch::Dispatcher& dispatcher() { return dispatcher_; }
    model::ProjectManager& projectStore() override { return *projectStore_; }
    const EditorViewOptions& options() const { return options_; }
    Instant wallClockNow() const override { return options_.now(); }

    // ---- The window's state. Each setter tells stateChanged() when it changed something.
    bool showingPiPSettings() const { return showingPiPSettings_; }
    bool showingExportSheet() const { return showingExportSheet_; }
    bool showingCanvasExport() const { return showingCanvasExport_; }
    bool showingShortcuts() const { return showingShortcuts_; }
    std::optional<InlinePanelType> activeInlinePanel() const { return activeInlinePanel_; }
    bool isSidebarCollapsed() const override { return isSidebarCollapsed_; }
    const ProjectNameEditing& projectNameEditing() const override { return nameEditing_; }
    void setShowingPiPSettings(bool showing);
    void setShowingExportSheet(bool showing) override;
    void setShowingCanvasExport(bool showing) override;
    void setShowingShortcuts(bool showing);
    void setActiveInlinePanel(std::optional<InlinePanelType> panel, bool animated = false);
    void setProjectNameDraft(std::string draft) override;

    // ---- Operations the regions call.
    bool canAddPiP() const;
    void addPiPAtPlayhead();
    void closeInlinePanel();
    void closeInlinePanelAnimated();
    void closeEditor() override;
    void toggleSidebar() override;
    void toggleShortcutsPopover() override;
    void beginProjectRename() override;
    void commitProjectRename() override;
    void cancelProjectRename() override;
    void projectNameFocusChanged(bool focused) override;
    void presentAddMediaPanel();
    void zoomTimelineOut();
    void zoomTimelineIn();
    void presentReplaceClipPanel();
    void runClipContextAction(ClipContextAction action);
    void runTransportAction(TransportAction action);
    // The main window's width for zoom to fit: the top-level window's while it is shown.
    std::optional<double> mainWindowWidth() const;

    // ---- Regions, for tests and the application.
    EditorHeaderBar& headerBar() { return *header_; }
    SaveFailureNotice& saveFailureNotice() { return *saveFailureNotice_; }
    EditorErrorAlert& errorAlert() { return *errorAlert_; }
    SaveConflictAlert& saveConflictAlert() { return *saveConflictAlert_; }
    TransportBar& transportBar() { return *transport_; }
    ClipContextToolbar& clipContextToolbar() { return *clipContext_; }
    TimelineToolbar& timelineToolbar() { return *timelineToolbar_; }
    CompositionPreviewView& preview() { return *preview_; }
    timeline_view::TimelineView& timeline() { return *timeline_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* inlinePanel() const { return inlinePanel_; }
    QWidget* effectSettingsPanel() const { return effectSettings_; }
    PiPSettingsSheet* pipSettingsSheet() const;
    ExportSheet* exportSheet() const;
    QWidget* canvasExportSheet() const;
    KeyboardShortcutsView* shortcutsPopover() const;
    preview::AudioFXMeterViewModel& audioMeters() { return *audioMeters_; }
    // The sink the preview's player presents its frames to; the same for the view's whole life.
    composition::VideoSink& previewVideoSink();

Q_SIGNALS:
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct AudioPanelParts;

    QWidget* makeWorkArea();
    QWidget* makeSidebar();
    QWidget* makePanel(EditorPanelKind kind, QWidget* parent, std::function<void()> onClose);
    QWidget* makeInlinePanel(InlinePanelType type);
    QWidget* makeAudioPanel();
    void showInlinePanel(bool animated);
    void refreshEffectSettingsPanel();
    // The audio panel's height: its set height while the preview keeps a usable size, less on a
    // low window.
    int fittedAudioPanelHeight() const;
    void fitAudioPanel();
    void refreshSheets();
    void animateHeight(QWidget* widget, int from, int to, std::function<void()> finished);
    void animateZoom(double target);
    void changed();

    editor::TimelineEditor& editor_;
    dispatch::Dispatcher& dispatcher_;
    std::function<void()> onClose_;
    EditorViewOptions options_;
    model::ProjectManager* projectStore_;

    bool showingPiPSettings_ = false;
    bool showingExportSheet_ = false;
    bool showingCanvasExport_ = false;
    bool showingShortcuts_ = false;
    std::optional<InlinePanelType> activeInlinePanel_;
    bool isSidebarCollapsed_ = true;
    ProjectNameEditing nameEditing_;

    std::unique_ptr<preview::AudioFXMeterViewModel> audioMeters_;
    std::unique_ptr<AudioPanelParts> audioParts_;
    std::optional<std::string> effectSettingsKey_;

    EditorHeaderBar* header_ = nullptr;
    SaveFailureNotice* saveFailureNotice_ = nullptr;
    EditorErrorAlert* errorAlert_ = nullptr;
    SaveConflictAlert* saveConflictAlert_ = nullptr;
    QWidget* sidebar_ = nullptr;
    CompositionPreviewView* preview_ = nullptr;
    TransportBar* transport_ = nullptr;
    ClipContextToolbar* clipContext_ = nullptr;
    QVBoxLayout* panelSlot_ = nullptr;
    QWidget* inlinePanel_ = nullptr;
    QWidget* effectSettings_ = nullptr;
    timeline_view::TimelineView* timeline_ = nullptr;
    TimelineToolbar* timelineToolbar_ = nullptr;
    QPointer<PiPSettingsSheet> pipSheet_;
    QPointer<ExportSheet> exportSheet_;
    QPointer<QWidget> canvasSheet_;
    QPointer<QWidget> shortcuts_;                            // the shortcut card, held as a widget (see eventFilter)
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // tasks hold it weakly
};

}  // namespace glimra::editor_window
