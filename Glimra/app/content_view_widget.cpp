/*
 * Shows the recorder or the editor in one window and turns the view's published state into a
 * banner, alerts and sheets. The constructor watches those values; applyMode swaps the screens,
 * and other apply methods open, replace or close one dialog. An answer reaches the view through
 * the dialog's finished signal, while a dialog closed because its state went away is disconnected
 * first and reports nothing. Window fitting starts with the first show; later moves, resizes and
 * screen changes go through refit, which changes sizes only where the needed one differs.
 */
#include "Glimra/app/content_view_widget.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "Glimra/app/countdown_overlay_view.h"
#include "Glimra/app/glimra_notice_banner.h"
#include "Glimra/app/new_session_sheet.h"
#include "Glimra/app/preview_area.h"
#include "Glimra/app/projects_sheet.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/recorder_widgets.h"
#include "platform/ui/window_fit.h"

namespace glimra::app {
namespace {

// Closes a sheet or alert without its own dismissal reaching the view.
template <typename Dialog>
void closeQuietly(QPointer<Dialog>& dialog, QObject* receiver) {
    // The order matters. The member is cleared first, so code reached during the close finds no
    // dialog, and the receiver is disconnected before close(), which would otherwise emit finished
    // and be taken for the user's answer. deleteLater may be called more than once, so it does no
    // harm beside WA_DeleteOnClose.
    if (!dialog)
        return;
    Dialog* closing = dialog;
    dialog = nullptr;
    closing->disconnect(receiver);
    closing->close();
    closing->deleteLater();
}

}  // namespace

ContentViewWidget::ContentViewWidget(ContentView& view, UpdaterManager& updater, EditorViewFactory editorViews,
                                     QWidget* parent)
    : QWidget(parent), view_(view), editorViews_(std::move(editorViews)) {
    fillBackground(this, toQColor(model::palette().appBackground));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    recorder_ = new RecorderScreen(view, updater, this);
    installPreviewArea(*recorder_, view);
    layout->addWidget(recorder_, 0, Qt::AlignCenter);
    // The overlay is a child but is not added to the layout, so it can lie over the recorder or
    // the editor instead of taking a place beside them.
    countdown_ = new CountdownOverlayView(view.countdown(), this);
    // A starting size until the first show; fitWindow then sets the size that suits the screen.
    setFixedSize(RecorderScreen::kWidth, RecorderScreen::kHeight);

    // Which screen is shown depends on the mode and on the loaded editor, so both values lead to
    // applyMode, which reads the current state itself.
    watch(view.showEditor, this, [this](bool) { applyMode(); });
    watch(view.loadedEditor, this, [this](const auto&) { applyMode(); });
    watch(view.notice, this, [this](const std::optional<GlimraNotice>& notice) { applyNotice(notice); });
    watch(view.recorder().errorMessage(), this,
          [this](const std::optional<std::string>& message) { applyError(message); });
    watch(view.projectOpenFailure, this,
          [this](const std::optional<ContentView::ProjectOpenFailure>& failure) { applyProjectOpenFailure(failure); });
    watch(view.unsavedProjectQuestion, this,
          [this](const std::optional<ContentView::UnsavedProjectQuestion>& question) {
              applyUnsavedProjectQuestion(question);
          });
    watch(view.unfiledTakesQuestion, this, [this](const std::optional<ContentView::UnfiledTakesQuestion>& question) {
        applyUnfiledTakesQuestion(question);
    });
    watch(view.exportInProgressQuestion, this, [this](bool asking) { applyExportInProgressQuestion(asking); });
    watch(view.recoveredProject, this,
          [this](const std::optional<std::filesystem::path>& copy) { applyRecoveredProject(copy); });
    watch(view.showingNewProjectPrompt, this, [this](bool showing) { presentNewSession(showing); });
    watch(view.showingProjectSheet, this, [this](bool showing) { presentProjects(showing); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            view_.handleApplicationActivated();
    });
}

// The dialogs' finished handlers use this widget's members and the view. They are closed quietly
// here, while those members still exist, so that tearing the window down does not count as
// answering a question.
ContentViewWidget::~ContentViewWidget() {
    closeQuietly(errorAlert_, this);
    closeQuietly(projectOpenAlert_, this);
    closeQuietly(unsavedProjectAlert_, this);
    closeQuietly(unfiledTakesAlert_, this);
    closeQuietly(exportInProgressAlert_, this);
    closeQuietly(recoveredProjectAlert_, this);
    closeQuietly(newSession_, this);
    closeQuietly(projects_, this);
}

void ContentViewWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) {
        refit();  // shown again, perhaps on another screen
    } else {
        // Set before the calls below: applyMode fits the window only once this is true, so a mode
        // change published while setUpOnAppear runs is already fitted. followScreen belongs to the
        // first show, since it needs the native window and would add its screenChanged connection
        // again if repeated.
        appeared_ = true;
        fitWindow(editorMode_);
        followScreen();
        view_.setUpOnAppear();
    }
}

void ContentViewWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The banner is centred by hand and not by the layout, so a new width has to move it.
    placeBanner();
}

// Brings the widgets in line with the view's mode and may run repeatedly for the same state: an
// editor widget is built only when there is none or when another editor has been loaded, and the
// window is fitted only when the mode itself changes.
void ContentViewWidget::applyMode() {
    const bool editor = view_.isEditorMode();
    const auto loaded = view_.loadedEditor.value();
    if (editor && (!editorView_ || shownEditor_ != loaded)) {
        delete editorView_;
        shownEditor_ = loaded;
        // The close callback holds the editor weakly, so the widget's callback does not keep it
        // alive. Should the editor be gone by then, lock() yields null and that is what
        // closeEditor receives.
        const std::weak_ptr<editor::TimelineEditor> weak = loaded;
        editorView_ = editorViews_(
            loaded, [this, weak] { view_.closeEditor(weak.lock()); }, this);
        layout()->addWidget(editorView_);
    } else if (!editor && editorView_) {
        // Deleted later and not at once, because the switch back may come from the close callback
        // that this same widget is still running.
        editorView_->deleteLater();
        editorView_ = nullptr;
        shownEditor_.reset();
    }
    recorder_->setVisible(!editor);
    if (editorView_)
        editorView_->setVisible(editor);
    // Compared before editorMode_ is overwritten. Before the first show the mode is only stored,
    // and showEvent fits the window to it.
    const bool changed = editor != editorMode_;
    editorMode_ = editor;
    if (changed && appeared_)
        fitWindow(editor);
    // A newly created editor widget is stacked above its older siblings, so the countdown is
    // brought back over it, and then the banner over both.
    countdown_->raise();
    if (banner_)
        banner_->raise();
}

