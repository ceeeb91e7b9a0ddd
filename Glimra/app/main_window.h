#pragma once

#include <QMainWindow>

namespace glimra::app {

// The application's one top-level window. It opens at the start-up size; its content arrives with
// the recorder and the editor.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kStartWidth = 480;
  static constexpr int kStartHeight = 780;

  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace glimra::app
