#include "Glimra/app/glimra_app.h"

#include <cstdlib>
#include <utility>

#include <QApplication>
#include <QPointer>
#include <QSessionManager>
#include <QStyleFactory>

#include "Glimra/app/content_view_widget.h"
#include "Glimra/app/glimra_version.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/relaunch.h"
#include "Glimra/app/video_file_chooser.h"
#include "Glimra/model/palette.h"
#include "platform/foundation/log.h"
#include "platform/ui/modal_dialogs.h"

namespace glimra::app {
namespace {

// The sound server going away (or absent at start) and coming back, told in the window.
void tellSoundServer(ContentView& content, bool wasReachable, bool reachable) {
    if (reachable == wasReachable)
        return;
    if (reachable)
        content.showNotice("Sound server back", "Microphones and outputs are listed again.",
                           GlimraNoticeStyle::success);
    else
        content.showNotice("Sound server lost", "Microphone and computer sound stopped; reconnecting.",
                           GlimraNoticeStyle::warning);
}

}  // namespace

GlimraApp::GlimraApp(QApplication& application, Services services)
    : projects_(services.projects),
      appState_(AppState::shared()),
      updater_(std::move(services.updater)),
      audioMenu_(services.audioDevices, std::move(services.microphoneSetting), services.defaults,
                 services.notifications) {
    // The About box reads the version from the application.
    QApplication::setApplicationVersion(QString::fromStdString(glimraVersionText()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(glimraPalette());
    // The style draws menu dividers darker than the window, which on this dark look is invisible.
    application.setStyleSheet(QStringLiteral("QMenu::separator { height: 1px; margin: 4px 10px; background: %1; }")
                                  .arg(toQColor(model::palette().borderHover).name()));
    window_ = std::make_unique<MainWindow>(MainWindow::Services{projects_, appState_, updater_, audioMenu_});
    if (services.recorder) {
        RecorderWindow& recorder = *services.recorder;
        // The Sources card's "Relaunch": a failure shows in the window's "Error" alert.
        relauncher_ = std::make_unique<ApplicationRelauncher>(makeApplicationRelauncher(
            recorder.dispatcher,
            [engine = &recorder.engine](std::string message) { engine->errorMessage().set(std::move(message)); }));
        content_ = std::make_unique<ContentView>(ContentView::Dependencies{
            recorder.dispatcher, recorder.engine, recorder.settings, recorder.projectManager, appState_,
            std::move(recorder.makeEditor), [this] { return chooseVideoFiles(window_.get()); }, Instant::now,
            [this] { relauncher_->relaunchApplication(); },
            [this](const std::string& name) { return chooseProjectCopyFile(window_.get(), name); },
            editor::makeFileMediaProbe(), recorder.recoveryFolder, std::move(recorder.otherExportRunning)});
        // Quitting with a project that is not saved, or during an export, asks first; the answer
        // closes the window again.
        window_->setCloseGuard([this] {
            return content_->requestQuit([window = QPointer<MainWindow>(window_.get())] {
                if (window)
                    QMetaObject::invokeMethod(window, &MainWindow::closeAndQuit, Qt::QueuedConnection);
            });
        });
        auto* content = new ContentViewWidget(*content_, updater_, std::move(recorder.editorViews));
        if (recorder.sourcesView)
            content->recorderScreen()->setSourcesContent(recorder.sourcesView(*content_, nullptr));
        window_->setContent(content);
        soundServerNotices_ = audioMenu_.soundServerReachable.subscribe([this, told = true](bool reachable) mutable {
            content_->soundServerReachable.set(reachable);
            tellSoundServer(*content_, std::exchange(told, reachable), reachable);
        });
    }
    QObject::connect(&application, &QCoreApplication::aboutToQuit, window_.get(), [this] { handleWillTerminate(); });
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session's manager asks each program to save before it ends the session, which
    // another program may yet cancel: the project is saved and nothing ends here (nor in Qt, which
    // only emits the request). A logout that goes ahead sends the stop signal that quits.
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, window_.get(),
        [this](QSessionManager&) {
            logMessage(LogCategory::info, "The desktop session asks Glimra to save");
            if (content_)
                content_->saveWithoutAsking();
        },
        Qt::DirectConnection);
#endif
}

GlimraApp::~GlimraApp() = default;

void GlimraApp::handleWillTerminate() {
    // The window's close has already asked about a project that could not be saved; what is left
    // here is the autosave's last value.
    if (Status saved = projects_.finishPendingSave(); !saved)
        logMessage(LogCategory::error,
                   "The project's last changes could not be written as Glimra quit: " + logSafe(saved.error().message));
}

int GlimraApp::exitStatus(int loopStatus) const {
    if (!content_ || !content_->lostEdits())
        return loopStatus;
    logMessage(LogCategory::error, "Glimra ends with a failure status: changes to a project were lost as it quit");
    return EXIT_FAILURE;
}

void GlimraApp::quitWithoutAsking(const std::string& why) {
    logMessage(LogCategory::info, "Quitting without asking: " + why);
    if (content_)
        content_->quitWithoutAsking();
    // Every other dialog ends as dismissed, a chooser that the quit opened among them: its caller
    // goes on from there once its own event loop returns.
    ui::dismissModalDialogs();
    window_->closeAndQuit();
}

}  // namespace glimra::app
