// The tidying of a take at the next start: what a kill, a crash or a power loss left of it
// (FragmentedMovieFile::tidyTake).

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/fragmented_movie_file.h"

namespace glimra::media {
namespace {

// Top-level boxes read at most: an hour in one-second fragments has about 7,200.
constexpr int64_t kMostBoxes = int64_t{1} << 20;
// Takes up to this size are read whether or not they hold space past their end.
constexpr int64_t kSmallFile = int64_t{1} << 20;

// What the top-level boxes of a movie file say about it.
struct Layout {
    bool known = false;       // starts with a file-type box and every box read is well formed
    bool index = false;       // a complete movie index
    bool fragmented = false;  // its index says that fragments follow, or a fragment's index is there
    bool playable = false;    // a complete movie index and complete sample data with something in it
    int64_t dataEnd = 0;      // where the last complete piece ends (a fragment's index without its data is none)
};

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool isBoxType(const unsigned char* type) {
    return std::all_of(type, type + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Whether the movie index of `length` bytes at `at` says that fragments follow (it holds an
// "mvex" box). Only a small index is looked into: one made for fragments holds no samples.
bool announcesFragments(int fd, int64_t at, int64_t length, int64_t headLength) {
    constexpr int64_t kMostIndex = int64_t{1} << 20;
    if (length > kMostIndex)
        return false;
    for (int64_t child = at + headLength; child + 8 <= at + length;) {
        std::array<unsigned char, 8> head{};
        if (::pread(fd, head.data(), head.size(), child) != 8)
            return false;
        if (std::memcmp(head.data() + 4, "mvex", 4) == 0)
            return true;
        const int64_t size = bigEndian32(head.data());
        if (size < 8)
            return false;
        child += size;
    }
    return false;
}

// Reads the top-level boxes of the first `size` bytes of the file. A box with no length (it would
// run to the end) leaves the layout unknown: what it holds cannot be told from its neighbours.
Layout readLayout(int fd, int64_t size) {
    Layout layout;
    bool data = false;           // complete sample data with something in it
    bool fragmentIndex = false;  // a fragment's index waits for its data
    int64_t at = 0;
    for (int64_t boxes = 0; at + 8 <= size; ++boxes) {
        if (boxes == kMostBoxes)
            return Layout{};
        std::array<unsigned char, 16> head{};
        const ssize_t got = ::pread(fd, head.data(), head.size(), at);
        if (got < 8)
            return Layout{};
        const unsigned char* type = head.data() + 4;
        int64_t length = bigEndian32(head.data());
        int64_t headLength = 8;
        if (length == 1) {
            if (got < 16)
                return Layout{};  // cut inside a long box's header: nothing of ours ends so
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = (length << 8) | head[static_cast<size_t>(i)];
            headLength = 16;
        }
        if (!isBoxType(type) || length == 0 || length < headLength || (at == 0 && std::memcmp(type, "ftyp", 4) != 0))
            return Layout{};
        if (length > size - at) {
            if (at == 0)
                return Layout{};  // not even a whole file-type box: no movie file of ours
            break;                // the last box was cut off
        }
        const int64_t start = at;
        at += length;
        if (std::memcmp(type, "moof", 4) == 0) {
            layout.fragmented = true;
            fragmentIndex = true;
            continue;
        }
        if (std::memcmp(type, "moov", 4) == 0) {
            layout.index = true;
            layout.fragmented = layout.fragmented || announcesFragments(fd, start, length, headLength);
        }
        if (std::memcmp(type, "mdat", 4) == 0) {
            data = data || length > headLength;
            fragmentIndex = false;
        }
        if (!fragmentIndex)
            layout.dataEnd = at;
    }
    layout.known = at > 0;
    layout.playable = layout.index && data;
    return layout;
}

// Blocks held past the file's end (the space a writer held ahead for it).
bool holdsSpacePastEnd(const struct stat& file) {
    const int64_t block = file.st_blksize > 0 ? file.st_blksize : 4096;
    const int64_t used = (int64_t{file.st_size} + block - 1) / block * block;
    return int64_t{file.st_blocks} * 512 > used;
}

// The file at `path` opened (`access`: O_RDONLY or O_RDWR) when it is still the one recorded;
// -1 when it is gone or another file is there.
int openRecorded(const std::string& path, const FileIdentity& recorded, int access, struct stat* file) {
    const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (!recorded.sameFileAs(FileIdentity::of(fd)) || ::fstat(fd, file) != 0 || !S_ISREG(file->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives back the space held past `end` (and what lies past it).
bool cutAt(int fd, int64_t end, int64_t heldTo) {
    if (::ftruncate(fd, end) != 0)
        return false;
    // Some file systems give back the blocks past the end on a truncation, others when the range
    // is punched out.
    if (heldTo > end)
        (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end, heldTo - end);
    return true;
}

// A take cut off while written: removed when it holds nothing playable, cut to its data when it
// holds space past its end. It is opened for writing only to be cut.
void tidyCutTake(const RecordedTake& take, TidiedTakes& tidied) {
    struct stat seen {};
    const int fd = openRecorded(take.path, take.file, O_RDONLY, &seen);
    if (fd < 0)
        return;
    // A large take that holds no space past its end was completed or gave its space back: it is
    // not read. A take cut before its first fragment was complete is small.
    if (seen.st_size > kSmallFile && !holdsSpacePastEnd(seen)) {
        ::close(fd);
        return;
    }
    const Layout layout = seen.st_size > 0 ? readLayout(fd, seen.st_size) : Layout{};
    ::close(fd);
    // Removed: an empty file, and one that is no more than the start of a fragmented file (its
    // header and an incomplete first fragment). A whole movie without samples is not a cut one.
    const bool cutBeforeData = layout.known && !layout.playable && (layout.fragmented || !layout.index);
    if (seen.st_size == 0 || cutBeforeData) {
        if (::unlink(take.path.c_str()) == 0)
            tidied.removedEmpty.push_back(take.path);
        return;
    }
    if (!holdsSpacePastEnd(seen))
        return;
    struct stat opened {};
    const int writable = openRecorded(take.path, take.file, O_RDWR, &opened);
    if (writable < 0)
        return;
    // A fragmented file's incomplete last fragment plays no more than the garbage a power loss
    // leaves past the data; anything else keeps every byte it has.
    const int64_t end = layout.known && layout.fragmented ? layout.dataEnd : int64_t{opened.st_size};
    const int64_t heldTo = int64_t{opened.st_blocks} * 512 + opened.st_size;
    if (cutAt(writable, std::min<int64_t>(end, opened.st_size), heldTo)) {
        // The take keeps the time it was recorded, not the time it was tidied.
        const struct timespec times[2] = {{0, UTIME_OMIT}, opened.st_mtim};
        (void)::futimens(writable, times);
        tidied.gaveBackSpace.push_back(take.path);
    }
    ::close(writable);
}

}  // namespace

void FragmentedMovieFile::tidyTake(const RecordedTake& take, TidiedTakes& tidied) {
    if (!take.file.known()) {
        // Cut before its file was known: whatever is at its path may be someone else's.
        if (FileIdentity::ofRegularFile(take.path))
            tidied.leftAlone.push_back(take.path);
        return;
    }
    const std::filesystem::path path(take.path);
    const std::string copy = (path.parent_path() / hiddenCopyName(path.filename().string())).string();
    if (take.copy.sameFileAs(FileIdentity::ofRegularFile(copy)) && ::unlink(copy.c_str()) == 0)
        tidied.removedCopies.push_back(copy);
    const std::optional<FileIdentity> file = FileIdentity::ofRegularFile(take.path);
    if (!file)
        return;
    // Without its birth time or its inode's generation a file made at its place since, given the
    // take's inode, would pass for it.
    if (!take.file.toldApart())
        tidied.notTold.push_back(take.path);
    else if (take.file.sameFileAs(file))
        tidyCutTake(take, tidied);
    // Once the copy took its place the take is whole: nothing of it is touched.
    else if (!take.copy.sameFileAs(file))
        tidied.leftAlone.push_back(take.path);
}

}  // namespace glimra::media
