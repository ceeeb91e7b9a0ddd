#include "platform/media/take_record.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/base64.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/uuid.h"
#include "platform/media/fragmented_movie_file.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeading = "takes being written 1";
constexpr size_t kMostTakes = 256;
constexpr std::uintmax_t kMostBytes = 256 * 1024;

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Error systemError(const std::string& what, const fs::path& path, int number) {
    return Error{what + " " + path.string() + ": " + std::strerror(number),
                 std::error_code(number, std::generic_category())};
}

FileIdentity identityOf(const struct statx& file) {
    FileIdentity identity{(uint64_t{file.stx_dev_major} << 32) | file.stx_dev_minor, file.stx_ino};
    if (file.stx_mask & STATX_BTIME) {
        identity.bornSeconds = file.stx_btime.tv_sec;
        identity.bornNanoseconds = file.stx_btime.tv_nsec;
    }
    return identity;
}

std::string encodeIdentity(const FileIdentity& file) {
    std::ostringstream out;
    out << file.device << ':' << file.inode << ':' << file.bornSeconds << ':' << file.bornNanoseconds;
    return out.str();
}

bool decodeIdentity(const std::string& text, FileIdentity& file) {
    std::istringstream in(text);
    char a = 0, b = 0, c = 0;
    return (in >> file.device >> a >> file.inode >> b >> file.bornSeconds >> c >> file.bornNanoseconds) && a == ':' &&
           b == ':' && c == ':' && in.peek() == std::char_traits<char>::eof();
}

std::string encodeTakes(const std::vector<RecordedTake>& takes) {
    std::string text = std::string(kHeading) + "\n";
    for (const RecordedTake& take : takes) {
        text += take.id + " " + encodeIdentity(take.file) + " " + encodeIdentity(take.copy) + " " +
                base64Encode(reinterpret_cast<const uint8_t*>(take.path.data()), take.path.size()) + "\n";
    }
    return text;
}

std::optional<RecordedTake> decodeTake(const std::string& line) {
    std::istringstream in(line);
    RecordedTake take;
    std::string file, copy, path;
    if (!(in >> take.id >> file >> copy >> path) || !(in >> std::ws).eof() || !Uuid::parse(take.id) ||
        !decodeIdentity(file, take.file) || !decodeIdentity(copy, take.copy))
        return std::nullopt;
    const std::optional<Bytes> bytes = base64Decode(path);
    if (!bytes || bytes->empty())
        return std::nullopt;
    take.path.assign(bytes->begin(), bytes->end());
    if (!fs::path(take.path).is_absolute() || take.path.find('\0') != std::string::npos)
        return std::nullopt;
    return take;
}

Result<std::vector<RecordedTake>> decodeTakes(const std::string& text, const fs::path& file) {
    std::istringstream in(text);
    std::string line;
    std::vector<RecordedTake> takes;
    if (!std::getline(in, line) || line != kHeading)
        return Error{"The record of takes being written is not one: " + file.string(), {}};
    while (std::getline(in, line)) {
        std::optional<RecordedTake> take = decodeTake(line);
        if (!take || takes.size() == kMostTakes)
            return Error{"The record of takes being written cannot be read: " + file.string(), {}};
        takes.push_back(std::move(*take));
    }
    return takes;
}

fs::path recordFile(const fs::path& folder) {
    return folder / "takes";
}

fs::path takeLockFile(const fs::path& folder, const std::string& id) {
    return folder / (id + ".lock");
}

// The lock that guards the record's changes, held until the descriptor closes. Waits for another
// program's change, which is short.
Result<Descriptor> lockRecord(const fs::path& folder) {
    const fs::path path = folder / "takes.lock";
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0)
        return systemError("Cannot open the lock of the record of takes being written", path, errno);
    int rc = 0;
    do {
        rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return systemError("Cannot lock the record of takes being written", path, errno);
    return fd;
}

// The takes in the record; none when there is no record yet.
Result<std::vector<RecordedTake>> readTakes(const fs::path& folder) {
    const fs::path file = recordFile(folder);
    Result<std::string> text = readRegularFile(file, kMostBytes);
    if (!text) {
        if (text.error().code == std::errc::no_such_file_or_directory)
            return std::vector<RecordedTake>{};
        return text.error();
    }
    return decodeTakes(*text, file);
}

// How the writer of a take stands, from its lock: held by a running writer, free (the writer is
// gone: the lock is then held until the descriptor closes), missing, or it cannot be told.
enum class Writer { running, gone, noLock, unknown };

Writer writerOf(const fs::path& folder, const std::string& id, Descriptor& held, std::string& why) {
    const fs::path path = takeLockFile(folder, id);
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0 && errno == ENOENT)
        return Writer::noLock;
    if (fd.get() < 0) {
        why = systemError("Cannot open the lock of a take", path, errno).message;
        return Writer::unknown;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        held = std::move(fd);
        return Writer::gone;
    }
    if (errno == EWOULDBLOCK)
        return Writer::running;
    why = systemError("Cannot lock the lock of a take", path, errno).message;
    return Writer::unknown;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::of(int fd) {
    struct statx file {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &file) != 0)
        return std::nullopt;
    return identityOf(file);
}

std::optional<FileIdentity> FileIdentity::ofRegularFile(const std::string& path) {
    struct statx file {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &file) != 0 ||
        !S_ISREG(file.stx_mode))
        return std::nullopt;
    return identityOf(file);
}

