// The tidying of a folder of takes at the next start, through takes that a helper program records
// and that are killed with SIGKILL: what a cut left behind goes (a hidden copy beside its whole take,
// a take with nothing playable in it, the space a cut take held past its data), and nothing else
// does, nor anything a running writer still has.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/media/asset_probe.h"
#include "platform/media/fragmented_movie_file.h"
#include "tests/platform/media/take_writer_process.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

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

TEST(FragmentedMovieFileTest, ATakeKilledWhileRecordingGivesBackTheSpaceItHeldAndStillPlays) {
    const fs::path folder = testing::makeTempFolder("tidy_cut");
    const fs::path take = folder / "take.mov";
    const std::string written = killedTake(take, 3.0);
    ASSERT_FALSE(written.empty());
    if (!holdsSpacePastEnd(take))
        GTEST_SKIP() << "this file system holds no space ahead of a file";

    const TidiedMovieFolder tidied = FragmentedMovieFile::tidyFolder(folder.string());
    EXPECT_EQ(tidied.gaveBackSpace, Names{"take.mov"});
    EXPECT_TRUE(tidied.removedEmpty.empty());
    EXPECT_TRUE(tidied.removedCopies.empty());
    EXPECT_FALSE(holdsSpacePastEnd(take));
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

    EXPECT_TRUE(FragmentedMovieFile::tidyFolder(folder.string()).empty()) << "a second start found more to do";
}

TEST(FragmentedMovieFileTest, ATakeCutBeforeAnythingInItCouldPlayIsRemoved) {
    const fs::path folder = testing::makeTempFolder("tidy_empty");
    // Killed at its first picture: the file was made, with the space held for it, and holds at
    // most its first bytes.
    (void)killedTake(folder / "first_picture.mov", 1.0 / 30);
    // The start of a take whose first fragment never came out whole.
    const std::string whole = killedTake(folder / "whole.mov", 2.0);
    const size_t firstFragment = whole.find("moof");
    const size_t firstData = whole.find("mdat");
    ASSERT_NE(firstFragment, std::string::npos);
    ASSERT_NE(firstData, std::string::npos);
    writeBytes(folder / "header_only.mov", whole.substr(0, firstFragment - 4));
    writeBytes(folder / "first_fragment_cut.mp4", whole.substr(0, firstData + 64));
    writeBytes(folder / "empty.MOV", "");
    ASSERT_TRUE(fs::remove(folder / "whole.mov"));

    const TidiedMovieFolder tidied = FragmentedMovieFile::tidyFolder(folder.string());
    EXPECT_EQ(tidied.removedEmpty,
              (Names{"empty.MOV", "first_fragment_cut.mp4", "first_picture.mov", "header_only.mov"}));
    EXPECT_TRUE(tidied.gaveBackSpace.empty());
    EXPECT_TRUE(fs::is_empty(folder));
}

// A folder as a cut during the last step of a take leaves it (the take whole, in fragments, and
// its hidden copy beside it), with files and folders that only look like such leftovers.
TEST(FragmentedMovieFileTest, TheHiddenCopyBesideAWholeTakeGoesAndNothingElse) {
    const fs::path folder = testing::makeTempFolder("tidy_copy");
    const std::string take = killedTake(folder / "take.mov", 2.0);
    const bool heldSpace = holdsSpacePastEnd(folder / "take.mov");
    writeBytes(folder / ".take.mov.indexing", take);
    ASSERT_EQ(testing::writeTestClip(folder / "talk.mov"), "");
    const std::string talk = bytesOf(folder / "talk.mov");
    writeBytes(folder / "notes.mov", "not a movie");
    writeBytes(folder / ".gone.mov.indexing", take);           // its take is not there
    writeBytes(folder / "take.mov.indexing", take);            // not hidden
    writeBytes(folder / ".take.mov.indexing.part", take);      // another name
    writeBytes(folder / ".take.mov.indexing.indexing", take);  // the copy of a file that is no take
    fs::create_directory(folder / ".talk.mov.indexing");       // a folder
    writeBytes(folder / ".talk.mov.indexing" / "inside.mov", "");
    fs::create_symlink(folder / "notes.mov", folder / ".notes.mov.indexing");  // a link

    const TidiedMovieFolder tidied = FragmentedMovieFile::tidyFolder(folder.string());
    EXPECT_EQ(tidied.removedCopies, Names{".take.mov.indexing"});
    EXPECT_TRUE(tidied.removedEmpty.empty());
    EXPECT_EQ(tidied.gaveBackSpace, heldSpace ? Names{"take.mov"} : Names{});

    EXPECT_FALSE(fs::exists(folder / ".take.mov.indexing"));
    const std::string kept = bytesOf(folder / "take.mov");
    EXPECT_EQ(kept, take.substr(0, kept.size())) << "the take changed";
    EXPECT_GT(testing::decodableVideoFrames(folder / "take.mov"), 0);
    EXPECT_EQ(bytesOf(folder / "talk.mov"), talk);
    EXPECT_EQ(bytesOf(folder / "notes.mov"), "not a movie");
    for (const char* name :
         {".gone.mov.indexing", "take.mov.indexing", ".take.mov.indexing.part", ".take.mov.indexing.indexing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bytesOf(folder / name), take);
    }
    EXPECT_TRUE(fs::exists(folder / ".talk.mov.indexing" / "inside.mov"));
    EXPECT_TRUE(fs::is_symlink(folder / ".notes.mov.indexing"));
}

TEST(FragmentedMovieFileTest, ATakeThatIsStillBeingWrittenIsLeftAlone) {
    const fs::path folder = testing::makeTempFolder("tidy_live");
    const fs::path path = folder / "live.mov";
    testing::TakeWriterProcess writer(path.string(), 60);
    ASSERT_TRUE(writer.started());
    ASSERT_GE(writer.waitUntilAppended(2.0), 2.0);
    writeBytes(folder / ".live.mov.indexing", bytesOf(path));
    const bool heldSpace = holdsSpacePastEnd(path);

    EXPECT_TRUE(FragmentedMovieFile::tidyFolder(folder.string()).empty()) << "a running take was tidied";
    EXPECT_TRUE(fs::exists(folder / ".live.mov.indexing"));
    EXPECT_EQ(holdsSpacePastEnd(path), heldSpace);

    // Once its writer is gone, the next start tidies it.
    ASSERT_TRUE(writer.kill());
    const TidiedMovieFolder tidied = FragmentedMovieFile::tidyFolder(folder.string());
    EXPECT_EQ(tidied.removedCopies, Names{".live.mov.indexing"});
    EXPECT_EQ(tidied.gaveBackSpace, heldSpace ? Names{"live.mov"} : Names{});
}

}  // namespace
}  // namespace glimra::media
