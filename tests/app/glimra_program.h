#pragma once

// The glimra program in a child process with a home of its own, its standard output and error
// read into one text. The source that includes this defines GLIMRA_PROGRAM_PATH.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_program.h"
#include "tests/support/test_environment.h"

// The test main's list of leaks in system libraries.
extern "C" const char* __lsan_default_suppressions();

namespace glimra::testing {

class GlimraProgram : public ChildProgram {
public:
    struct Options {
        // HOME, with each XDG folder below it under its variable's name ("<home>/XDG_DATA_HOME", ...);
        // a new folder when empty.
        std::filesystem::path home;
        // QT_QPA_PLATFORM: "xcb" draws on the test display (DISPLAY).
        std::string platform = "offscreen";
    };

    GlimraProgram() : GlimraProgram(Options{}) {}
    explicit GlimraProgram(const Options& options)
        : ChildProgram(GLIMRA_PROGRAM_PATH, {GLIMRA_PROGRAM_PATH}, environmentFor(options)) {}

private:
    static std::vector<std::string> environmentFor(const Options& options) {
        const std::filesystem::path home = options.home.empty() ? makeTempFolder("program-home") : options.home;
        std::vector<std::string> environment;
        for (std::string& entry : inheritedEnvironment()) {
            const std::string_view text(entry);
            if (!text.starts_with("HOME=") && !text.starts_with("XDG_") && !text.starts_with("QT_QPA_PLATFORM=") &&
                !text.starts_with("LSAN_OPTIONS="))
                environment.push_back(std::move(entry));
        }
        environment.push_back("HOME=" + home.string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.push_back(std::string(name) + "=" + (home / name).string());
        environment.push_back("QT_QPA_PLATFORM=" + options.platform);
        // In a sanitizer build the program's status also tells its leaks: the system libraries' own
        // lasting caches are left out there as in the tests.
        const std::filesystem::path suppressions = home / "leak-suppressions.txt";
        std::ofstream(suppressions) << __lsan_default_suppressions();
        environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
        return environment;
    }
};

}  // namespace glimra::testing
