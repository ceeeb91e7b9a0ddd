// The record of takes being written and the tidying at the next start, through takes that a helper
// program records and that are killed with SIGKILL, and writers of the record killed at each step
// of a take's end: what a cut left of a recorded take goes (a hidden copy, a take with nothing
// playable in it, the space it held past its data), and nothing else does.
#include <cctype>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/uuid.h"
#include "platform/media/asset_probe.h"
#include "platform/media/fragmented_movie_file.h"
#include "platform/media/take_record.h"
#include "tests/platform/media/take_writer_process.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

using Paths = std::vector<std::string>;

struct stat statOf(const fs::path& path) {
    struct stat file {};
    EXPECT_EQ(::lstat(path.c_str(), &file), 0) << path;
    return file;
}

// Whether the file holds disk blocks past its end (space a writer held ahead for it).
bool holdsSpacePastEnd(const fs::path& path) {
    const struct stat file = statOf(path);
    return int64_t{file.st_blocks} * 512 > (int64_t{file.st_size} + 4095) / 4096 * 4096;
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A take recorded for `seconds` and killed then, with the space its writer held ahead.
std::string killedTake(const fs::path& path, double seconds) {
    const double appended = testing::recordAndKill(path.string(), seconds);
    EXPECT_GE(appended, seconds) << "the helper ended before the kill";
    return bytesOf(path);
}

TEST(TakeRecordTest, ATakeKilledWhileRecordingGivesBackTheSpaceItHeldAndStillPlays) {
    const fs::path folder = testing::makeTempFolder("tidy_cut");
    const fs::path take = folder / "take.mov";
    const std::string written = killedTake(take, 3.0);
    ASSERT_FALSE(written.empty());
    ASSERT_EQ(TakeRecord::shared().takes()->size(), 1u) << "the killed take is not in the record";
    if (!holdsSpacePastEnd(take))
        GTEST_SKIP() << "this file system holds no space ahead of a file";
    const struct stat recorded = statOf(take);

    const TidiedTakes tidied = TakeRecord::shared().tidy();
    EXPECT_EQ(tidied.refused, "");
    EXPECT_EQ(tidied.gaveBackSpace, Paths{take.string()});
    EXPECT_TRUE(tidied.removedEmpty.empty());
    EXPECT_TRUE(tidied.removedCopies.empty());
    EXPECT_FALSE(holdsSpacePastEnd(take));
    // It keeps the time it was recorded.
    EXPECT_EQ(statOf(take).st_mtim.tv_sec, recorded.st_mtim.tv_sec);
    EXPECT_EQ(statOf(take).st_mtim.tv_nsec, recorded.st_mtim.tv_nsec);
    // Only an incomplete last fragment may go: what stays is what was written, byte for byte.
    const std::string kept = bytesOf(take);
    ASSERT_GT(kept.size(), written.size() / 2);
    EXPECT_EQ(kept, written.substr(0, kept.size()));
    // It plays, without an error, up to a second or two before the cut.
    const auto asset = probeAsset(take.string());
    ASSERT_TRUE(asset) << errorName(asset.error());
    EXPECT_GE(asset->duration.seconds(), 1.0);
    EXPECT_GT(testing::decodableVideoFrames(take), 0);
    EXPECT_EQ(testing::runFfmpeg({"-i", take.string(), "-f", "null", "-"}), "");

    EXPECT_TRUE(TakeRecord::shared().takes()->empty()) << "the record kept the tidied take";
    const TidiedTakes again = TakeRecord::shared().tidy();
    EXPECT_TRUE(again.gaveBackSpace.empty() && again.removedEmpty.empty()) << "a second start found more to do";
}

TEST(TakeRecordTest, ATakeKilledAtItsFirstPictureIsRemoved) {
    const fs::path folder = testing::makeTempFolder("tidy_empty");
    (void)killedTake(folder / "first_picture.mov", 1.0 / 30);
    const TidiedTakes tidied = TakeRecord::shared().tidy();
    EXPECT_EQ(tidied.removedEmpty, Paths{(folder / "first_picture.mov").string()});
    EXPECT_TRUE(fs::is_empty(folder));
}

// Where a writer of the record was killed at the end of its take.
enum class CutAt { fileMade, copyMade, copyInPlace };

// A writer that records `path` in `record`, writes `take` into it (and its hidden copy of the
// same bytes, which then takes its place, up to `cut`) and is killed there.
void killedWriter(TakeRecord& record, const fs::path& path, const std::string& take, CutAt cut) {
    const fs::path copy = path.parent_path() / FragmentedMovieFile::hiddenCopyName(path.filename().string());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto entry = record.add(path.string());
        if (!entry)
            ::_exit(1);
        writeBytes(path, take);
        if (!entry.value()->fileMade(::open(path.c_str(), O_RDONLY | O_CLOEXEC)))
            ::_exit(1);
        if (cut != CutAt::fileMade) {
            writeBytes(copy, take);
            if (!entry.value()->copyMade(::open(copy.c_str(), O_RDONLY | O_CLOEXEC)))
                ::_exit(1);
        }
        if (cut == CutAt::copyInPlace)
            fs::rename(copy, path);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed before its cut";
}

// The record as a restart that numbered its disks anew leaves it: each take's file and copy on
// another device number.
void renumberDisks(const TakeRecord& record) {
    const fs::path file = record.folder() / "takes";
    std::istringstream in(bytesOf(file));
    std::string text, line;
    std::getline(in, line);
    text = line + "\n";
    while (std::getline(in, line)) {
        // "<id> <device>:... <device>:... <path>": each device number gets a digit more.
        for (size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 1)) {
            if (line.find(':', at) != std::string::npos && line.find(':', at) < line.find(' ', at + 1))
                line.insert(at + 1, "7");
        }
        text += line + "\n";
    }
    writeBytes(file, text);
}

