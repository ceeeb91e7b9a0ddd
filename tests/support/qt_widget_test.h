#pragma once

#include <filesystem>
#include <string>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

// For widget tests: one QApplication for the whole test program, and screenshots of widgets saved
// as PNG files for the developer to look at.
namespace glimra::testing {

// Made on first use and kept until the program ends (Qt allows only one per process).
inline QApplication& qtTestApplication() {
    static int argc = 1;
    static char name[] = "glimra";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Saves what `widget` shows as <throwaway root>/screenshots/<name>.png, once pending layout
// requests have run.
inline void saveWidgetScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = throwawayRoot() / "screenshots";
    std::filesystem::create_directories(folder);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + ".png")).string())));
}

}  // namespace glimra::testing
