// A Qt Widgets window under the offscreen platform, clicked with QTest and grabbed to an image.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(QtProof, ClicksAndGrabsAWindow) {
    // QApplication keeps references to argc and argv, so both must outlive it.
    int argc = 1;
    char name[] = "test_proofs_qt";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QWidget window;
    window.resize(200, 100);
    window.setStyleSheet("background: rgb(10, 120, 200);");
    // The layout and the button are owned by the window and go with it; the window in turn goes
    // before the application.
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton("Record", &window);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    // Clicking and grabbing wait until the window is really on the platform's screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.width(), 200);
    EXPECT_EQ(image.height(), 100);
    // This point lies in the layout's margin, outside the button, so it shows the window's own
    // background.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(10, 120, 200));
}

}  // namespace
