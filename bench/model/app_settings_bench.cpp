/*
 * Times one setter call on settings backed by a JSON defaults file in the temporary folder, with
 * log output discarded meanwhile.
 */
#include <filesystem>

#include <benchmark/benchmark.h>

#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

// Goal: one settings save (all 29 keys, one atomic write of the defaults file) under 5 ms.
void BM_SaveSettings(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "glimra-settings-bench";
    fs::create_directories(folder);
    FileUserDefaults defaults(folder / "defaults.json");
    const LogWriter previous = setLogWriter([](LogStream, std::string_view) {});
    {
        // The inner block destroys the settings while the silent log writer is still in place and
        // before the file is removed.
        AppSettings settings(defaults, FolderLocations::underHome(folder));
        settings.setCaptionStyleConfig(CaptionStyleConfig{});
        settings.setCanvasBackground(CanvasBackground{});
        settings.setLastPrimaryDeviceUID("usb-camera-0001");
        bool flag = false;
        for (auto _ : state) {
            // The flag flips each pass, so a call never repeats the value set just before it.
            settings.setShowCountdown(flag);
            flag = !flag;
        }
    }
    setLogWriter(previous);
    // With an error_code, a failed removal does not throw.
    std::error_code ignored;
    fs::remove(folder / "defaults.json", ignored);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::model