void ContentViewWidget::fitWindow(bool editor) {
    QWidget* top = window();
    // The room the window takes beyond this widget. A window of 1000 x 780 around content of 980 x
    // 740 gives 20 x 40; when this widget is the window itself there is nothing to add.
    const QSize chrome = top == this ? QSize(0, 0) : top->size() - size();
    // The recorder leaves the window with a fixed size. Those limits have to go first, or the
    // resize that follows would be held to them.
    if (top != this) {
        top->setMinimumSize(0, 0);
        top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (editor) {
        // This lifts the recorder's fixed maximum; its fixed minimum is replaced by
        // fitEditorMinimum.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        fitEditorMinimum(*top, chrome);
        // The recorder's place and the opening size may reach past the screen's edge: the window
        // opens moved and shrunk into the screen's free area in one step.
        ui::resizeWithinScreen(*top, kEditorOpeningSize + chrome);
        // And stays inside once the editor's content has been laid out.
        QTimer::singleShot(0, top, [window = QPointer<QWidget>(top)] {
            if (window)
                ui::fitWindowToScreen(*window);
        });
        return;
    }
    fitRecorder(*top, chrome);
}

void ContentViewWidget::fitEditorMinimum(QWidget& top, const QSize& chrome) {
    // 1100 x 700, or what the screen's free area holds where that is less: content held larger than
    // its window would be cut at the window's edge.
    const std::optional<QSize> room = ui::contentRoomOnScreen(top);
    // The chrome is taken off the room because the minimum applies to the content alone. With room
    // for 1024 x 768 and chrome of 0 x 30, the content may have 1024 x 738, so 1100 x 700 becomes
    // 1024 x 700.
    const QSize least = room ? kEditorMinimumSize.boundedTo(*room - chrome) : kEditorMinimumSize;
    // refit comes here on window moves and resizes. Stopping when nothing changed keeps those
    // events from setting the same limits over and over.
    if (minimumSize() == least)
        return;
    setMinimumSize(least);
    if (&top != this)
        top.setMinimumSize(least + chrome);
}

// Gives the recorder its full height where the screen allows it, and less on a low screen, but not
// less than its own least height, even if that reaches past the screen. With room for 700 and
// chrome of 30 the candidate is 670. std::clamp requires that leastHeight() does not exceed
// kHeight.
int ContentViewWidget::recorderHeight(const QWidget& top, const QSize& chrome) const {
    const std::optional<QSize> room = ui::contentRoomOnScreen(top);
    if (!room)
        return RecorderScreen::kHeight;
    return std::clamp(room->height() - chrome.height(), recorder_->leastHeight(), RecorderScreen::kHeight);
}

// Works from the inside out: the recorder, then this widget, then the window, whose size hint is
// read after its content has its final size. The window is then fixed at that hint, so the user
// cannot resize it in recorder mode.
void ContentViewWidget::fitRecorder(QWidget& top, const QSize& chrome) {
    const int height = recorderHeight(top, chrome);
    recorder_->setFixedHeight(height);
    setFixedSize(RecorderScreen::kWidth, height);
    if (&top != this) {
        top.adjustSize();
        top.setFixedSize(top.sizeHint());
    }
    // From where it stands, moved up where its bottom would be past the screen's edge.
    ui::fitWindowToScreen(top);
}

void ContentViewWidget::refit() {
    QWidget* top = window();
    // Before the first show, or while the window is hidden, there is no placement to correct;
    // showEvent does the fitting when the window appears.
    if (!appeared_ || !top->isVisible())
        return;
    const QSize chrome = top == this ? QSize(0, 0) : top->size() - size();
    if (editorMode_) {
        fitEditorMinimum(*top, chrome);
        return;
    }
    // fitRecorder may itself move or resize the window, and eventFilter answers that with another
    // refit. Comparing the heights first ends that chain once the recorder has the height it
    // needs.
    if (recorderHeight(*top, chrome) != recorder_->height())
        fitRecorder(*top, chrome);
}

void ContentViewWidget::followScreen() {
    QWindow* handle = window()->windowHandle();
    if (!handle)
        return;
    // Keeps a single connection, to the screen the window is on. The previous one is dropped
    // first, so a screen that was left no longer triggers a refit; a null screen leaves none
    // connected.
    const auto watchArea = [this](QScreen* screen) {
        disconnect(screenArea_);
        if (screen)
            screenArea_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { refit(); });
    };
    watchArea(handle->screen());
    // The lambda takes its own copy of watchArea, because the local one is gone by the time the
    // window changes screens.
    connect(handle, &QWindow::screenChanged, this, [this, watchArea](QScreen* screen) {
        watchArea(screen);
        refit();
    });
    // The window system reports the frame it puts around the window once the window is shown: the
    // window is fitted again when the frame takes room.
    window()->installEventFilter(this);
}

bool ContentViewWidget::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the window, whose moves do not reach this widget as events of its own. It
    // only observes: the event is passed on through the base class and still reaches the window.
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        refit();
        centreRecoveredProjectAlert();
    }
    return QWidget::eventFilter(watched, event);
}

void ContentViewWidget::centreRecoveredProjectAlert() {
    if (!recoveredProjectAlert_ || !recoveredProjectAlert_->isVisible())
        return;
    // Frame geometry is used for both windows because move() places a top-level window by its
    // frame. Over a window centred at about (600, 450), an alert of 400 x 200 goes to about (400,
    // 350).
    QRect frame = recoveredProjectAlert_->frameGeometry();
    frame.moveCenter(window()->frameGeometry().center());
    recoveredProjectAlert_->move(frame.topLeft());
}

