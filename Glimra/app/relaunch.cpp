#include "Glimra/app/relaunch.h"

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

}  // namespace glimra::app
