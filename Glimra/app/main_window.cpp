#include "Glimra/app/main_window.h"

#include <QWidget>

namespace glimra::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Glimra"));
  setCentralWidget(new QWidget(this));
  resize(kStartWidth, kStartHeight);
}

}  // namespace glimra::app
