#pragma once

#include <filesystem>
#include <string>

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>
#include <gtest/gtest.h>

#include "Glimra/app/qt_look.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_screens.h"

namespace glimra::app {

// The application's style and palette on the process's one QApplication. It is made once and
// kept: animations of a later QApplication would not run once an earlier one had gone with
// animations still running.
class QtAppTest : public ::testing::Test {
protected:
    QtAppTest() : app_(application()) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(glimraPalette());
    }

    // Saves a picture of the widget in the run's "screenshots" folder for the developer to look at.
    static void saveScreenshot(QWidget& widget, const std::string& name) {
        const std::filesystem::path folder = testing::throwawayRoot() / "screenshots";
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / (name + ".png");
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(file.string())));
    }

    static QApplication& application() { return testing::makeTestApplication(); }

    QApplication& app_;
};

}  // namespace glimra::app
