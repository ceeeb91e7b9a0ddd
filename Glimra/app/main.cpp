#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include <QApplication>

#include "Glimra/app/core/project_manager_store.h"
#include "Glimra/app/core/runtime_log_noise_filter.h"
#include "Glimra/app/glimra_app.h"
#include "Glimra/app/glimra_version.h"
#include "Glimra/app/recorder_services.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/application_editor_view.h"
#include "Glimra/export/pip_export_job.h"
#include "Glimra/model/app_settings.h"
#include "Glimra/model/project_manager.h"
#include "Glimra/model/recovered_projects.h"
#include "Glimra/smart_canvas/core/batch_canvas_export.h"
#include "Glimra/timeline_view/core/waveform_generator.h"
#include "platform/audio/pulse_audio_device_list.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/stop_signals.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/qt_main_executor.h"

int main(int argc, char** argv) {
    // Answered before anything else starts, without a display.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "Glimra " << glimra::app::glimraVersionText() << std::endl;
        return 0;
    }
    // Before any thread starts (the noise filter's reader is the first): every thread inherits the
    // block of the stop signals, and only their watcher below takes them.
    glimra::dispatch::StopSignals::blockInThisThread();
    // A log line written after the terminal or the pipe that took them has gone must not end the
    // quit that a SIGHUP started.
    std::signal(SIGPIPE, SIG_IGN);
    // First of all: what the libraries set up below write to standard error is already filtered.
    glimra::app::RuntimeLogNoiseFilter::shared().installLogNoiseFilter();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    QApplication::setOrganizationDomain(QStringLiteral("tervox.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.tervox.glimra"));

    // The main queue of every model is Qt's event loop.
    glimra::ui::QtMainExecutor mainExecutor;
    // SIGTERM (logout, shutdown), SIGINT and SIGHUP quit as the user would, with no one to answer;
    // a second one, or one once the window has closed, ends the program at once. Made before the
    // dispatcher so that it still listens while the dispatcher's end waits for its queues' last work
    // (a look into a file that is slow to read).
    glimra::app::GlimraApp* running = nullptr;
    glimra::dispatch::StopSignals stopSignals(mainExecutor, [&running](int signal) {
        if (running)
            running->quitWithoutAsking(glimra::dispatch::StopSignals::nameOf(signal));
    });
    // Its end comes once everything made below has gone: it stops every serial queue that a part of
    // the window left running (a sound probe looking into a file) and waits for the work under way
    // there, so that nothing posts to the main queue once it has gone.
    glimra::dispatch::RealDispatcher dispatcher(mainExecutor);

    // One settings store for the whole process, so that writers of different keys never overwrite each other.
    glimra::UserDefaultsStore& defaults = glimra::standardUserDefaults();
    std::unique_ptr<glimra::audio::AudioDeviceList> audioDevices;
    // Without a sound server now, the list finds one that starts later.
    if (auto pulse = glimra::audio::PulseAudioDeviceList::open(dispatcher, std::chrono::milliseconds(2000),
                                                               glimra::audio::PulseAudioDeviceList::Start::reachLater);
        pulse.ok()) {
        audioDevices = std::move(*pulse);
    } else {
        glimra::logMessage(glimra::LogCategory::warning, "No sound devices: " + pulse.error().message);
        audioDevices = std::make_unique<glimra::audio::FixedAudioDeviceList>();
    }
    glimra::model::ProjectManager::setSharedDispatcher(dispatcher);
    glimra::model::ProjectManager& store = glimra::model::ProjectManager::shared();
    glimra::model::AppSettings& settings = glimra::model::AppSettings::shared();
    // Every part of the program that writes the settings file is heard when the write fails.
    const glimra::ObserverToken settingsWrites = settings.followStoreWrites(dispatcher);
    glimra::app::ProjectManagerStore projects(store);
    glimra::app::RecorderServices recorder(dispatcher, settings, audioDevices.get());

    const glimra::editor_window::ApplicationEditorServices editorServices{dispatcher, defaults, audioDevices.get(),
                                                                          settings, &store};
    int status = 0;
    {
        glimra::app::GlimraApp::RecorderWindow recorderWindow{
            dispatcher,
            recorder.engine(),
            settings,
            store,
            [&dispatcher](glimra::model::TimelineProject project) {
                auto editor = std::make_shared<glimra::editor::TimelineEditor>(dispatcher, std::move(project));
                editor->setExporterFactory(glimra::exporter::makeExporterFactory(dispatcher));
                return editor;
            },
            [&editorServices](std::shared_ptr<glimra::editor::TimelineEditor> editor, std::function<void()> onClose,
                              QWidget* parent) {
                return glimra::editor_window::makeApplicationEditorView(std::move(editor), editorServices,
                                                                        std::move(onClose), parent);
            },
            glimra::app::sourcesViewFactory(dispatcher, recorder.recordingManager())};
        // A canvas batch goes on with its sheet closed: the quit asks about it as about the editor's export.
        recorderWindow.otherExportRunning = glimra::smart_canvas::canvasBatchRunning;
        glimra::app::GlimraApp app(
            application, {projects, *audioDevices, glimra::app::microphoneChoiceOf(settings), defaults,
                          glimra::NotificationCenter::shared(), std::make_unique<glimra::app::NoUpdaterBackend>(),
                          std::move(recorderWindow)});
        app.window().show();
        glimra::logMessage(glimra::LogCategory::info, "Glimra started");
        running = &app;
        status = app.exitStatus(QApplication::exec());
        running = nullptr;
        stopSignals.markStopping();
    }
    // A canvas batch still exporting stops here, its threads ended while the dispatcher they post to
    // is still there; the movies it finished stay.
    glimra::smart_canvas::stopCanvasBatches();
    // The store's last writes are done and its file queue has ended before the statics go. The main
    // loop has ended: a project that is not written now is reported here, kept as a recovered copy,
    // and the program ends with a failure status.
    const glimra::model::FileWorkAtQuit fileWork = store.finishFileWork();
    if (!glimra::model::reportFileWorkAtQuit(
            fileWork,
            glimra::model::RecoveredProjects(
                glimra::model::RecoveredProjects::folderIn(glimra::FolderLocations::fromEnvironment())),
            glimra::Instant::now())) {
        glimra::logMessage(glimra::LogCategory::error,
                           "Glimra ends with a failure status: a project was not written as it quit");
        status = EXIT_FAILURE;
    }
    // Waveforms still being read stop here, while the main queue their answers go to is still there
    // and before the statics they read go.
    glimra::timeline_view::WaveformGenerator::shared().stop();
    glimra::logMessage(glimra::LogCategory::info, "Glimra quit");
    glimra::app::RuntimeLogNoiseFilter::shared().uninstall();
    if (!fileWork.ended) {
        // A write that hangs still holds the store's thread, which may yet call into the dispatcher
        // and the statics: the process ends here, without them.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
