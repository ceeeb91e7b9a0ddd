#include "Glimra/app/relaunch.h"

#include <utility>

#include <QCoreApplication>
#include <QProcess>

namespace glimra::app {

std::optional<std::string> launchNewInstance() {
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(QCoreApplication::arguments().mid(1));
    if (process.startDetached())
        return std::nullopt;
    return process.errorString().toStdString();
}

ApplicationRelauncher makeApplicationRelauncher(dispatch::Dispatcher& dispatcher,
                                                std::function<void(std::string)> reportError) {
    return ApplicationRelauncher(dispatcher,
                                 {launchNewInstance, [] { QCoreApplication::quit(); }, std::move(reportError)});
}

}  // namespace glimra::app
