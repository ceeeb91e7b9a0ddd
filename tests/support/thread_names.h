#pragma once

// The names of this process's threads, as the kernel keeps them (at most 15 characters).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace glimra::testing {

// The names of the threads running now whose name starts with `prefix`.
inline std::vector<std::string> threadsNamed(const std::string& prefix) {
    std::vector<std::string> named;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with(prefix))
            named.push_back(name);
    }
    return named;
}

}  // namespace glimra::testing
