#include "platform/foundation/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/instant.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

Error systemError(std::string what, const fs::path& path, int err) {
    return Error{what + " " + path.string() + ": " + std::strerror(err), std::error_code(err, std::generic_category())};
}

bool writeAll(int fd, const char* data, size_t size, int& err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string randomSuffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

Status syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return systemError("cannot open folder", folder, errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return systemError("cannot flush folder", folder, errno);
    return Status::success();
}

// The file a chain of symbolic links ends at (which need not exist yet), so that replacing it keeps
// the links in place instead of replacing the first link with a plain file. The chain is followed
// as far as the kernel would follow it; a longer one is left to fail at the rename.
fs::path followSymlinks(fs::path file) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(file, ec)))
            break;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec)
            break;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// Gives the temporary file the name `file` only while nothing has that name. A file system without
// the kernel's no-replace rename gets a hard link, which fails the same way on a taken name.
int renameWithoutReplacing(const fs::path& temporary, const fs::path& file) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(temporary.c_str(), file.c_str()) != 0)
        return errno;
    ::unlink(temporary.c_str());
    return 0;
}

// Whether the atomic write may replace a file at its name.
enum class Placing { replace, createNew };

// The shared body of writeFileAtomically, writeNewFileAtomically and the crash simulation. With
// `stopAfter`, it returns at that step leaving everything as a dying process would. `beforeReplacing`,
// when given, runs once the new bytes are on disk, right before the rename; its error ends the write.
Result<fs::path> atomicWrite(const fs::path& requested, std::string_view contents,
                             std::optional<detail::AtomicWriteStep> stopAfter, Placing placing = Placing::replace,
                             const std::function<Status()>& beforeReplacing = {}) {
    using Step = detail::AtomicWriteStep;
    const auto stopsAt = [&](Step step) { return stopAfter && *stopAfter == step; };
    if (requested.filename().empty())
        return Error{"cannot write " + requested.string() + ": not a file name"};
    // A new file never goes through a link: a link at its name is a name taken.
    const fs::path file = placing == Placing::replace ? followSymlinks(requested) : requested;
    if (file.filename().empty())
        return Error{"cannot write " + requested.string() + ": its link names no file"};
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");

    // A hidden name next to the target, so the rename stays within one file system.
    fs::path temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
        std::string name = ".";
        name.append(file.filename().string()).append(".").append(randomSuffix()).append(".tmp");
        temporary = folder / name;
        fd.adopt(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST)
            return systemError("cannot create a temporary file in", folder, errno);
    }
    if (fd.get() < 0)
        return systemError("cannot create a temporary file in", folder, EEXIST);
    if (stopsAt(Step::createdTemporary))
        return temporary;

    const auto fail = [&](Error error) -> Result<fs::path> {
        fd.reset();
        ::unlink(temporary.c_str());
        return error;
    };

    struct stat existing {};
    if (placing == Placing::replace && ::stat(file.c_str(), &existing) == 0)
        ::fchmod(fd.get(), existing.st_mode & 07777);

    int err = 0;
    if (stopsAt(Step::wrotePartially)) {
        (void)writeAll(fd.get(), contents.data(), contents.size() / 2, err);
        return temporary;
    }
    if (!writeAll(fd.get(), contents.data(), contents.size(), err))
        return fail(systemError("cannot write", temporary, err));
    if (::fsync(fd.get()) != 0)
        return fail(systemError("cannot flush", temporary, errno));
    if (fd.reset() != 0)
        return fail(systemError("cannot close", temporary, errno));
    if (stopsAt(Step::wroteAndSynced))
        return temporary;
    if (beforeReplacing)
        if (Status allowed = beforeReplacing(); !allowed)
            return fail(allowed.error());

    if (placing == Placing::createNew) {
        if (const int err = renameWithoutReplacing(temporary, file); err != 0)
            return fail(systemError("cannot create", file, err));
    } else if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return fail(systemError("cannot replace", file, errno));
    }
    if (stopsAt(Step::renamed))
        return temporary;

    if (Status synced = syncFolder(folder); !synced)
        return synced.error();
    return temporary;
}

}  // namespace

Status createDirectories(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error{"cannot create folder " + folder.string() + ": " + ec.message(), ec};
    // create_directories reports success when the last component exists as something else.
    if (!fs::is_directory(folder, ec)) {
        return Error{"cannot create folder " + folder.string() + ": a file is in the way",
                     std::make_error_code(std::errc::not_a_directory)};
    }
    return Status::success();
}