// A cut during the stop's copy leaves the take whole in fragments with its copy beside it: the
// copy goes. Once the copy took the take's place the take is whole: nothing is touched, not even
// its time. Both leave the record.
TEST(TakeRecordTest, TheCopyOfATakeCutAsItWasFinishedGoesAndTheWholeTakeStaysAsItIs) {
    const fs::path folder = testing::makeTempFolder("tidy_copy");
    const std::string take = killedTake(folder / "source.mov", 2.0);
    TakeRecord record(testing::makeTempFolder("record"));
    // Also after a restart that numbered the disk anew.
    for (const bool renumbered : {false, true})
        for (const CutAt cut : {CutAt::copyMade, CutAt::copyInPlace}) {
            SCOPED_TRACE(renumbered ? "the disk numbered anew" : "the same numbers");
            const fs::path path = folder / (cut == CutAt::copyMade ? "copying.mov" : "renamed.mov");
            const fs::path copy = folder / FragmentedMovieFile::hiddenCopyName(path.filename().string());
            killedWriter(record, path, take, cut);
            const struct stat before = statOf(path);
            if (renumbered)
                renumberDisks(record);

            const TidiedTakes tidied = record.tidy();
            EXPECT_EQ(tidied.removedCopies, cut == CutAt::copyMade ? Paths{copy.string()} : Paths{});
            EXPECT_TRUE(tidied.removedEmpty.empty() && tidied.leftAlone.empty());
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(bytesOf(path), take);
            EXPECT_EQ(statOf(path).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_TRUE(record.takes()->empty());
        }
}

// A file the user put at a cut take's place since, and one put beside it under its copy's name,
// are another's: they keep their bytes, their blocks and their time.
TEST(TakeRecordTest, AFileAtTheCutTakesPlaceSinceIsLeftAlone) {
    const fs::path folder = testing::makeTempFolder("tidy_replaced");
    TakeRecord record(testing::makeTempFolder("record"));
    const fs::path path = folder / "take.mov";
    killedWriter(record, path, "", CutAt::fileMade);
    ASSERT_TRUE(fs::remove(path));
    writeBytes(path, "");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20);
    ::close(fd);
    writeBytes(folder / ".take.mov.indexing", "the user's");
    const struct stat before = statOf(path);

    const TidiedTakes tidied = record.tidy();
    EXPECT_EQ(tidied.leftAlone, Paths{path.string()});
    EXPECT_TRUE(tidied.removedEmpty.empty() && tidied.removedCopies.empty() && tidied.gaveBackSpace.empty());
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(bytesOf(folder / ".take.mov.indexing"), "the user's");
    EXPECT_TRUE(record.takes()->empty());
}

// The inode generation of the file at `path`, where its file system keeps one.
std::optional<uint32_t> generationOf(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int generation = 0;
    const bool known = fd >= 0 && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
    if (fd >= 0)
        ::close(fd);
    return known ? std::optional(static_cast<uint32_t>(generation)) : std::nullopt;
}