TakeRecord::TakeRecord(fs::path folder) : folder_(std::move(folder)) {}

TakeRecord& TakeRecord::shared() {
    static TakeRecord* record =
        new TakeRecord(FolderLocations::fromEnvironment().appDataFolder() / "Takes Being Written");
    return *record;
}

Result<std::unique_ptr<TakeRecord::Entry>> TakeRecord::add(const std::string& path) {
    if (const Status made = createDirectories(folder_); !made)
        return made.error();
    Result<Descriptor> guard = lockRecord(folder_);
    if (!guard)
        return guard.error();
    Result<std::vector<RecordedTake>> takes = readTakes(folder_);
    if (!takes)
        return takes.error();
    if (takes->size() >= kMostTakes)
        return Error{"The record of takes being written is full: " + recordFile(folder_).string(), {}};
    std::error_code unknown;
    const fs::path absolute = fs::absolute(path, unknown);
    if (unknown)
        return Error{"Cannot tell where the take is: " + path, unknown};
    const std::string id = Uuid::random().string();
    const fs::path lockPath = takeLockFile(folder_, id);
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return systemError("Cannot make the lock of a take", lockPath, errno);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const Error failed = systemError("Cannot lock the lock of a take", lockPath, errno);
        ::unlink(lockPath.c_str());
        return failed;
    }
    takes->push_back(RecordedTake{id, absolute.lexically_normal().string(), {}, {}});
    if (const Status written = writeFileAtomically(recordFile(folder_), encodeTakes(*takes)); !written) {
        ::unlink(lockPath.c_str());
        return written.error();
    }
    return std::make_unique<Entry>(*this, id, lock.release());
}

Result<std::vector<RecordedTake>> TakeRecord::takes() const {
    Result<Descriptor> guard = lockRecord(folder_);
    if (!guard)
        return guard.error();
    return readTakes(folder_);
}

Status TakeRecord::change(const std::string& id, bool remove, const FileIdentity* file, const FileIdentity* copy) {
    Result<Descriptor> guard = lockRecord(folder_);
    if (!guard)
        return guard.error();
    Result<std::vector<RecordedTake>> takes = readTakes(folder_);
    if (!takes)
        return takes.error();
    std::vector<RecordedTake> changed;
    for (RecordedTake& take : *takes) {
        if (take.id == id && remove)
            continue;
        if (take.id == id && file)
            take.file = *file;
        if (take.id == id && copy)
            take.copy = *copy;
        changed.push_back(std::move(take));
    }
    return writeFileAtomically(recordFile(folder_), encodeTakes(changed));
}

TidiedTakes TakeRecord::tidy() {
    TidiedTakes tidied;
    // No take was ever recorded here.
    std::error_code unknown;
    if (fs::symlink_status(folder_, unknown).type() == fs::file_type::not_found)
        return tidied;
    Result<Descriptor> guard = lockRecord(folder_);
    Result<std::vector<RecordedTake>> takes =
        guard ? readTakes(folder_) : Result<std::vector<RecordedTake>>(guard.error());
    if (!takes) {
        tidied.refused = takes.error().message;
        return tidied;
    }
    // Every writer first: where one cannot be told, nothing is tidied.
    std::vector<Descriptor> locks;
    std::vector<const RecordedTake*> gone;
    std::vector<RecordedTake> kept;
    for (const RecordedTake& take : *takes) {
        Descriptor held;
        const Writer writer = writerOf(folder_, take.id, held, tidied.refused);
        if (writer == Writer::unknown)
            return tidied;
        if (writer == Writer::running)
            kept.push_back(take);
        else if (writer == Writer::noLock)
            tidied.leftAlone.push_back(take.path);
        else {
            gone.push_back(&take);
            locks.push_back(std::move(held));
        }
    }
    for (const RecordedTake* take : gone)
        FragmentedMovieFile::tidyTake(*take, tidied);
    if (kept.size() == takes->size())
        return tidied;
    if (const Status written = writeFileAtomically(recordFile(folder_), encodeTakes(kept)); !written) {
        tidied.notForgotten = written.error().message;
        return tidied;
    }
    for (const RecordedTake* take : gone)
        ::unlink(takeLockFile(folder_, take->id).c_str());
    return tidied;
}

TakeRecord::Entry::Entry(TakeRecord& record, std::string id, int lock)
    : record_(record), id_(std::move(id)), lock_(lock) {}

TakeRecord::Entry::~Entry() {
    // The lock goes only once the take left the record: a record that kept it (it could not be
    // written) has the next start look at it again, whose file is then complete.
    if (record_.change(id_, true, nullptr, nullptr))
        ::unlink(takeLockFile(record_.folder_, id_).c_str());
    ::close(lock_);
}

Status TakeRecord::Entry::fileMade(int fd) {
    const std::optional<FileIdentity> file = FileIdentity::of(fd);
    if (!file)
        return Error{"Cannot look at the take being written", std::error_code(errno, std::generic_category())};
    return record_.change(id_, false, &*file, nullptr);
}

Status TakeRecord::Entry::copyMade(int fd) {
    const std::optional<FileIdentity> copy = FileIdentity::of(fd);
    if (!copy)
        return Error{"Cannot look at the copy of the take being written",
                     std::error_code(errno, std::generic_category())};
    return record_.change(id_, false, nullptr, &*copy);
}

}  // namespace glimra::media
