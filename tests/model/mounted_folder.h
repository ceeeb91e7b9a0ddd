#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/mount.h>

// A small file system of its own over a folder of a test, for writes that fail as they do on a full
// or read-only disk. Tests run as root, where a folder's permission bits stop no write; a mount
// refuses root too. Where mounting is not permitted, make() says why and the test skips.
namespace glimra::model::testing {

// How the disk refuses writes.
enum class DiskFault { readOnly, full };

class MountedFolder {
public:
    // A tmpfs of `bytes` over `folder` (created with its parents), or null with `why` filled.
    static std::unique_ptr<MountedFolder> make(const std::filesystem::path& folder, size_t bytes, std::string& why) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("cannot mount a small file system here: ") + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<MountedFolder>(new MountedFolder(folder));
    }
    ~MountedFolder() { ::umount2(folder_.c_str(), MNT_DETACH); }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    // Every write below the folder now fails with "Read-only file system", for root too.
    bool makeReadOnly() { return remount(MS_RDONLY); }
    bool makeWritable() { return remount(0); }
    // Takes up the space left, so that the next write fails with "No space left on device".
    void fill() {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    // Gives the space back.
    void empty() { std::filesystem::remove(folder_ / "filler"); }
    // Every write below the folder fails from now on as `fault` makes it, until mend().
    bool fail(DiskFault fault) {
        if (fault == DiskFault::readOnly)
            return makeReadOnly();
        fill();
        return true;
    }
    bool mend(DiskFault fault) {
        if (fault == DiskFault::readOnly)
            return makeWritable();
        empty();
        return true;
    }

private:
    explicit MountedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    bool remount(unsigned long flags) {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr) == 0;
    }

    std::filesystem::path folder_;
};

}  // namespace glimra::model::testing
