/*
 * Starts a second copy of the running program and supplies ApplicationRelauncher with the three
 * actions it works through: launch, quit and report an error.
 */
#include "Glimra/app/relaunch.h"

#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QStringList>

#include "platform/foundation/process_runner.h"

namespace glimra::app {

std::optional<std::string> launchNewInstance() {
    std::vector<std::string> arguments;
    // The first argument is the program itself, so mid(1) skips it: "app --x" passes on just
    // "--x".
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    const Status started = startDetachedProcess(QCoreApplication::applicationFilePath().toStdString(), arguments);
    if (started.ok())
        return std::nullopt;
    // A set error code supplies the system's text; with a zero code the error's own message is
    // returned.
    return started.error().code ? started.error().code.message() : started.error().message;
}

ApplicationRelauncher makeApplicationRelauncher(dispatch::Dispatcher& dispatcher,
                                                std::function<void(std::string)> reportError) {
    return ApplicationRelauncher(dispatcher,
                                 {launchNewInstance, [] { QCoreApplication::quit(); }, std::move(reportError)});
}

}  // namespace glimra::app
