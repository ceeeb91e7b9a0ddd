#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace glimra::bench {

// A folder of its own under the temporary folder for the files a benchmark makes; the files in it
// (none in folders of their own) and the folder go when it does. Empty when it could not be made.
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("glimra-bench-" + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder() {
        if (path.empty())
            return;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            std::filesystem::remove(entry.path());
        std::filesystem::remove(path);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace glimra::bench
