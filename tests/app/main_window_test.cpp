#include "Glimra/app/main_window.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(MainWindowTest, OpensAtStartSizeAndQuitsCleanly) {
  int argc = 1;
  char name[] = "glimra";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  glimra::app::MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Glimra");
  EXPECT_EQ(window.size(), QSize(480, 780));

  QTimer::singleShot(0, &app, [&] { window.close(); QApplication::quit(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
