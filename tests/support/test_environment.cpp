/*
 * Gives a test process folders of its own: a fresh root is made, the variables that lead to user
 * folders are pointed inside it, and its path is kept in one function-local static.
 * setUpThrowawayEnvironment() has to run first, because until then the stored root is an empty
 * path and makeTempFolder() would build a relative one. ShortTempFolder does not use that root and
 * removes its own folder.
 */
#include "tests/support/test_environment.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace glimra::testing {
namespace {

std::filesystem::path& rootStorage() {
    static std::filesystem::path root;
    return root;
}

}  // namespace

void setUpThrowawayEnvironment() {
    namespace fs = std::filesystem;
    const char* parent = std::getenv("GLIMRA_TEST_ROOT");
    if (!parent || !*parent)
        parent = std::getenv("TMPDIR");
    if (!parent || !*parent)
        parent = "/tmp";
    fs::create_directories(parent);
    // mkdtemp overwrites the six X in place, so the string must be writable and holds the real
    // path afterwards.
    std::string pattern = (fs::path(parent) / "glimra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the throwaway test folder");
    const fs::path root = pattern;
    rootStorage() = root;

    const fs::path home = root / "home";
    const std::pair<const char*, fs::path> vars[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_STATE_HOME", home / ".local/state"},
        {"XDG_RUNTIME_DIR", root / "runtime"},
        {"TMPDIR", root / "tmp"},
    };
    for (const auto& [name, path] : vars) {
        fs::create_directories(path);
        setenv(name, path.c_str(), 1);
    }
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The Movies folder is the XDG videos folder; without user-dirs.dirs it is ~/Videos.
    fs::create_directories(home / "Videos");
    unsetenv("XDG_VIDEOS_DIR");
}

const std::filesystem::path& throwawayRoot() {
    return rootStorage();
}

std::filesystem::path makeTempFolder(const std::string& hint) {
    static std::atomic<int> counter{0};
    // Two calls with the hint "t" give t-0 and t-1, even from different threads, since the counter
    // is atomic.
    auto path = rootStorage() / "tmp" / (hint + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
    return path;
}

ShortTempFolder::ShortTempFolder(const std::string& hint) {
    std::string pattern = "/tmp/glimra-" + hint + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder under /tmp");
    path_ = pattern;
}

ShortTempFolder::~ShortTempFolder() {
    std::error_code error;
    // The error_code overloads keep the destructor from throwing. A successful increment clears
    // the error, so one entry that cannot be removed does not end the loop.
    for (std::filesystem::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error))
            std::filesystem::remove(it->path(), error);
    }
    std::filesystem::remove(path_, error);  // only an empty folder goes
}

}  // namespace glimra::testing
