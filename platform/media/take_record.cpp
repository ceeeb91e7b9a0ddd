#include "platform/media/take_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/base64.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/log.h"
#include "platform/foundation/uuid.h"
#include "platform/media/fragmented_movie_file.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeading = "takes being written 1";
constexpr size_t kMostTakes = 256;
constexpr std::uintmax_t kMostBytes = 256 * 1024;
// Entries of the record's folder looked at for what it no longer needs, at one start.
constexpr size_t kMostFolderEntries = 4096;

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

// The inode's generation where the file system keeps one: the number it gives the inode anew each
// time the inode is used for another file.
std::optional<uint32_t> generationOf(int fd) {
    int generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    return static_cast<uint32_t>(generation);
}

// "device:inode:born seconds:born nanoseconds", and ":generation" where the birth time is unknown
// and the generation known (a record of a disk with birth times reads as it always did).
std::string encodeIdentity(const FileIdentity& file) {
    std::ostringstream out;
    out << file.device << ':' << file.inode << ':' << file.bornSeconds << ':' << file.bornNanoseconds;
    if (!file.bornKnown() && file.generation)
        out << ':' << *file.generation;
    return out.str();
}

bool decodeIdentity(const std::string& text, FileIdentity& file) {
    std::istringstream in(text);
    char a = 0, b = 0, c = 0;
    if (!(in >> file.device >> a >> file.inode >> b >> file.bornSeconds >> c >> file.bornNanoseconds) || a != ':' ||
        b != ':' || c != ':')
        return false;
    if (in.peek() == std::char_traits<char>::eof())
        return true;
    char d = 0;
    uint32_t generation = 0;
    if (!(in >> d >> generation) || d != ':' || in.peek() != std::char_traits<char>::eof() || file.bornKnown())
        return false;
    file.generation = generation;
    return true;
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

// What could be read of a record.
struct ReadRecord {
    std::vector<RecordedTake> takes;
    size_t unread = 0;          // lines that name no take (blank lines are nothing)
    size_t beyond = 0;          // takes past the most a record holds, not read
    bool otherHeading = false;  // its first line is not this version's heading
    bool larger = false;        // larger than a record is: only its start was read
    bool whole() const { return unread == 0 && beyond == 0 && !otherHeading && !larger; }
};

// The takes in the text of a record. The lines that name a take in this version's form are read
// also from a record of another version or without its heading, up to the most takes a record holds.
ReadRecord decodeTakes(const std::string& text) {
    ReadRecord read;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        const bool heading = std::exchange(first, false);
        if (heading && line == kHeading)
            continue;
        std::optional<RecordedTake> take = line.empty() ? std::nullopt : decodeTake(line);
        if (heading)
            read.otherHeading = true;
        if (!take) {
            read.unread += line.empty() || heading ? 0 : 1;
            continue;
        }
        if (read.takes.size() == kMostTakes)
            ++read.beyond;
        else
            read.takes.push_back(std::move(*take));
    }
    read.otherHeading = read.otherHeading || first;  // an empty file is no record either
    return read;
}

// The first `maxBytes` bytes of the regular file at `file` (a symbolic link is followed), up to the
// end of their last whole line when the file holds more (`larger` then says so). Anything else
// there is refused at once without waiting on it; a missing file keeps ENOENT as its code.
Result<std::string> readStart(const fs::path& file, std::uintmax_t maxBytes, bool& larger) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat seen {};
    if (fd.get() < 0)
        return systemError("Cannot open", file, errno);
    if (::fstat(fd.get(), &seen) != 0)
        return systemError("Cannot look at", file, errno);
    if (!S_ISREG(seen.st_mode))
        return Error{file.string() + " is not a regular file", std::make_error_code(std::errc::invalid_argument)};
    std::string text(maxBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t count = ::read(fd.get(), text.data() + got, text.size() - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return systemError("Cannot read", file, errno);
        if (count == 0)
            break;
        got += size_t(count);
    }
    larger = got > maxBytes;
    text.resize(larger ? text.rfind('\n', maxBytes - 1) + 1 : got);
    return text;
}

