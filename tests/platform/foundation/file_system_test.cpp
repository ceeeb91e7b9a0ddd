/*
 * Runs the file functions on real files and checks both the returned result and what is left on
 * disk. Each test works in a temporary folder, and starting files, where a test needs them, are
 * written with a plain stream, so the setup does not lean on the writing code under test. Failures
 * come back as values that carry an error code and a message. Several tests list the folder
 * afterwards, because a leftover temporary file shows up only there.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/file_system.h"
#include "tests/support/test_environment.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary object that closes at the end of the statement, so the text is in the
// file before the next line of a test runs. An existing file is cut to nothing first.
void writePlain(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Every file in the folder other than `keep`.
std::vector<fs::path> othersIn(const fs::path& folder, const fs::path& keep) {
    std::vector<fs::path> result;
    for (const auto& item : fs::directory_iterator(folder)) {
        // Whole paths are compared, so `keep` has to be spelled with the same folder in front as
        // the one listed. An empty `keep` equals no entry and gives the full listing, links and
        // subfolders included.
        if (item.path() != keep)
            result.push_back(item.path());
    }
    return result;
}

TEST(FileSystemTest, ReadingARegularFileRefusesSpecialFilesAndFilesOverTheLimit) {
    const fs::path folder = testing::makeTempFolder("regular");
    writePlain(folder / "small.json", "{}");
    // One byte over the limit of 1000 used below, so an off-by-one in the size check shows.
    writePlain(folder / "big.json", std::string(1001, 'x'));
    fs::create_symlink(folder / "small.json", folder / "link.json");
    // Reading this device never reaches an end, so a read that followed the link without checking
    // the kind of file would go on until some limit stopped it.
    fs::create_symlink("/dev/zero", folder / "zero.json");
    // Nobody opens this pipe for writing. An ordinary blocking open for reading would wait for a
    // writer, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.json");

    struct Case {
        const char* name;
        std::string contents;  // empty: refused with `why` in the message
        std::string why;
    };
    const Case cases[] = {
        {"small.json", "{}", ""},
        {"link.json", "{}", ""},
        {"big.json", "", "larger than the limit of 1000 bytes"},
        {"zero.json", "", "not a regular file"},
        {"pipe.json", "", "not a regular file"},
        {"folder.json", "", "not a regular file"},
        {"missing.json", "", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> read = readRegularFile(folder / c.name, 1000);
        // `why` decides which branch a case takes; `contents` is compared only for a file that
        // should be readable.
        if (c.why.empty()) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, c.contents);
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().message.find(c.why), std::string::npos) << read.error().message;
            EXPECT_NE(read.error().message.find(c.name), std::string::npos) << read.error().message;
        }
    }
    // The code is kept beside the message, so a caller can tell a file that is not there from one
    // that was refused.
    EXPECT_EQ(readRegularFile(folder / "missing.json", 1000).error().code, std::errc::no_such_file_or_directory);
    // The same 1001 bytes pass under a larger limit, which shows that the refusal above came from
    // the limit and not from the file.
    EXPECT_EQ(readRegularFile(folder / "big.json", 200'000'000).value().size(), 1001u);
}

TEST(FileSystemTest, AtomicWriteCreatesAndReplaces) {
    const fs::path folder = testing::makeTempFolder("atomic");
    const fs::path file = folder / "doc.json";
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    EXPECT_EQ(readFile(file).valueOr(""), "first");
    // The contents go from short to long and then short again, so bytes of an earlier version that
    // survived a replacement would show in the size or the text.
    ASSERT_TRUE(writeFileAtomically(file, std::string(200000, 'x')));
    EXPECT_EQ(readFile(file).valueOr("").size(), 200000u);
    ASSERT_TRUE(writeFileAtomically(file, ""));
    // The fallback differs from the expected text, so a failed read cannot pass for a match.
    EXPECT_EQ(readFile(file).valueOr("?"), "");
    EXPECT_TRUE(othersIn(folder, file).empty()) << "no temporary file stays behind";
}

TEST(FileSystemTest, AtomicWriteKeepsPermissionsOfTheFileItReplaces) {
    const fs::path file = testing::makeTempFolder("perm") / "secret";
    writePlain(file, "old");
    // Owner-only access is set explicitly, since the mode a stream gives a new file depends on the
    // umask. Replacing a file by renaming another over it brings the other file's mode along, so
    // the writer has to carry the old mode over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ASSERT_TRUE(writeFileAtomically(file, "new"));
    // `perms::all` covers the nine read, write and execute bits; the mask leaves set-id and sticky
    // bits out of the comparison.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A crash at any step leaves the real file with either its old or its new contents, never a part.
TEST(FileSystemTest, InterruptedWriteLeavesOldOrNewContents) {
    using Step = detail::AtomicWriteStep;
    // The rename is the point where the contents change over: stopping at any of the three steps
    // before it leaves the old text, even when the new one is already complete and synced.
    const std::pair<Step, const char*> cases[] = {
        {Step::createdTemporary, "old contents"},
        {Step::wrotePartially, "old contents"},
        {Step::wroteAndSynced, "old contents"},
        {Step::renamed, "new contents that are longer"},
    };
    for (const auto& [step, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(step));
        const fs::path folder = testing::makeTempFolder("crash");
        const fs::path file = folder / "doc.json";
        writePlain(file, "old contents");
        // Stops after the given step and returns the path of the temporary file, in place of a
        // real crash.
        Result<fs::path> temporary = detail::writeFileAtomicallyUntil(file, "new contents that are longer", step);
        ASSERT_TRUE(temporary) << temporary.error().message;
        EXPECT_EQ(readFile(file).valueOr(""), expected);
        // A rename is atomic only within one file system, so the temporary file has to be a
        // neighbour of the real one.
        EXPECT_EQ(temporary->parent_path(), folder);
        EXPECT_NE(temporary->filename(), file.filename());
        // The next save after the crash works and ignores whatever the crash left behind.
        ASSERT_TRUE(writeFileAtomically(file, "after restart"));
        EXPECT_EQ(readFile(file).valueOr(""), "after restart");
    }
}

// A settings file kept elsewhere and linked into place (a dotfiles checkout) stays linked: the new
// contents reach the file the link names, and a link to a file not yet there creates it.
TEST(FileSystemTest, AtomicWriteThroughASymlinkKeepsTheLink) {
    const fs::path folder = testing::makeTempFolder("symlink");
    fs::create_directory(folder / "real");
    writePlain(folder / "real" / "doc.json", "old");
    // A relative target counts from the folder that holds the link, not from the working
    // directory, so this one means `real/doc.json` below the temporary folder.
    fs::create_symlink(fs::path("real") / "doc.json", folder / "relative.json");
    fs::create_symlink(folder / "relative.json", folder / "chained.json");
    fs::create_symlink(folder / "real" / "later.json", folder / "dangling.json");

    // Two links lead to the file: `chained.json` to `relative.json` to `real/doc.json`. Renaming
    // onto the name as given would replace the first link with a plain file, so the chain has to
    // be resolved to its end first.
    ASSERT_TRUE(writeFileAtomically(folder / "chained.json", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "chained.json"));
    EXPECT_TRUE(fs::is_symlink(folder / "relative.json"));
    EXPECT_EQ(readFile(folder / "real" / "doc.json").valueOr(""), "new");

    ASSERT_TRUE(writeFileAtomically(folder / "dangling.json", "created"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.json"));
    EXPECT_EQ(readFile(folder / "real" / "later.json").valueOr(""), "created");
    // With `doc.json` left out, the one entry remaining is `later.json`, created through the
    // dangling link.
    EXPECT_EQ(othersIn(folder / "real", folder / "real" / "doc.json").size(), 1u) << "no temporary file stays behind";
}

// A new file is written whole under a name nothing holds; whatever holds the name already stays
// as it was, a link (also one to nowhere) included, and no temporary file is left either way.
TEST(FileSystemTest, NewFileWriteNeverReplacesWhatHoldsTheName) {
    const fs::path folder = testing::makeTempFolder("new-file");
    writePlain(folder / "taken.json", "old");
    fs::create_directory(folder / "folder.json");
    fs::create_symlink(folder / "taken.json", folder / "link.json");
    fs::create_symlink(folder / "nowhere.json", folder / "dangling.json");
    // The empty path excludes nothing, so this holds all four entries made above; the counts below
    // are measured against it.
    const std::vector<fs::path> before = othersIn(folder, {});

    for (const char* name : {"taken.json", "folder.json", "link.json", "dangling.json"}) {
        SCOPED_TRACE(name);
        const Status written = writeNewFileAtomically(folder / name, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, std::errc::file_exists);
        EXPECT_NE(written.error().message.find(name), std::string::npos) << written.error().message;
    }
    // `link.json` points at this file, so the old text also shows that the write did not go
    // through the link.
    EXPECT_EQ(readFile(folder / "taken.json").valueOr(""), "old");
    // `symlink_status` looks at the entry itself, so a link to a folder would not pass here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / "folder.json")));
    EXPECT_FALSE(fs::exists(folder / "nowhere.json")) << "a dangling link was followed";
    EXPECT_EQ(othersIn(folder, {}).size(), before.size()) << "a temporary file stayed behind";

    ASSERT_TRUE(writeNewFileAtomically(folder / "fresh.json", std::string(200000, 'x')));
    EXPECT_EQ(readFile(folder / "fresh.json").valueOr("").size(), 200000u);
    // The one extra entry is `fresh.json`, five in all.
    EXPECT_EQ(othersIn(folder, {}).size(), before.size() + 1) << "a temporary file stayed behind";
    EXPECT_FALSE(writeNewFileAtomically(folder / "absent" / "doc.json", "x"));
}

TEST(FileSystemTest, WriteFailuresAreReturnedNotThrown) {
    const fs::path folder = testing::makeTempFolder("fail");
    Status missingFolder = writeFileAtomically(folder / "absent" / "doc.json", "x");
    ASSERT_FALSE(missingFolder);
    EXPECT_NE(missingFolder.error().message.find("absent"), std::string::npos) << missingFolder.error().message;

    // A rename cannot put a plain file over a folder, so this write fails late, with a temporary
    // file possibly made already; the listing below checks that it was removed.
    fs::create_directory(folder / "dir");
    EXPECT_FALSE(writeFileAtomically(folder / "dir", "x")) << "a folder is not replaced by a file";
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    EXPECT_TRUE(othersIn(folder, folder / "dir").empty()) << "the temporary file is cleaned up on failure";

    EXPECT_FALSE(readFile(folder / "nothing"));
    EXPECT_EQ(readFile(folder / "nothing").error().code, std::errc::no_such_file_or_directory);
}

TEST(FileSystemTest, CreateDirectoriesMakesParentsAndNamesTheBlockingPath) {
    const fs::path folder = testing::makeTempFolder("mkdir");
    EXPECT_TRUE(createDirectories(folder / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));
    EXPECT_TRUE(createDirectories(folder / "a" / "b")) << "an existing folder is fine";

    writePlain(folder / "file", "x");
    // The first path is itself a plain file, the second has one as its parent. In both cases the
    // message has to hold the full path that was asked for.
    for (const fs::path& blocked : {folder / "file", folder / "file" / "below"}) {
        Status status = createDirectories(blocked);
        ASSERT_FALSE(status) << blocked;
        EXPECT_NE(status.error().message.find(blocked.string()), std::string::npos) << status.error().message;
    }
}

TEST(FileSystemTest, RemovingAFileInAFolderFollowsNoLink) {
    const fs::path root = testing::makeTempFolder("remove");
    const fs::path folder = root / "images";
    const fs::path outside = root / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(outside);
    writePlain(folder / "plain.png", "x");
    writePlain(outside / "target.png", "keep");
    fs::create_symlink(outside / "target.png", folder / "link.png");
    fs::create_directory_symlink(outside, root / "linked-folder");

    EXPECT_TRUE(removeRegularFileIn(folder, "plain.png"));
    EXPECT_FALSE(fs::exists(folder / "plain.png"));
    // Removal asks for the file to be absent, so a missing file, or a missing folder as in the
    // next check, counts as success.
    EXPECT_TRUE(removeRegularFileIn(folder, "plain.png")) << "already gone";
    EXPECT_TRUE(removeRegularFileIn(root / "missing", "x.png"));

    // A link, a folder and names that are not a single plain file name are refused. `sub/x` does
    // not exist, yet it is refused where a missing plain name succeeds, so the name is judged
    // before absence counts. In the last case the folder itself is the link.
    const std::pair<fs::path, std::string> refused[] = {
        {folder, "link.png"},
        {folder, "sub"},
        {folder, ".."},
        {folder, "."},
        {folder, ""},
        {folder, "sub/x"},
        {root / "linked-folder", "target.png"},
    };
    for (const auto& [where, name] : refused) {
        EXPECT_FALSE(removeRegularFileIn(where, name)) << where << " " << name;
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    // Two of the refused calls lead here, one through `link.png` and one through `linked-folder`.
    EXPECT_EQ(readFile(outside / "target.png").valueOr(""), "keep");
}

TEST(FileSystemTest, SetAsideKeepsEveryCopyAndSkipsAVanishedFile) {
    const fs::path folder = testing::makeTempFolder("aside");
    const fs::path file = folder / "list.json";
    std::vector<fs::path> asides;
    // The same name is set aside twice, so the second call has to find a name the first copy does
    // not hold; otherwise `first` would be lost.
    for (const char* text : {"first", "second"}) {
        writePlain(file, text);
        Result<fs::path> aside = setFileAside(file);
        ASSERT_TRUE(aside);
        EXPECT_EQ(aside->parent_path(), folder);
        // `rfind` with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(aside->filename().string().rfind("list.json.corrupt-", 0), 0u) << *aside;
        EXPECT_EQ(readFile(*aside).valueOr(""), text);
        asides.push_back(*aside);
    }
    EXPECT_NE(asides[0], asides[1]);
    EXPECT_FALSE(fs::exists(file));
    // The second round moved the file away. Nothing to move is a success with an empty path, so a
    // caller has to look at the path before using it.
    Result<fs::path> vanished = setFileAside(file);
    ASSERT_TRUE(vanished);
    EXPECT_TRUE(vanished->empty());
}

}  // namespace
}  // namespace glimra
