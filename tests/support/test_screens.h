#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "tests/support/test_environment.h"

// Screens of known sizes for widget tests on the offscreen platform: a desktop screen of 1920 x 1080,
// the primary one where windows open, and beside it the two common laptop screens, 1366 x 768 and
// 1280 x 720. Each screen's free area is the whole screen.
namespace glimra::testing {

struct TestScreen {
    const char* name;
    int width;
    int height;
};

inline constexpr TestScreen kTestScreens[] = {
    {"desktop", 1920, 1080}, {"laptop-1366x768", 1366, 768}, {"laptop-1280x720", 1280, 720}};

// The test program's one QApplication, made on first use and kept until the program ends. On the
// offscreen platform (the tests' default) it has the screens above; another platform chosen with
// QT_QPA_PLATFORM keeps its own.
inline QApplication& makeTestApplication() {
    static int argc = 1;
    static char name[] = "glimra";
    static char platformFlag[] = "-platform";
    static std::string platform;
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    static QApplication* app = [] {
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        if (!chosen || std::strcmp(chosen, "offscreen") == 0) {
            const std::filesystem::path file = throwawayRoot() / "test-screens.json";
            std::ofstream out(file);
            out << "{\"screens\": [";
            int x = 0;
            for (const TestScreen& screen : kTestScreens) {
                out << (x ? ", " : "") << "{\"name\": \"" << screen.name << "\", \"x\": " << x
                    << ", \"y\": 0, \"width\": " << screen.width << ", \"height\": " << screen.height
                    << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
                x += screen.width;
            }
            out << "]}\n";
            out.close();
            platform = "offscreen:configfile=" + file.string();
            argv[1] = platformFlag;
            argv[2] = platform.data();
            argc = 3;
        }
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The screen whose free area is `width` x `height`; null where the platform has none (another
// platform than the offscreen one).
inline QScreen* testScreen(int width, int height) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().size() == QSize(width, height))
            return screen;
    }
    return nullptr;
}

}  // namespace glimra::testing
