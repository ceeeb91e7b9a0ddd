#include <QApplication>

#include "Glimra/app/main_window.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/foundation/log.h"
#include "platform/ui/qt_main_executor.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glimra"));
  QApplication::setOrganizationDomain(QStringLiteral("tervox.com"));
  QApplication::setDesktopFileName(QStringLiteral("com.tervox.glimra"));

  // The main queue of every model is Qt's event loop.
  glimra::ui::QtMainExecutor mainExecutor;
  glimra::dispatch::RealDispatcher dispatcher(mainExecutor);

  glimra::app::MainWindow window;
  window.show();
  glimra::logMessage(glimra::LogCategory::info, "Glimra started");
  const int status = QApplication::exec();
  glimra::logMessage(glimra::LogCategory::info, "Glimra quit");
  return status;
}
