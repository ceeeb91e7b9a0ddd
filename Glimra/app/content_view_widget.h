#pragma once

#include <memory>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/updater_manager.h"
#include "Glimra/app/editor_view_factory.h"
#include "Glimra/app/glimra_notice_banner.h"
#include "Glimra/app/new_session_sheet.h"
#include "Glimra/app/projects_sheet.h"

namespace glimra::app {

class CountdownOverlayView;
class RecorderScreen;

// The content of the main window: the recorder screen, or the editor screen while an editor is
// loaded and shown; the notice banner at the top over both; the countdown over everything; the
// "Error" alert, the alert of a project that could not be opened, the question about a project that
// could not be saved, the question about takes in no project as the user quits, the question about
// quitting during an export, the new session sheet and the projects
// sheet while their state asks for them. It sizes its window for the screen: the recorder's content is fixed at 480 x
// 780, or lower where the screen's free area is lower, the editor's is at least 1100 x 700 (less where the free area
// is smaller) and opens at 1400 x 900; again whenever the window changes screens or the area changes. Thread: GUI. The
// view must outlive the widget.
class ContentViewWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kEditorMinimumSize{1100, 700};
    static constexpr QSize kEditorOpeningSize{1400, 900};
    static constexpr int kNoticeTopPadding = 14;

    ContentViewWidget(ContentView& view, UpdaterManager& updater, EditorViewFactory editorViews,
                      QWidget* parent = nullptr);
    ~ContentViewWidget() override;

    ContentView& view() { return view_; }
    RecorderScreen* recorderScreen() const { return recorder_; }
    // The editor screen while the editor is shown; null otherwise.
    QWidget* editorScreen() const { return editorView_; }
    GlimraNoticeBanner* noticeBanner() const { return banner_; }
    CountdownOverlayView* countdownView() const { return countdown_; }
    QMessageBox* errorAlert() const { return errorAlert_; }
    // The alert of a saved project that could not be opened, while it is up.
    QMessageBox* projectOpenAlert() const { return projectOpenAlert_; }
    // The question about a project that could not be saved as the user leaves it, while it is up;
    // its buttons are "Save Again", "Save Elsewhere…", "Discard" and "Cancel".
    QMessageBox* unsavedProjectAlert() const { return unsavedProjectAlert_; }
    // The question about the session's takes that no project holds yet as the user quits, while it
    // is up; its buttons are "Make Project and Quit", "Quit and Keep Clips" and "Cancel".
    QMessageBox* unfiledTakesAlert() const { return unfiledTakesAlert_; }
    // The question about quitting while an export is in progress, while it is up; its buttons are
    // "Cancel Export and Quit" and "Keep Exporting" (the default).
    QMessageBox* exportInProgressAlert() const { return exportInProgressAlert_; }
    // The alert that tells where an earlier run kept the edits it could not save, while it is up;
    // its buttons are "Open" and "Close".
    QMessageBox* recoveredProjectAlert() const { return recoveredProjectAlert_; }
    NewSessionSheet* newSessionSheet() const { return newSession_; }
    ProjectsSheet* projectsSheet() const { return projects_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMode();
    void fitWindow(bool editor);
    // The recorder's height on the screen of `top`, whose content is this widget and `chrome`.
    int recorderHeight(const QWidget& top, const QSize& chrome) const;
    void fitRecorder(QWidget& top, const QSize& chrome);
    // The editor's least size on the screen of `top`.
    void fitEditorMinimum(QWidget& top, const QSize& chrome);
    // Fits the window again where its screen now asks for another size.
    void refit();
    void followScreen();
    void applyNotice(const std::optional<GlimraNotice>& notice);
    void placeBanner();
    // Puts the open Recovered Project alert over the middle of its window, wherever the window went.
    void centreRecoveredProjectAlert();
    void applyError(const std::optional<std::string>& message);
    void applyProjectOpenFailure(const std::optional<ContentView::ProjectOpenFailure>& failure);
    void applyUnsavedProjectQuestion(const std::optional<ContentView::UnsavedProjectQuestion>& question);
    void applyUnfiledTakesQuestion(const std::optional<ContentView::UnfiledTakesQuestion>& question);
    void applyExportInProgressQuestion(bool asking);
    void applyRecoveredProject(const std::optional<std::filesystem::path>& copy);
    void presentNewSession(bool showing);
    void presentProjects(bool showing);
    template <typename Sheet>
    void presentSheet(QPointer<Sheet>& sheet, bool showing, dispatch::Published<bool>& flag);

    ContentView& view_;
    EditorViewFactory editorViews_;
    RecorderScreen* recorder_;
    QPointer<QWidget> editorView_;
    std::shared_ptr<editor::TimelineEditor> shownEditor_;
    QPointer<GlimraNoticeBanner> banner_;
    CountdownOverlayView* countdown_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> projectOpenAlert_;
    QPointer<QMessageBox> unsavedProjectAlert_;
    QPointer<QMessageBox> unfiledTakesAlert_;
    QPointer<QMessageBox> exportInProgressAlert_;
    QPointer<QMessageBox> recoveredProjectAlert_;
    QPointer<NewSessionSheet> newSession_;
    QPointer<ProjectsSheet> projects_;
    QMetaObject::Connection screenArea_;
    bool appeared_ = false;
    bool editorMode_ = false;
};

}  // namespace glimra::app