void ContentViewWidget::applyNotice(const std::optional<GlimraNotice>& notice) {
    // The id tells notices apart. A banner is removed when the notice is gone or has another id; a
    // notice with the same id keeps its banner, which then does not slide in again.
    if (banner_ && (!notice || banner_->notice().id != notice->id)) {
        banner_->deleteLater();
        banner_ = nullptr;
    }
    if (!notice || banner_)
        return;
    banner_ = new GlimraNoticeBanner(*notice, this);
    banner_->adjustSize();
    placeBanner();
    banner_->show();
    banner_->raise();
    // Slides in from the top edge.
    auto* slide = new QPropertyAnimation(banner_, "pos", banner_);
    slide->setDuration(180);
    slide->setEasingCurve(QEasingCurve::OutQuad);
    // The start lies one banner height above the final place: a banner 60 high that ends at y = 12
    // starts at y = -48.
    slide->setStartValue(banner_->pos() - QPoint(0, banner_->height()));
    slide->setEndValue(banner_->pos());
    // The animation deletes itself at its end, and as a child of the banner it also goes if the
    // banner is removed midway.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ContentViewWidget::placeBanner() {
    if (!banner_)
        return;
    const QSize size = banner_->sizeHint();
    banner_->resize(size);
    // The banner widget includes room for its shadow. Taking the top shadow margin off puts the
    // visible edge, and not the shadow's, at kNoticeTopPadding; a margin of 10 moves the widget up
    // by 10.
    banner_->move((width() - size.width()) / 2, kNoticeTopPadding - banner_->shadowMargins().top());
}

void ContentViewWidget::applyError(const std::optional<std::string>& message) {
    if (!message) {
        closeQuietly(errorAlert_, this);
        return;
    }
    const QString text = QString::fromStdString(*message);
    // A new message while the alert is open changes its text in place. Closing and opening it
    // again would make the alert flicker and is not needed, since its one button means the same
    // for any message.
    if (errorAlert_) {
        errorAlert_->setInformativeText(text);
        errorAlert_->adjustSize();
        return;
    }
    errorAlert_ =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Error"), QMessageBox::Ok, this);
    errorAlert_->setInformativeText(text);
    errorAlert_->setWindowModality(Qt::WindowModal);
    errorAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // The button and every other way of closing it end here, once.
    connect(errorAlert_, &QDialog::finished, this, [this] {
        // Cleared before the view is told, so that if the view withdraws the message in response,
        // applyError finds no alert left to close.
        errorAlert_ = nullptr;
        view_.dismissError();
    });
    errorAlert_->open();
}

void ContentViewWidget::applyProjectOpenFailure(const std::optional<ContentView::ProjectOpenFailure>& failure) {
    // An open alert is replaced and not updated, because its title and the answer belong to one
    // particular project.
    closeQuietly(projectOpenAlert_, this);
    if (!failure)
        return;
    const std::string& name = failure->project.name;
    const QString title = name.empty()
                              ? QStringLiteral("The project could not be opened.")
                              : QStringLiteral("\u201C%1\u201D could not be opened.").arg(QString::fromStdString(name));
    projectOpenAlert_ =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Open Project"), title, QMessageBox::NoButton, this);
    projectOpenAlert_->setInformativeText(
        QString::fromStdString(failure->reason) +
        QStringLiteral("\n\nRemove it from the list? The project file stays where it is."));
    QPushButton* remove =
        projectOpenAlert_->addButton(QStringLiteral("Remove from List"), QMessageBox::DestructiveRole);
    projectOpenAlert_->addButton(QStringLiteral("Keep"), QMessageBox::RejectRole);
    projectOpenAlert_->setWindowModality(Qt::WindowModal);
    projectOpenAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons and every other way of closing it end here, once.
    connect(projectOpenAlert_, &QDialog::finished, this, [this, remove] {
        // The clicked button is read before the pointer is cleared. Only "Remove from List" gives
        // true; "Keep" and closing the alert in another way leave the project in the list. The
        // remove pointer is compared and not dereferenced.
        const bool removeRow = projectOpenAlert_ && projectOpenAlert_->clickedButton() == remove;
        projectOpenAlert_ = nullptr;
        view_.answerProjectOpenFailure(removeRow);
    });
    projectOpenAlert_->open();
}