// "1 take", "2 takes".
std::string counted(size_t count, const std::string& thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Why a record that cannot be read whole cannot.
std::string whyNotWhole(const Result<std::string>& text, const ReadRecord& read) {
    if (!text)
        return text.error().message;
    std::vector<std::string> reasons;
    if (read.otherHeading)
        reasons.push_back("it is not one of this version");
    if (read.larger)
        reasons.push_back("it is larger than " + std::to_string(kMostBytes) + " bytes");
    if (read.beyond > 0)
        reasons.push_back("it holds more than " + std::to_string(kMostTakes) + " takes");
    if (read.unread > 0)
        reasons.push_back(std::to_string(read.unread) + " of its lines name no take");
    return joined(reasons);
}

// What of a record set aside was not read, and why: it stays there, and its takes are never tidied.
std::string leftUnread(const Result<std::string>& text, const ReadRecord& read) {
    std::vector<std::string> left;
    if (!text)
        left.push_back("all of it");
    if (read.larger)
        left.push_back("what lies past its first " + std::to_string(kMostBytes) + " bytes");
    if (read.beyond > 0)
        left.push_back(counted(read.beyond, "take") + " past the first " + std::to_string(kMostTakes));
    if (read.unread > 0)
        left.push_back(counted(read.unread, "line") + " naming no take");
    return joined(left);
}

// The most bytes the record of `takes` takes, once each of them has its file and its copy known.
std::uintmax_t mostBytesOf(const std::vector<RecordedTake>& takes) {
    // Five numbers with their separators, each at its longest.
    constexpr std::uintmax_t kMostIdentityBytes = 20 + 1 + 20 + 1 + 20 + 1 + 10 + 1 + 10;
    std::uintmax_t bytes = std::char_traits<char>::length(kHeading) + 1;
    for (const RecordedTake& take : takes)
        bytes += take.id.size() + 1 + 2 * (kMostIdentityBytes + 1) + (take.path.size() + 2) / 3 * 4 + 1;
    return bytes;
}

fs::path recordFile(const fs::path& folder) {
    return folder / "takes";
}

fs::path takeLockFile(const fs::path& folder, const std::string& id) {
    return folder / (id + ".lock");
}

// The lock that guards the record's changes, held until the descriptor closes. Waits for another
// program's change, which is short.
Result<FileDescriptor> lockRecord(const fs::path& folder) {
    const fs::path path = folder / "takes.lock";
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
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

// Removes the records set aside before `kept` in the record's folder (takes.corrupt-*): the latest
// one tells what went wrong last.
void removeOlderSetAside(const fs::path& folder, const fs::path& kept) {
    const std::string prefix = recordFile(folder).filename().string() + ".corrupt-";
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (size_t looked = 0; !error && entries != fs::directory_iterator() && looked < kMostFolderEntries;
         entries.increment(error), ++looked) {
        const fs::path& path = entries->path();
        std::error_code unknown;
        if (path.filename().string().rfind(prefix, 0) != 0 || path.filename() == kept.filename() ||
            !fs::is_regular_file(fs::symlink_status(path, unknown)))
            continue;
        if (::unlink(path.c_str()) == 0)
            logMessage(LogCategory::deleted,
                       "Removed an older record of takes being written that was set aside: " + logSafe(path.string()));
    }
}

// The takes in the record; none when there is no record yet. `setAside` says whether a record
// that cannot be read whole (not a regular file, too large, not of this version, more takes than a
// record holds, lines that are no take) is set aside under a name of its own: then what could be
// read of it is returned, for a new record, and the log says what was left of it and why; the
// records set aside before it go. Otherwise such a record is an error.
Result<std::vector<RecordedTake>> readTakes(const fs::path& folder, bool& setAside) {
    const fs::path file = recordFile(folder);
    bool larger = false;
    Result<std::string> text = readStart(file, kMostBytes, larger);
    if (!text && text.error().code == std::errc::no_such_file_or_directory)
        return std::vector<RecordedTake>{};
    ReadRecord read = text ? decodeTakes(*text) : ReadRecord{};
    read.larger = larger;
    if (text && read.whole())
        return std::move(read.takes);
    const std::string why = whyNotWhole(text, read);
    if (!setAside)
        return Error{"The record of takes being written cannot be read: " + why, {}};
    Result<fs::path> aside = setFileAside(file);
    if (!aside)
        return Error{
            "The record of takes being written cannot be read (" + why + ") nor set aside: " + aside.error().message,
            aside.error().code};
    logMessage(LogCategory::warning,
               "Set aside the record of takes being written, which cannot be read whole (" + logSafe(why) + "), as " +
                   logSafe(aside->string()) + "; a new record starts with the takes read from it (" +
                   std::to_string(read.takes.size()) + "); left there unread, never tidied: " + leftUnread(text, read));
    if (!aside->empty())
        removeOlderSetAside(folder, *aside);
    return std::move(read.takes);
}

// Reads the record as readTakes does, setting aside one that cannot be read whole: what could be
// read of it is written as a new record at once. Under the record's lock.
Result<std::vector<RecordedTake>> readOrRenewTakes(const fs::path& folder) {
    bool setAside = true;
    Result<std::vector<RecordedTake>> takes = readTakes(folder, setAside);
    if (takes && setAside && !takes->empty()) {
        if (const Status written = writeFileAtomically(recordFile(folder), encodeTakes(*takes)); !written)
            return written.error();
    }
    return takes;
}

// How the writer of a take stands, from its lock: held by a running writer, free (the writer is
// gone: the lock is then held until the descriptor closes), missing, or it cannot be told.
enum class Writer { running, gone, noLock, unknown };

Writer writerOf(const fs::path& folder, const std::string& id, FileDescriptor& held, std::string& why) {
    const fs::path path = takeLockFile(folder, id);
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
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

// Removes the locks of takes that the record no longer holds (their writer was cut between the
// record's write and the lock's removal, or their record was set aside): only files named as this
// program names a take's lock, and only those whose lock can be had, which no writer holds. Under
// the record's lock. How many it removed.
size_t removeStrayLocks(const fs::path& folder, const std::vector<RecordedTake>& takes) {
    size_t removed = 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (size_t looked = 0; !error && entries != fs::directory_iterator() && looked < kMostFolderEntries;
         entries.increment(error), ++looked) {
        const fs::path& path = entries->path();
        const std::string id = path.stem().string();
        const std::optional<Uuid> named = Uuid::parse(id);
        if (path.extension() != ".lock" || !named || named->string() != id ||
            std::any_of(takes.begin(), takes.end(), [&](const RecordedTake& take) { return take.id == id; }))
            continue;
        const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat seen {};
        if (fd.get() < 0 || ::fstat(fd.get(), &seen) != 0 || !S_ISREG(seen.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

// The takes of the record whose writer is gone, each with its lock held so that no other start
// tidies it meanwhile; those without a lock go to `tidied.leftAlone`. None where a writer cannot
// be told (`tidied.refused` says why).
std::vector<std::pair<RecordedTake, FileDescriptor>> cutTakes(const fs::path& folder, TidiedTakes& tidied) {
    Result<FileDescriptor> guard = lockRecord(folder);
    Result<std::vector<RecordedTake>> takes =
        guard ? readOrRenewTakes(folder) : Result<std::vector<RecordedTake>>(guard.error());
    if (!takes) {
        tidied.refused = takes.error().message;
        return {};
    }
    tidied.removedLocks = removeStrayLocks(folder, *takes);
    std::vector<std::pair<RecordedTake, FileDescriptor>> cut;
    for (RecordedTake& take : *takes) {
        FileDescriptor held;
        const Writer writer = writerOf(folder, take.id, held, tidied.refused);
        if (writer == Writer::unknown) {
            tidied.leftAlone.clear();
            return {};
        }
        // Its lock went without it: what its file is cannot be told, and it is left.
        if (writer == Writer::noLock && FileIdentity::ofRegularFile(take.path))
            tidied.leftAlone.push_back(take.path);
        if (writer == Writer::noLock || writer == Writer::gone)
            cut.emplace_back(std::move(take), std::move(held));
    }
    return cut;
}

}  // namespace

bool FileIdentity::sameFileAs(const std::optional<FileIdentity>& seen) const {
    if (!known() || !seen || seen->inode != inode)
        return false;
    if (bornKnown())
        return seen->bornSeconds == bornSeconds && seen->bornNanoseconds == bornNanoseconds;
    return generation && seen->generation == generation;
}

std::optional<FileIdentity> FileIdentity::of(int fd) {
    struct statx file {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &file) != 0)
        return std::nullopt;
    FileIdentity identity = identityOf(file);
    if (S_ISREG(file.stx_mode))
        identity.generation = generationOf(fd);
    return identity;
}

std::optional<FileIdentity> FileIdentity::ofRegularFile(const std::string& path) {
    struct statx file {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &file) != 0 ||
        !S_ISREG(file.stx_mode))
        return std::nullopt;
    FileIdentity identity = identityOf(file);
    // The generation is asked of the file opened: only a regular file, and only the one looked at.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &opened) == 0 && opened.st_ino == file.stx_ino)
        identity.generation = generationOf(fd.get());
    return identity;
}

TakeRecord::TakeRecord(fs::path folder) : folder_(std::move(folder)) {}

TakeRecord& TakeRecord::shared() {
    static TakeRecord* record =
        new TakeRecord(FolderLocations::fromEnvironment().appDataFolder() / "Takes Being Written");
    return *record;
}

Result<std::unique_ptr<TakeRecord::Entry>> TakeRecord::add(const std::string& path) {
    std::error_code unknown;
    const fs::path absolute = fs::absolute(path, unknown);
    if (unknown)
        return Error{"Cannot tell where the take is: " + path, unknown};
    if (const Status made = createDirectories(folder_); !made)
        return made.error();
    const std::string id = Uuid::random().string();
    const fs::path lockPath = takeLockFile(folder_, id);
    FileDescriptor lock;
    const Status added = change([&](std::vector<RecordedTake>& takes) -> Status {
        takes.push_back(RecordedTake{id, absolute.lexically_normal().string(), {}, {}});
        // Full where the next start could not read it once every take has its files known.
        if (takes.size() > kMostTakes || mostBytesOf(takes) > kMostBytes)
            return Error{"The record of takes being written is full: " + recordFile(folder_).string(), {}};
        lock = FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.get() < 0)
            return systemError("Cannot make the lock of a take", lockPath, errno);
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            return systemError("Cannot lock the lock of a take", lockPath, errno);
        return Status::success();
    });
    if (!added) {
        if (lock.get() >= 0)
            ::unlink(lockPath.c_str());
        return added.error();
    }
    return std::make_unique<Entry>(*this, id, lock.release());
}

Result<std::vector<RecordedTake>> TakeRecord::takes() const {
    Result<FileDescriptor> guard = lockRecord(folder_);
    if (!guard)
        return guard.error();
    bool setAside = false;
    return readTakes(folder_, setAside);
}

Status TakeRecord::change(const Edit& edit) {
    std::optional<Status> outcome;
    std::unique_lock lock(changesMutex_);
    waiting_.emplace_back(&edit, &outcome);
    while (!outcome) {
        if (writing_) {
            changesWritten_.wait(lock);
            continue;
        }
        // This thread writes every change waiting now, its own among them.
        writing_ = true;
        const auto batch = std::exchange(waiting_, {});
        lock.unlock();
        std::vector<const Edit*> edits;
        for (const auto& [waitingEdit, unused] : batch)
            edits.push_back(waitingEdit);
        std::vector<Status> outcomes = writeTogether(edits);
        lock.lock();
        for (size_t i = 0; i < batch.size(); ++i)
            *batch[i].second = std::move(outcomes[i]);
        writing_ = false;
        changesWritten_.notify_all();
    }
    return std::move(*outcome);
}

std::vector<Status> TakeRecord::writeTogether(const std::vector<const Edit*>& edits) {
    Result<FileDescriptor> guard = lockRecord(folder_);
    Result<std::vector<RecordedTake>> takes =
        guard ? readOrRenewTakes(folder_) : Result<std::vector<RecordedTake>>(guard.error());
    if (!takes)
        return std::vector<Status>(edits.size(), Status(takes.error()));
    std::vector<Status> outcomes;
    bool edited = false;
    for (const Edit* edit : edits) {
        std::vector<RecordedTake> trial = *takes;
        outcomes.push_back((*edit)(trial));
        if (outcomes.back()) {
            *takes = std::move(trial);
            edited = true;
        }
    }
    if (!edited)
        return outcomes;
    const Status written = writeFileAtomically(recordFile(folder_), encodeTakes(*takes));
    for (Status& outcome : outcomes) {
        if (outcome && !written)
            outcome = written.error();
    }
    return outcomes;
}

TidiedTakes TakeRecord::tidy() {
    TidiedTakes tidied;
    // No take was ever recorded here.
    std::error_code unknown;
    if (fs::symlink_status(folder_, unknown).type() == fs::file_type::not_found)
        return tidied;
    // The files are tidied with the record unlocked: a take that starts meanwhile does not wait.
    const std::vector<std::pair<RecordedTake, FileDescriptor>> cut = cutTakes(folder_, tidied);
    for (const auto& [take, lock] : cut) {
        if (lock.get() >= 0)
            FragmentedMovieFile::tidyTake(take, tidied);
    }
    if (cut.empty())
        return tidied;
    const Status forgotten = change([&](std::vector<RecordedTake>& takes) {
        std::erase_if(takes, [&](const RecordedTake& take) {
            return std::any_of(cut.begin(), cut.end(), [&](const auto& gone) { return gone.first.id == take.id; });
        });
        return Status::success();
    });
    if (!forgotten) {
        tidied.notForgotten = forgotten.error().message;
        return tidied;
    }
    for (const auto& [take, lock] : cut)
        ::unlink(takeLockFile(folder_, take.id).c_str());
    return tidied;
}

TakeRecord::Entry::Entry(TakeRecord& record, std::string id, int lock)
    : record_(record), id_(std::move(id)), lock_(lock) {}

TakeRecord::Entry::~Entry() {
    // The lock goes only once the take left the record: a record that kept it (it could not be
    // written) has the next start look at it again, whose file is then complete.
    const Status forgotten = record_.change([&](std::vector<RecordedTake>& takes) {
        std::erase_if(takes, [&](const RecordedTake& take) { return take.id == id_; });
        return Status::success();
    });
    if (forgotten)
        ::unlink(takeLockFile(record_.folder_, id_).c_str());
    ::close(lock_);
}

Status TakeRecord::Entry::fileMade(int fd) {
    const std::optional<FileIdentity> file = FileIdentity::of(fd);
    if (!file)
        return Error{"Cannot look at the take being written", std::error_code(errno, std::generic_category())};
    return record_.change([&](std::vector<RecordedTake>& takes) {
        for (RecordedTake& take : takes)
            take.file = take.id == id_ ? *file : take.file;
        return Status::success();
    });
}

Status TakeRecord::Entry::copyMade(int fd) {
    const std::optional<FileIdentity> copy = FileIdentity::of(fd);
    if (!copy)
        return Error{"Cannot look at the copy of the take being written",
                     std::error_code(errno, std::generic_category())};
    return record_.change([&](std::vector<RecordedTake>& takes) {
        for (RecordedTake& take : takes)
            take.copy = take.id == id_ ? *copy : take.copy;
        return Status::success();
    });
}

}  // namespace glimra::media