namespace {

// "200 MB", or the bytes for a limit below one megabyte.
std::string sizeLimitText(std::uintmax_t bytes) {
    if (bytes >= 1'000'000)
        return std::to_string(bytes / 1'000'000) + " MB";
    return std::to_string(bytes) + " bytes";
}

Error tooLarge(const fs::path& file, std::uintmax_t maxBytes) {
    return Error{"cannot read " + file.string() + ": the file is larger than the limit of " + sizeLimitText(maxBytes),
                 std::make_error_code(std::errc::file_too_large)};
}

// Reads an open file to its end, refusing more than maxBytes. `sizeHint` sizes the text once, so a
// large file is not copied as it grows.
Result<std::string> readToEnd(int fd, const fs::path& file, std::uintmax_t maxBytes, off_t sizeHint) {
    std::string contents;
    if (sizeHint > 0)
        contents.reserve(static_cast<size_t>(sizeHint));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError("cannot read", file, errno);
        }
        if (n == 0)
            break;
        if (contents.size() + static_cast<size_t>(n) > maxBytes)
            return tooLarge(file, maxBytes);
        contents.append(buffer, static_cast<size_t>(n));
    }
    return contents;
}

}  // namespace

Result<std::string> readFile(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return systemError("cannot open", file, errno);
    struct stat info {};
    const off_t size = ::fstat(fd.get(), &info) == 0 ? info.st_size : 0;
    return readToEnd(fd.get(), file, std::numeric_limits<std::uintmax_t>::max(), size);
}

Result<std::string> readRegularFile(const fs::path& file, std::uintmax_t maxBytes) {
    // Non-blocking, so that opening a named pipe with no writer returns at once instead of waiting.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return systemError("cannot open", file, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return systemError("cannot look at", file, errno);
    if (!S_ISREG(info.st_mode)) {
        return Error{"cannot read " + file.string() + ": not a regular file",
                     std::make_error_code(std::errc::invalid_argument)};
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return tooLarge(file, maxBytes);
    return readToEnd(fd.get(), file, maxBytes, info.st_size);
}

Result<std::uintmax_t> availableSpace(const fs::path& folder) {
    fs::path existing = folder;
    std::error_code ec;
    while (!fs::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
    const fs::space_info space = fs::space(existing, ec);
    if (ec)
        return Error{"cannot measure the free space of " + existing.string() + ": " + ec.message(), ec};
    return space.available;
}

Status writeFileAtomically(const fs::path& file, std::string_view contents) {
    Result<fs::path> result = atomicWrite(file, contents, std::nullopt);
    if (!result)
        return result.error();
    return Status::success();
}

Status writeFileAtomically(const fs::path& file, std::string_view contents,
                           const std::function<Status()>& beforeReplacing) {
    Result<fs::path> result = atomicWrite(file, contents, std::nullopt, Placing::replace, beforeReplacing);
    if (!result)
        return result.error();
    return Status::success();
}

Status writeNewFileAtomically(const fs::path& file, std::string_view contents) {
    Result<fs::path> result = atomicWrite(file, contents, std::nullopt, Placing::createNew);
    if (!result)
        return result.error();
    return Status::success();
}

Status removeRegularFileIn(const fs::path& folder, std::string_view name) {
    const std::string fileName(name);
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos) {
        return Error{"cannot remove \"" + fileName + "\" in " + folder.string() + ": not a file name",
                     std::make_error_code(std::errc::invalid_argument)};
    }
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return Status::success();
        return systemError("cannot open folder", folder, errno == ELOOP ? ENOTDIR : errno);
    }
    struct stat info {};
    if (::fstatat(fd.get(), fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Status::success();
        return systemError("cannot look at", folder / fileName, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return Error{"cannot remove " + (folder / fileName).string() + ": not a regular file",
                     std::make_error_code(std::errc::operation_not_permitted)};
    }
    if (::unlinkat(fd.get(), fileName.c_str(), 0) != 0 && errno != ENOENT) {
        return systemError("cannot remove", folder / fileName, errno);
    }
    return Status::success();
}

Result<fs::path> setFileAside(const fs::path& file) {
    // "20261213T140509Z": the ISO form without separators, which file names handle everywhere.
    std::string stamp;
    for (char c : Instant::now().iso8601()) {
        if (c != '-' && c != ':')
            stamp += c;
    }
    const std::string base = file.filename().string() + ".corrupt-" + stamp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path aside = file.parent_path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        fs::rename(file, aside, ec);
        if (ec == std::errc::no_such_file_or_directory)
            return fs::path();  // a vanished file leaves nothing to keep
        if (ec)
            return Error{"cannot set aside " + file.string() + ": " + ec.message(), ec};
        return aside;
    }
    return Error{"cannot set aside " + file.string() + ": no free name"};
}

namespace detail {

Result<fs::path> writeFileAtomicallyUntil(const fs::path& file, std::string_view contents, AtomicWriteStep stopAfter) {
    return atomicWrite(file, contents, stopAfter);
}

}  // namespace detail
}  // namespace glimra