void ContentViewWidget::applyRecoveredProject(const std::optional<std::filesystem::path>& copy) {
    // A new path replaces the alert for the previous one without answering it; no path just closes
    // it.
    closeQuietly(recoveredProjectAlert_, this);
    if (!copy)
        return;
    recoveredProjectAlert_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Recovered Project"),
                                             QStringLiteral("Glimra kept changes it could not save as it last quit."),
                                             QMessageBox::NoButton, this);
    recoveredProjectAlert_->setInformativeText(
        QStringLiteral("They are in \u201C%1\u201D. Open them in the editor now? The copy stays where it is.")
            .arg(QString::fromStdString(copy->string())));
    QPushButton* open = recoveredProjectAlert_->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    recoveredProjectAlert_->addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    recoveredProjectAlert_->setDefaultButton(open);
    recoveredProjectAlert_->setWindowModality(Qt::WindowModal);
    recoveredProjectAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons and every other way of closing it end here, once; closing it otherwise is "Close".
    connect(recoveredProjectAlert_, &QDialog::finished, this, [this, open] {
        const bool opening = recoveredProjectAlert_ && recoveredProjectAlert_->clickedButton() == open;
        recoveredProjectAlert_ = nullptr;
        // After the alert has gone: the answer may offer the next copy.
        QMetaObject::invokeMethod(
            this, [this, opening] { view_.answerRecoveredProject(opening); }, Qt::QueuedConnection);
    });
    // The start offers a copy as the window first shows, before the window is placed: opened then,
    // the alert would be placed at the screen's corner. Opened once the show is done, it opens
    // centred over its window as the other alerts do; one closed or replaced meanwhile stays shut.
    // A window manager may place the window later still: the alert follows it there (eventFilter).
    QTimer::singleShot(0, recoveredProjectAlert_, [this, alert = recoveredProjectAlert_.data()] {
        // closeQuietly deletes an alert only later, so the timer may still fire for one that was
        // replaced. Comparing it with the member tells whether it is still the current alert. A
        // quit that asks nothing also keeps it shut.
        if (recoveredProjectAlert_ == alert && !view_.quittingWithoutAsking())
            alert->open();
    });
}

void ContentViewWidget::applyUnsavedProjectQuestion(
    const std::optional<ContentView::UnsavedProjectQuestion>& question) {
    closeQuietly(unsavedProjectAlert_, this);
    if (!question)
        return;
    const model::ProjectSaveFailure& failure = question->failure;
    const QString name = QString::fromStdString(failure.projectName.empty() ? "The project" : failure.projectName);
    QString consequence;
    // The same failure is reported whichever way the project is being left; just the closing
    // sentence changes, so that it names what discarding would lead to.
    switch (question->leaving) {
        case ContentView::Leaving::closeEditor:
            consequence = QStringLiteral("Save it again, save it somewhere else, or close the editor without it?");
            break;
        case ContentView::Leaving::openAnother:
            consequence = QStringLiteral(
                "Save it again, save it somewhere else, or open the other project and lose the changes?");
            break;
        case ContentView::Leaving::quit:
            consequence = QStringLiteral("Save it again, save it somewhere else, or quit and lose the changes?");
            break;
    }
    unsavedProjectAlert_ =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Project Not Saved"),
                        QStringLiteral("\u201C%1\u201D could not be saved.").arg(name), QMessageBox::NoButton, this);
    // The three values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a folder name containing "%2" would itself be filled in.
    unsavedProjectAlert_->setInformativeText(
        QStringLiteral("Glimra could not write to %1. %2\n\nYour latest changes are not on disk. %3")
            .arg(QString::fromStdString(failure.folder.string()), QString::fromStdString(failure.reason), consequence));
    using Answer = ContentView::UnsavedProjectAnswer;
    QPushButton* again = unsavedProjectAlert_->addButton(QStringLiteral("Save Again"), QMessageBox::AcceptRole);
    QPushButton* elsewhere =
        unsavedProjectAlert_->addButton(QStringLiteral("Save Elsewhere\u2026"), QMessageBox::ActionRole);
    QPushButton* discard = unsavedProjectAlert_->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    unsavedProjectAlert_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Pressing Enter tries the save again, so losing the changes takes a deliberate choice of
    // "Discard".
    unsavedProjectAlert_->setDefaultButton(again);
    unsavedProjectAlert_->setWindowModality(Qt::WindowModal);
    unsavedProjectAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons and every other way of closing it end here, once; closing it otherwise cancels.
    connect(unsavedProjectAlert_, &QDialog::finished, this, [this, again, elsewhere, discard] {
        const QAbstractButton* clicked = unsavedProjectAlert_ ? unsavedProjectAlert_->clickedButton() : nullptr;
        unsavedProjectAlert_ = nullptr;
        // Anything other than the three named buttons counts as cancel, including no clicked
        // button at all, so an unclear dismissal does not discard the changes.
        const Answer answer = clicked == again       ? Answer::saveAgain
                              : clicked == elsewhere ? Answer::saveElsewhere
                              : clicked == discard   ? Answer::discard
                                                     : Answer::cancel;
        // After the alert has gone: the answer may run a modal save panel or ask again.
        QMetaObject::invokeMethod(
            this, [this, answer] { view_.answerUnsavedProject(answer); }, Qt::QueuedConnection);
    });
    unsavedProjectAlert_->open();
}

