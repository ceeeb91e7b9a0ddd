/*
 * Shows a file or folder in the desktop's file manager through a D-Bus call, and falls back to
 * opening the folder with xdg-open. The public reveal functions make the path absolute and pick
 * the method and the fallback folder, then askFileManager sends the call without blocking. The
 * result reaches the callback either at once, when the bus is not connected, or later from the
 * event loop, so callers must cope with both.
 */
#include "platform/ui/file_reveal.h"

#include <system_error>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/foundation/log.h"
#include "platform/foundation/process_runner.h"

namespace glimra::ui {
namespace {

// When this runs out the call ends as an error, so a file manager that hangs also leads to the
// fallback.
constexpr int kFileManagerTimeoutMs = 5000;

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.lexically_normal().string()));
}

// The path goes to other processes, which may have another working directory. On failure the path
// is returned as it came instead of throwing.
std::filesystem::path absolutePath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

// The callback is optional; calling an empty std::function would throw.
void report(const RevealDone& done, bool shown) {
    if (done)
        done(shown);
}

// Asks the file manager on `bus` to run `method` for `target`; opens `fallbackFolder` when the bus
// is not connected or the call comes back with an error (no file manager, or a refusal).
void askFileManager(const QDBusConnection& bus, const char* method, const std::filesystem::path& target,
                    const std::filesystem::path& fallbackFolder, RevealDone done) {
    if (!bus.isConnected()) {
        report(done, openFolder(fallbackFolder));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", method);
    // The method takes a list of URIs and a startup id, so both arguments must be sent even though
    // one path is shown.
    call << QStringList{fileUrl(target).toString()} << QString();
    const QDBusPendingCall pending = bus.asyncCall(call, kFileManagerTimeoutMs);
    // The watcher has to outlive this function, so the application owns it until the handler
    // releases it.
    auto* watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallbackFolder, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         // The folder is opened only when the call failed. True therefore means
                         // that either way worked, not which one.
                         report(done, !finished->isError() || openFolder(fallbackFolder));
                         // Deleted later because the watcher is still emitting this signal.
                         finished->deleteLater();
                     });
}

// The session bus when the session has one. Without an address and without the usual socket the
// bus is not asked for at all: asking could start a bus daemon of its own.
QDBusConnection sessionBus() {
    const bool addressed = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    std::error_code error;
    // If the check for the socket fails, exists() gives false, which counts as no bus.
    if (!addressed && (runtime.isEmpty() || !std::filesystem::exists((runtime + "/bus").toStdString(), error)))
        return QDBusConnection(QString());  // not connected
    return QDBusConnection::sessionBus();
}

}  // namespace

// True means that xdg-open was started, not that a window appeared: the process is detached and
// its outcome is not awaited.
bool openFolder(const std::filesystem::path& folder) {
    const std::optional<std::filesystem::path> opener = findProgramInPath("xdg-open");
    if (!opener) {
        logMessage(LogCategory::warning, "No handler for folders: xdg-open is not installed");
        return false;
    }
    const Status started = startDetachedProcess(*opener, {absolutePath(folder).lexically_normal().string()});
    if (!started.ok())
        logMessage(LogCategory::warning, started.error().message);
    return started.ok();
}

void revealFolder(const std::filesystem::path& folder, RevealDone done) {
    revealFolder(folder, sessionBus(), std::move(done));
}

void revealFile(const std::filesystem::path& file, RevealDone done) {
    revealFile(file, sessionBus(), std::move(done));
}

void revealFolder(const std::filesystem::path& folder, const QDBusConnection& bus, RevealDone done) {
    const std::filesystem::path target = absolutePath(folder);
    askFileManager(bus, "ShowFolders", target, target, std::move(done));
}

void revealFile(const std::filesystem::path& file, const QDBusConnection& bus, RevealDone done) {
    const std::filesystem::path target = absolutePath(file);
    // The fallback is the parent, since xdg-open on the file itself would open its contents: for
    // /a/b/c.txt it opens /a/b.
    askFileManager(bus, "ShowItems", target, target.parent_path(), std::move(done));
}

}  // namespace glimra::ui
