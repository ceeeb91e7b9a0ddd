#include <chrono>

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/ui/modal_dialogs.h"
#include "tests/platform/ui/qt_application_test.h"

namespace glimra::ui {
namespace {

using ModalDialogsTest = QtApplicationTest;

// While a file chooser runs its own event loop over a window with an alert sheet open and a panel
// that is not modal: the chooser returns as its Escape makes it, the sheet ends as dismissed, and
// the panel stays.
TEST_F(ModalDialogsTest, EveryModalDialogEndsAsItsEscapeWouldAndAPanelStays) {
    QWidget window;
    window.show();
    QMessageBox sheet(QMessageBox::Warning, QStringLiteral("Alert"), QStringLiteral("Something happened."),
                      QMessageBox::Ok | QMessageBox::Cancel, &window);
    sheet.setWindowModality(Qt::WindowModal);
    int sheetEndings = 0;
    QObject::connect(&sheet, &QDialog::finished, [&] { ++sheetEndings; });
    sheet.open();
    QDialog panel(&window);
    panel.show();

    QFileDialog chooser(&window, QStringLiteral("Save Elsewhere"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    bool dismissed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dismissed && chooser.isVisible()) {
            dismissed = true;
            dismissModalDialogs();
        }
    });
    poll.start(std::chrono::milliseconds(5));
    // A chooser that is never dismissed ends the test with a result of its own rather than hanging it.
    QTimer::singleShot(std::chrono::seconds(20), &chooser, [&] { static_cast<QDialog&>(chooser).done(2); });

    EXPECT_EQ(chooser.exec(), QDialog::Rejected);
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheetEndings, 1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace glimra::ui