void ContentViewWidget::applyUnfiledTakesQuestion(const std::optional<ContentView::UnfiledTakesQuestion>& question) {
    closeQuietly(unfiledTakesAlert_, this);
    if (!question)
        return;
    // Selects singular or plural for the headline and the detail text: 1 gives "1 clip is not in a
    // project yet.", 3 gives "3 clips are not in a project yet."
    const bool one = question->clips == 1;
    const QString headline = one ? QStringLiteral("1 clip is not in a project yet.")
                                 : QStringLiteral("%1 clips are not in a project yet.").arg(question->clips);
    QString detail =
        question->takeRunning ? QStringLiteral("The take still running is stopped and saved first. ") : QString();
    const QString folder = QString::fromStdString(question->folder.string());
    // A named session project means the session's other clips already have a home, so the offer is
    // to add to it; an empty name means a new project is offered.
    const bool adds = !question->sessionProject.empty();
    // The first branch fills the project name and the folder in one arg() call, so a "%2" inside
    // the name is not taken for the folder's marker. The second has the folder alone.
    if (adds)
        detail += (one ? QStringLiteral("Add it to \u201C%1\u201D, which holds the session's other clips, or quit and "
                                        "keep it in \u201C%2\u201D, where Glimra will not show it again (Import "
                                        "opens it).")
                       : QStringLiteral("Add them to \u201C%1\u201D, which holds the session's other clips, or quit "
                                        "and keep them in \u201C%2\u201D, where Glimra will not show them again "
                                        "(Import opens them)."))
                      .arg(QString::fromStdString(question->sessionProject), folder);
    else
        detail += (one ? QStringLiteral("Make a project of it, which Open Recent lists, or quit and keep the clip in "
                                        "\u201C%1\u201D, where Glimra will not show it again (Import opens it).")
                       : QStringLiteral("Make a project of them, which Open Recent lists, or quit and keep the clips "
                                        "in \u201C%1\u201D, where Glimra will not show them again (Import opens "
                                        "them)."))
                      .arg(folder);
    unfiledTakesAlert_ =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Quit Glimra"), headline, QMessageBox::NoButton, this);
    unfiledTakesAlert_->setInformativeText(detail);
    using Answer = ContentView::UnfiledTakesAnswer;
    // The label follows the offer, but both forms are answered with makeProject; whether that adds
    // to a project or makes one is left to the view.
    QPushButton* make = unfiledTakesAlert_->addButton(
        adds ? QStringLiteral("Add to Project and Quit") : QStringLiteral("Make Project and Quit"),
        QMessageBox::AcceptRole);
    QPushButton* keep =
        unfiledTakesAlert_->addButton(QStringLiteral("Quit and Keep Clips"), QMessageBox::DestructiveRole);
    unfiledTakesAlert_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    unfiledTakesAlert_->setDefaultButton(make);
    unfiledTakesAlert_->setWindowModality(Qt::WindowModal);
    unfiledTakesAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons and every other way of closing it end here, once; closing it otherwise cancels.
    connect(unfiledTakesAlert_, &QDialog::finished, this, [this, make, keep] {
        const QAbstractButton* clicked = unfiledTakesAlert_ ? unfiledTakesAlert_->clickedButton() : nullptr;
        unfiledTakesAlert_ = nullptr;
        // Quitting needs one of the two named buttons. "Cancel" and closing the alert in another
        // way both end as cancel.
        const Answer answer = clicked == make   ? Answer::makeProject
                              : clicked == keep ? Answer::quitAndKeep
                                                : Answer::cancel;
        // After the alert has gone: the answer may close the window.
        QMetaObject::invokeMethod(
            this, [this, answer] { view_.answerUnfiledTakes(answer); }, Qt::QueuedConnection);
    });
    unfiledTakesAlert_->open();
}

