/*
 * Builds the window's menus, hands the choices made in them to the services, and settles whether
 * the window may close. Quit runs through closeAndQuit() to close(), whose closeEvent() asks the
 * guard; only an accepted close goes on to end the application. Open Recent and Audio are emptied
 * and refilled from the services' current state, not patched item by item. An event filter on the
 * whole application lends the Quit action to the sheets over this window. The services are held by
 * reference and have to outlive the window.
 */
#include "Glimra/app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include "Glimra/app/core/open_recent_menu.h"
#include "Glimra/app/glimra_logo.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/model/palette.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

// Stands where the recorder will be.
QWidget* placeholderContent(QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    auto* logo = new QLabel(content);
    logo->setPixmap(glimraLogo(32, content->devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Glimra"), content);
    name->setFont(glimraFont(15, QFont::DemiBold));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    content->setAutoFillBackground(true);
    return content;
}

// Adds a line that can be read but not chosen, such as a section title or a placeholder. The menu
// owns the action, so the next clear() deletes it.
QAction* inertItem(QMenu* menu, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

}  // namespace

MainWindow::MainWindow(Services services, QWidget* parent) : QMainWindow(parent), services_(services) {
    setWindowTitle(QStringLiteral("Glimra"));
    setCentralWidget(placeholderContent(this));
    resize(kStartWidth, kStartHeight);
    buildMenus();
    // Sheets are made by the recorder and the editor alike: each is seen as it is shown.
    qApp->installEventFilter(this);
}

// QMainWindow disposes of the former central widget when it gets a new one, so a pointer to the
// earlier content must not be used after this call.
void MainWindow::setContent(QWidget* content) {
    setCentralWidget(content);
}

// The Quit action reaches this through a queued connection, so it runs from the event loop, after
// the menu or shortcut handling has returned. close() delivers closeEvent() before it returns, and
// gives false when the guard refused: the application then goes on.
void MainWindow::closeAndQuit() {
    if (close())
        QCoreApplication::quit();
}

// The window's close button and closeAndQuit() both arrive here. The guard is tested before it is
// called, because calling an empty std::function throws. Ignoring the event is what keeps the
// window open and makes close() return false.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A sheet is a window of its own that blocks this one: the Quit shortcut reaches it only as one
    // of the sheet's actions.
    if (event->type() == QEvent::Show && quit_) {
        auto* sheet = qobject_cast<QDialog*>(watched);
        // Message boxes and file choosers are QDialogs too, so they are ruled out by type. The
        // parent may be any widget inside this window; a dialog opened from another sheet is
        // passed over, since its parent's window() is that sheet. A sheet that is hidden and shown
        // again already holds the action and is skipped.
        if (sheet && !qobject_cast<QMessageBox*>(sheet) && !qobject_cast<QFileDialog*>(sheet) &&
            sheet->parentWidget() && sheet->parentWidget()->window() == this && !sheet->actions().contains(quit_))
            sheet->addAction(quit_);
    }
    // The event is only looked at. Returning true here would keep it from the widget it was sent
    // to.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addSeparator();
    openRecent_ = file->addMenu(QStringLiteral("Open Recent"));
    openRecent_->setToolTipsVisible(true);
    connect(openRecent_, &QMenu::aboutToShow, this, &MainWindow::rebuildOpenRecentMenu);
    // Gives the menu its items before it is first opened. Later fills come with aboutToShow, so
    // the store needs no watching in between.
    rebuildOpenRecentMenu();
    file->addSeparator();
    quit_ = file->addAction(QStringLiteral("Quit"));
    quit_->setShortcut(QKeySequence::Quit);
    quit_->setMenuRole(QAction::QuitRole);
    // Through the window's close, which may ask first; the application ends once it has closed.
    connect(quit_, &QAction::triggered, this, &MainWindow::closeAndQuit, Qt::QueuedConnection);

    audio_ = menuBar()->addMenu(QStringLiteral("Audio"));
    AudioMenuState& audio = services_.audio;
    // Any of the four values rebuilds the whole menu, which reads them all again, so it does not
    // matter which one changed.
    for (auto* signal :
         {new ui::PublishedSignal(audio.audioDevices, this), new ui::PublishedSignal(audio.outputDevices, this),
          new ui::PublishedSignal(audio.selectedDeviceUID, this),
          new ui::PublishedSignal(audio.selectedOutputUID, this)})
        connect(signal, &ui::PublishedSignal::changed, this, &MainWindow::rebuildAudioMenu);
    rebuildAudioMenu();

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    // QMenu hides its items' tooltips unless told otherwise; without this, the text set below for
    // a disabled update check would not be seen.
    help->setToolTipsVisible(true);
    QAction* about = help->addAction(QStringLiteral("About Glimra"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    checkForUpdates_ = help->addAction(QStringLiteral("Check for Updates..."));
    connect(checkForUpdates_, &QAction::triggered, this, [this] { services_.updater.checkForUpdates(); });
    ui::bindPublished<bool>(services_.updater.canCheckForUpdates, this, [this](bool canCheck) {
        checkForUpdates_->setEnabled(canCheck);
        checkForUpdates_->setToolTip(canCheck ? QString() : QString::fromUtf8(UpdaterManager::kUnavailableToolTip));
    });
}

void MainWindow::rebuildOpenRecentMenu() {
    openRecent_->clear();
    for (const OpenRecentItem& item : openRecentItems(services_.projects.recentProjects())) {
        const QString title = QString::fromStdString(item.title);
        switch (item.kind) {
            case OpenRecentItem::Kind::project: {
                // The id is copied into the handler: the item lasts only for this loop, the action
                // until the next clear().
                const Uuid id = item.project.id;
                QAction* action = openRecent_->addAction(title);
                action->setToolTip(QString::fromStdString(item.toolTip));
                connect(action, &QAction::triggered, this, [this, id] { services_.appState.openRecentProject(id); });
                break;
            }
            case OpenRecentItem::Kind::placeholder:
                inertItem(openRecent_, title);
                break;
            case OpenRecentItem::Kind::divider:
                openRecent_->addSeparator();
                break;
            case OpenRecentItem::Kind::clear:
                connect(openRecent_->addAction(title), &QAction::triggered, this,
                        [this] { services_.projects.clearRecentProjects(); });
                break;
        }
    }
}

void MainWindow::rebuildAudioMenu() {
    audio_->clear();
    // This names the service itself, not a local object, so the handlers below may capture it by
    // reference and still use it after this method has returned.
    AudioMenuState& audio = services_.audio;
    const QIcon check = ui::symbolIcon("checkmark", palette().color(QPalette::WindowText));
    for (const AudioMenuItem& item : audioMenuItems(audio)) {
        const QString label = QString::fromStdString(item.label);
        // Stays null for placeholders and dividers, which keeps them out of the tick at the end of
        // each pass.
        QAction* action = nullptr;
        switch (item.kind) {
            case AudioMenuItem::Kind::section: {
                action = inertItem(audio_, label);
                QFont font = action->font();
                font.setBold(true);
                action->setFont(font);
                break;
            }
            case AudioMenuItem::Kind::placeholder:
                inertItem(audio_, label);
                break;
            case AudioMenuItem::Kind::divider:
                audio_->addSeparator();
                break;
            case AudioMenuItem::Kind::microphone:
                action = audio_->addAction(label);
                // The microphone is looked up by its uid at the click, in the list as it is then.
                // One that has gone since the menu was built matches nothing, and the click does
                // nothing.
                connect(action, &QAction::triggered, this, [&audio, uid = item.uid] {
                    for (const audio::AudioDevice& device : audio.audioDevices.value())
                        if (device.id == uid)
                            audio.selectAudioInputDevice(device);
                });
                break;
            case AudioMenuItem::Kind::systemDefault:
                action = audio_->addAction(label);
                connect(action, &QAction::triggered, this, [&audio] { audio.selectSystemDefaultOutput(); });
                break;
            case AudioMenuItem::Kind::output:
                action = audio_->addAction(label);
                connect(action, &QAction::triggered, this,
                        [&audio, uid = item.uid] { audio.selectAudioOutputDevice(uid); });
                break;
            case AudioMenuItem::Kind::refresh:
                action = audio_->addAction(label);
                connect(action, &QAction::triggered, this, [&audio] { audio.refreshAudioDevices(); });
                break;
        }
        // The choice is shown by an icon, not by a checkable action: a click does not move the
        // tick by itself, the next rebuild does.
        if (action && item.chosen)
            action->setIcon(check);
    }
}

// The caller owns the box although the window is its parent: deleting a child takes it off the
// parent's list, so it is not deleted twice.
std::unique_ptr<QMessageBox> MainWindow::makeAboutBox() {
    auto box = std::make_unique<QMessageBox>(this);
    box->setWindowTitle(QStringLiteral("About Glimra"));
    box->setIconPixmap(glimraLogo(64, devicePixelRatioF()));
    box->setText(QStringLiteral("<b>Glimra</b>"));
    // With an empty version the line is left out, so that the box does not say "Version" with
    // nothing after it.
    if (!QApplication::applicationVersion().isEmpty())
        box->setInformativeText(QStringLiteral("Version %1").arg(QApplication::applicationVersion()));
    return box;
}

void MainWindow::showAbout() {
    // The temporary pointer lives until the statement ends, so the box stays alive while exec()
    // runs and is deleted right after.
    makeAboutBox()->exec();
}

}  // namespace glimra::app
