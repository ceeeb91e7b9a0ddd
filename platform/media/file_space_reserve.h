#pragma once

#include <cstdint>
#include <string>
#include <system_error>

// Disk space held ahead of a movie file being written, so that the file can still be completed
// (its index written) when the disk fills up or the file reaches the size limit. The writer asks
// for room for what it has written plus what completing the file takes before each write, and
// stops writing where that room cannot be had; the index then goes into the space held for it.
// Space held beyond the file's end is given back when the file is done.
//
// Where space cannot be held ahead (a file system without that operation, a device such as
// /dev/full) every request succeeds, and the writer meets a full disk where its writes fail.
//
// Thread: one thread at a time (the writer's threads, one after the other).
namespace glimra::media::detail {

class FileSpaceReserve {
public:
    FileSpaceReserve() = default;
    ~FileSpaceReserve();  // closes without giving anything back (see release)
    FileSpaceReserve(const FileSpaceReserve&) = delete;
    FileSpaceReserve& operator=(const FileSpaceReserve&) = delete;

    // Starts holding space for the file at `path`, which the writer has created.
    void open(const std::string& path);
    // Makes sure the first `bytes` of the file have their space on the disk, holding some more
    // ahead so that this is seldom asked of the system. Returns the system's reason when the disk
    // cannot give that much (no space left, the file size limit, the user's quota); what was held
    // before stays held.
    std::error_code holdUpTo(int64_t bytes);
    // The file is complete: gives back the space held beyond its end, and stops.
    void release();

private:
    int fd_ = -1;
    int64_t held_ = 0;
    bool supported_ = true;
};

}  // namespace glimra::media::detail