void ContentViewWidget::applyExportInProgressQuestion(bool asking) {
    // Also run when asking is true, so a repeated question starts with a fresh alert and the old
    // one gives no answer.
    closeQuietly(exportInProgressAlert_, this);
    if (!asking)
        return;
    exportInProgressAlert_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Quit Glimra"),
                                             QStringLiteral("An export is in progress."), QMessageBox::NoButton, this);
    exportInProgressAlert_->setInformativeText(
        QStringLiteral("Quitting now cancels it, and the movie it is writing is not kept."));
    QPushButton* quit =
        exportInProgressAlert_->addButton(QStringLiteral("Cancel Export and Quit"), QMessageBox::DestructiveRole);
    QPushButton* keep = exportInProgressAlert_->addButton(QStringLiteral("Keep Exporting"), QMessageBox::RejectRole);
    // A key pressed by mistake keeps the export.
    exportInProgressAlert_->setDefaultButton(keep);
    exportInProgressAlert_->setWindowModality(Qt::WindowModal);
    exportInProgressAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons and every other way of closing it end here, once; closing it otherwise keeps exporting.
    connect(exportInProgressAlert_, &QDialog::finished, this, [this, quit] {
        // True only for the button that gives the export up; "Keep Exporting", Escape and closing
        // the window of the alert all give false.
        const bool quitting = exportInProgressAlert_ && exportInProgressAlert_->clickedButton() == quit;
        exportInProgressAlert_ = nullptr;
        // After the alert has gone: the answer may close the window.
        QMetaObject::invokeMethod(
            this, [this, quitting] { view_.answerExportInProgress(quitting); }, Qt::QueuedConnection);
    });
    exportInProgressAlert_->open();
}

// Pairs the sheet with the flag that shows it; presentSheet has to receive a matching pair,
// because dismissing the sheet resets that flag.
void ContentViewWidget::presentNewSession(bool showing) {
    presentSheet(newSession_, showing, view_.showingNewProjectPrompt);
}

void ContentViewWidget::presentProjects(bool showing) {
    presentSheet(projects_, showing, view_.showingProjectSheet);
}

// Shared by both sheets. The finished handler keeps references to the sheet pointer and the flag
// after this method has returned, so callers must pass a member and a flag of the view, not
// locals. The destructor disconnects open sheets before the members go.
template <typename Sheet>
void ContentViewWidget::presentSheet(QPointer<Sheet>& sheet, bool showing, dispatch::Published<bool>& flag) {
    // Here the flag is already false, so the sheet is closed without its finished handler, which
    // would only set it again.
    if (!showing) {
        closeQuietly(sheet, this);
        return;
    }
    // The flag was published as true again while the sheet is up; the open one stays, with
    // whatever the user has entered.
    if (sheet)
        return;
    sheet = new Sheet(view_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The platform's own dismissal (Escape) closes it as its buttons do.
    connect(sheet, &QDialog::finished, this, [&sheet, &flag] {
        // The pointer is cleared before the flag is set, because the flag's watcher calls back
        // into presentSheet with false, which then finds nothing to close.
        sheet = nullptr;
        flag.set(false);
    });
    sheet->open();
}

}  // namespace glimra::app
