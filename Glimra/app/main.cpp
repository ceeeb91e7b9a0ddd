#include <QApplication>

#include "Glimra/app/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glimra"));
  QApplication::setOrganizationDomain(QStringLiteral("tervox.com"));
  QApplication::setDesktopFileName(QStringLiteral("com.tervox.glimra"));

  glimra::app::MainWindow window;
  window.show();
  return QApplication::exec();
}