// On a disk that keeps no birth time (as the record says here), a cut take is told by its inode's
// generation: the take is tidied, while a file made at its place since and given its inode is left
// alone, and so is the take where its disk keeps no generation either.
TEST(TakeRecordTest, WithoutABirthTimeACutTakeIsToldByItsInodesGeneration) {
    enum class AtThePlace { theTake, aFileMadeSince, theTakeWithoutGeneration };
    const fs::path folder = testing::makeTempFolder("tidy_generation");
    TakeRecord record(testing::makeTempFolder("record"));
    for (const AtThePlace at :
         {AtThePlace::theTake, AtThePlace::aFileMadeSince, AtThePlace::theTakeWithoutGeneration}) {
        SCOPED_TRACE(static_cast<int>(at));
        const fs::path path = folder / "take.mov";
        killedWriter(record, path, "", CutAt::fileMade);  // nothing playable: the tidying removes it
        const std::optional<uint32_t> generation = generationOf(path);
        if (!generation)
            GTEST_SKIP() << "this file system keeps no inode generation";
        if (at == AtThePlace::aFileMadeSince) {
            ASSERT_TRUE(fs::remove(path));
            writeBytes(path, "the user's");
        }
        // The take's file as a disk without birth times records it, with the inode there now.
        const fs::path file = record.folder() / "takes";
        std::istringstream in(bytesOf(file));
        std::string heading, id, identity, copy, encodedPath;
        std::getline(in, heading);
        in >> id >> identity >> copy >> encodedPath;
        std::string recorded =
            identity.substr(0, identity.find(':')) + ":" + std::to_string(statOf(path).st_ino) + ":0:0";
        if (at != AtThePlace::theTakeWithoutGeneration)
            recorded += ":" + std::to_string(*generation);
        writeBytes(file, heading + "\n" + id + " " + recorded + " " + copy + " " + encodedPath + "\n");

        const TidiedTakes tidied = record.tidy();
        EXPECT_EQ(tidied.removedEmpty, at == AtThePlace::theTake ? Paths{path.string()} : Paths{});
        EXPECT_EQ(tidied.leftAlone, at == AtThePlace::aFileMadeSince ? Paths{path.string()} : Paths{});
        EXPECT_EQ(tidied.notTold, at == AtThePlace::theTakeWithoutGeneration ? Paths{path.string()} : Paths{});
        if (at == AtThePlace::aFileMadeSince) {
            EXPECT_EQ(bytesOf(path), "the user's");
        }
        EXPECT_TRUE(record.takes()->empty());
        fs::remove(path);
    }
}

// The locks of takes the record no longer holds go at the next start; a lock a writer holds, the
// lock of a take still being written and files not named as this program names a take's lock stay.
TEST(TakeRecordTest, OnlyTheLocksOfTakesNoLongerInTheRecordGo) {
    TakeRecord record(testing::makeTempFolder("record"));
    auto writing = record.add((testing::makeTempFolder("takes") / "writing.mov").string());
    ASSERT_TRUE(writing) << writing.error().message;
    const std::string held = Uuid::random().string();
    std::string lower = Uuid::random().string();
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        std::string name;
        bool goes;
    } cases[] = {
        {Uuid::random().string() + ".lock", true},
        {Uuid::random().string() + ".lock", true},
        {held + ".lock", false},
        {record.takes()->front().id + ".lock", false},
        {"notes.lock", false},
        {lower + ".lock", false},
        {Uuid::random().string() + ".lock.old", false},
    };
    for (const auto& c : cases)
        if (!fs::exists(record.folder() / c.name))
            writeBytes(record.folder() / c.name, "");
    const int holder = ::open((record.folder() / (held + ".lock")).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const TidiedTakes tidied = record.tidy();
    EXPECT_EQ(tidied.removedLocks, 2u);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(record.folder() / c.name), !c.goes) << c.name;
    EXPECT_TRUE(fs::exists(record.folder() / "takes.lock"));
    EXPECT_EQ(record.takes()->size(), 1u);
    ::close(holder);
}

// The record takes no more takes than the next start reads, however long their paths: room is kept
// for each take's file and copy to be known later.
TEST(TakeRecordTest, ARecordOfLongPathsIsFullBeforeTheNextStartCouldNotReadIt) {
    TakeRecord record(testing::makeTempFolder("record"));
    std::vector<std::unique_ptr<TakeRecord::Entry>> entries;
    std::string refused;
    for (int i = 0; i < 300 && refused.empty(); ++i) {
        const std::string path = "/" + std::to_string(i) + "/" + std::string(4000, 'p');
        auto entry = record.add(path);
        if (!entry) {
            refused = entry.error().message;
            break;
        }
        entries.push_back(std::move(entry.value()));
    }
    EXPECT_NE(refused.find("is full"), std::string::npos) << refused;
    EXPECT_GT(entries.size(), 40u);
    const auto takes = record.takes();
    ASSERT_TRUE(takes) << takes.error().message;
    EXPECT_EQ(takes->size(), entries.size());
    entries.clear();
    EXPECT_TRUE(record.takes()->empty());
}

}  // namespace
}  // namespace glimra::media
