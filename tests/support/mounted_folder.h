#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>

// Folders that fail the way a user's disk does, for tests that run as root (where permissions stop
// nothing): a small file system that fills up, and a folder on a read-only file system. Each is
// mounted on an existing folder for the object's life; ok() is false, and problem() says why,
// where this machine allows no mounts (tests skip then).
namespace glimra::testing {

// How a disk refuses writes.
enum class DiskFault { readOnly, full };

class MountedFolder {
public:
    // A memory file system of `bytes` over `folder` (created with its parents), or null with `why`
    // filled where this machine allows no mounts.
    static std::unique_ptr<MountedFolder> make(const std::filesystem::path& folder, size_t bytes, std::string& why) {
        std::filesystem::create_directories(folder);
        MountedFolder mounted = smallDisk(folder, std::to_string(bytes));
        if (!mounted.ok()) {
            why = "cannot mount a small file system here: " + mounted.problem();
            return nullptr;
        }
        return std::make_unique<MountedFolder>(std::move(mounted));
    }

    // A memory file system of `size` (as mount(8) takes it: "2m", "256k") on `folder`.
    static MountedFolder smallDisk(const std::filesystem::path& folder, const std::string& size) {
        MountedFolder mounted(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            mounted.problem_ = std::strerror(errno);
        return mounted;
    }

    // `folder` itself, with what it holds, on a read-only mount of its own: nothing can be made in
    // it, not even by root.
    static MountedFolder readOnly(const std::filesystem::path& folder) {
        MountedFolder mounted(folder);
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            mounted.problem_ = std::strerror(errno);
        } else if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            mounted.problem_ = std::strerror(errno);
            ::umount2(folder.c_str(), MNT_DETACH);
        }
        return mounted;
    }

    MountedFolder(MountedFolder&& other) noexcept
        : folder_(std::move(other.folder_)), problem_(std::move(other.problem_)) {
        other.folder_.clear();
    }
    MountedFolder& operator=(MountedFolder&&) = delete;
    ~MountedFolder() {
        if (ok())
            ::umount2(folder_.c_str(), MNT_DETACH);
    }

    bool ok() const { return !folder_.empty() && problem_.empty(); }

    // For a small disk made by make() or smallDisk(): every write below the folder fails with
    // "Read-only file system", for root too, until makeWritable().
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
    // Why the folder could not be mounted, for the skip message.
    const std::string& problem() const { return problem_; }

private:
    explicit MountedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    bool remount(unsigned long flags) {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr) == 0;
    }

    std::filesystem::path folder_;
    std::string problem_;
};

}  // namespace glimra::testing
