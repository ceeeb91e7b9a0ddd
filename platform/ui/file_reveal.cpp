#include "platform/ui/file_reveal.h"

#include <system_error>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace glimra::ui {
namespace {

constexpr int kFileManagerTimeoutMs = 5000;

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.lexically_normal().string()));
}

std::filesystem::path absolutePath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

void openFolder(const std::filesystem::path& folder) {
    QDesktopServices::openUrl(fileUrl(folder));
}

// Asks the file manager on `bus` to run `method` for `target`; opens `fallbackFolder` when the bus
// is not connected or the call comes back with an error (no file manager, or a refusal).
void askFileManager(const QDBusConnection& bus, const char* method, const std::filesystem::path& target,
                    const std::filesystem::path& fallbackFolder) {
    if (!bus.isConnected()) {
        openFolder(fallbackFolder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", method);
    call << QStringList{fileUrl(target).toString()} << QString();
    const QDBusPendingCall pending = bus.asyncCall(call, kFileManagerTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallbackFolder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolder(fallbackFolder);
                         finished->deleteLater();
                     });
}

// The session bus when the session has one. Without an address and without the usual socket the
// bus is not asked for at all: asking could start a bus daemon of its own.
QDBusConnection sessionBus() {
    const bool addressed = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    std::error_code error;
    if (!addressed && (runtime.isEmpty() || !std::filesystem::exists((runtime + "/bus").toStdString(), error)))
        return QDBusConnection(QString());  // not connected
    return QDBusConnection::sessionBus();
}

}  // namespace

void revealFolder(const std::filesystem::path& folder) {
    revealFolder(folder, sessionBus());
}

void revealFile(const std::filesystem::path& file) {
    revealFile(file, sessionBus());
}

void revealFolder(const std::filesystem::path& folder, const QDBusConnection& bus) {
    const std::filesystem::path target = absolutePath(folder);
    askFileManager(bus, "ShowFolders", target, target);
}

void revealFile(const std::filesystem::path& file, const QDBusConnection& bus) {
    const std::filesystem::path target = absolutePath(file);
    askFileManager(bus, "ShowItems", target, target.parent_path());
}

}  // namespace glimra::ui
