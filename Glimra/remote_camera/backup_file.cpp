/*
 * Turns the file name a phone sends into one that can sit directly in a folder, and puts a
 * received file in its final place. The two entry points keep no state and don't call each other:
 * the caller joins the checked name to a folder and passes that path on. Saving tries a rename
 * first and copies only when the file systems differ or a copy is forced. A failed save comes back
 * as a Status carrying the system's error code.
 */
#include "Glimra/remote_camera/backup_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/text.h"
#include "platform/foundation/uuid.h"

namespace glimra::remote_camera {
namespace {

Error errnoError(const std::string& what, int code) {
    const std::error_code error(code, std::generic_category());
    return Error{what + ": " + error.message(), error};
}

// Copies `from` into a new file beside `to`, flushes it, and renames it over `to`.
Status copyAcross(const std::filesystem::path& from, const std::filesystem::path& to) {
    // In the destination's own folder, so the last rename stays on one file system and swaps the
    // whole file in at once.
    const std::filesystem::path staging = to.parent_path() / (".glimra_backup_" + Uuid::random().string() + ".part");
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errnoError("cannot read " + from.string(), errno);
    const int out = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        // Kept before close(), which may overwrite errno.
        const int code = errno;
        ::close(in);
        return errnoError("cannot create " + staging.string(), code);
    }
    std::vector<char> buffer(1 << 20);
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                failure = errno;
            break;
        }
        for (ssize_t done = 0; done < n && failure == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                failure = errno;
            done += w > 0 ? w : 0;
        }
        if (failure != 0)
            break;
    }
    // Flushed before the rename, so the final name isn't given to contents still waiting to be
    // written.
    if (failure == 0 && ::fsync(out) != 0)
        failure = errno;
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    ::close(in);
    if (failure == 0 && ::rename(staging.c_str(), to.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(staging.c_str());
        return errnoError("cannot copy into " + to.string(), failure);
    }
    ::unlink(from.c_str());
    return {};
}

// The text without the characters that change how a name reads (see text::isLayoutControl).
std::string dropLayoutControls(std::string_view name) {
    std::string kept;
    kept.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t next = i + 1;
        if (static_cast<unsigned char>(name[i]) >= 0x80) {
            // nextCodePoint moves next past the whole sequence, so a kept character is copied with
            // all its bytes.
            next = i;
            if (text::isLayoutControl(text::nextCodePoint(name, next))) {
                i = next;
                continue;
            }
        }
        kept.append(name.substr(i, next - i));
        i = next;
    }
    return kept;
}

}  // namespace

std::optional<std::string> backupFileName(std::string_view sent) {
    // Stripped before the checks below: a layout control followed by ".." becomes ".." and is
    // refused.
    const std::string withoutLayoutControls = dropLayoutControls(sent);
    std::string_view sentName = withoutLayoutControls;
    while (!sentName.empty() && sentName.back() == '/')
        sentName.remove_suffix(1);
    const std::size_t slash = sentName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? sentName : sentName.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return std::nullopt;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return std::nullopt;
    }
    return std::string(name);
}

Status saveBackupFile(const std::filesystem::path& received, const std::filesystem::path& destination, bool forceCopy) {
    std::error_code error;
    // The link itself is looked at, so a symbolic link to a folder does not count as a folder and
    // is replaced.
    const auto existing = std::filesystem::symlink_status(destination, error);
    if (!error && std::filesystem::is_directory(existing)) {
        return Error{"a folder is in the way at " + destination.string(),
                     std::make_error_code(std::errc::is_a_directory)};
    }
    if (!forceCopy) {
        if (::rename(received.c_str(), destination.c_str()) == 0)
            return {};
        // EXDEV means two file systems, which rename cannot cross; other errors end the save with
        // the received file left where it was.
        if (errno != EXDEV)
            return errnoError("cannot move the file to " + destination.string(), errno);
    }
    return copyAcross(received, destination);
}

}  // namespace glimra::remote_camera
