/*
 * Plays a phone that sends backup files to a receiver and checks what is saved, reported and
 * logged. A transfer is a start message with name and size, chunks of bytes, and a complete
 * message; the bytes gather in a temporary folder and reach the backups folder only when
 * everything matches. The fixture records callbacks in vectors, while pump runs the receiver until
 * a condition holds. Tests in which no file arrives use settle instead, so that "nothing happened"
 * is checked after the messages were handled. The last tests call the file helpers directly,
 * without a connection.
 */
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/backup_file.h"
#include "tests/remote_camera/log_capture.h"
#include "tests/remote_camera/receiver_harness.h"

namespace glimra::remote_camera {
namespace {

using testing::backupPattern;
using testing::LogCapture;
using testing::PeerBackup;
using testing::ReceiverHarness;
using testing::TestPhonePeer;

// A file that cannot be opened gives an empty vector, so a comparison with expected contents fails
// and nothing is thrown.
std::vector<std::byte> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Every file below the folder, relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders are left out, so an empty folder does not show in the result.
        if (!entry.is_directory())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    // Directory iteration has no fixed order; sorting makes the lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// The failure and warning lines, in order.
std::vector<std::string> problems(const LogCapture& log) {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        // rfind with position 0 tests for a prefix without searching the rest of the line.
        if (line.rfind("❌", 0) == 0 || line.rfind("⚠️", 0) == 0)
            found.push_back(line);
    }
    return found;
}

// Connects one phone to a fresh receiver and records what the receiver announces. The callbacks
// are attached before the phone connects, so no event of a transfer is missed.
class BackupTest : public ReceiverHarness {
protected:
    void SetUp() override {
        ReceiverHarness::SetUp();
        makeReceiver();
        receiver_->setOnFileReceived(
            [this](const std::filesystem::path& file, const std::optional<std::string>& session) {
                received_.push_back({file, session});
            });
        progressSubscription_ =
            receiver_->fileTransferProgress().subscribe([this](double p) { progress_.push_back(p); });
        // The first entry is a false that comes without any transfer, which is why the expected
        // lists begin with one.
        receivingSubscription_ = receiver_->isReceivingFile().subscribe([this](bool r) { receiving_.push_back(r); });
        connectAndAdopt(peer_);
    }

    // Sends a message that is always handled last, and waits until it has been.
    void settle() {
        // The zoom goes to 3 and back to 1, so the next call again waits for a real change. Left
        // at 3, a second settle would return before its messages were handled.
        ASSERT_FALSE(peer_.sendControlState({3, 1, 9, true}));
        ASSERT_TRUE(pump([&] { return receiver_->remoteZoomFactor().value() == 3; }));
        ASSERT_FALSE(peer_.sendControlState({1, 0.5, 10, false}));
        ASSERT_TRUE(pump([&] { return receiver_->remoteZoomFactor().value() == 1; }));
    }

    std::filesystem::path backups() const { return options_.backupsFolder; }

    struct Received {
        std::filesystem::path file;
        std::optional<std::string> session;
    };

    TestPhonePeer peer_;
    std::vector<Received> received_;
    std::vector<double> progress_;
    std::vector<bool> receiving_;
    // Declared after the vectors their callbacks append to, so they are destroyed before them.
    dispatch::Subscription progressSubscription_;
    dispatch::Subscription receivingSubscription_;
};

TEST_F(BackupTest, ReceivesTheFileIntoBackupsWithProgressWhileVideoGoesOn) {
    LogCapture log;
    ASSERT_FALSE(peer_.sendVideo(5));
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{}));
    ASSERT_FALSE(peer_.sendVideo(5));
    // The file and the video may finish in either order, so the wait asks for both.
    ASSERT_TRUE(pump([&] { return received_.size() == 1 && frames().size() == 10; }));

    const std::filesystem::path saved = backups() / "take1.mov";
    EXPECT_EQ(received_[0].file, saved);
    EXPECT_EQ(received_[0].session, "session-1");
    EXPECT_EQ(readBytes(saved), backupPattern(2'500'000));
    // 0.4 and 0.8 stand for 1,000,000 and 2,000,000 of the 2,500,000 bytes. The last chunk brings
    // 0.99 and not 1.0, which follows as the final value.
    EXPECT_EQ(progress_, (std::vector<double>{0, 0.4, 0.8, 0.99, 1.0}));
    EXPECT_EQ(receiving_, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(frames(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Sizes are cut to whole megabytes: 2,500,000 bytes print as 2 MB.
    EXPECT_EQ(log.linesStartingWith("📥"),
              (std::vector<std::string>{"📥 Receiving backup file: take1.mov (2 MB), session=session-1",
                                        "📥 Saved backup file: " + saved.string() + " (2 MB)"}));
    EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
}

TEST_F(BackupTest, TheCompleteMessagesSessionWinsAndASecondFileReplacesTheFirst) {
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.filename = "take2.mov", .sessionID = "from-start", .fileSize = 10}));
    // A complete without a session identifier of its own takes the start's; one with its own uses it.
    ASSERT_FALSE(peer_.sendJson(
        {{"type", "file_transfer_start"}, {"filename", "take2.mov"}, {"fileSize", 4}, {"sessionID", "first"}}));
    // Frame type 5 carries the bytes of a backup chunk.
    ASSERT_FALSE(peer_.sendFrame(5, backupPattern(4)));
    ASSERT_FALSE(
        peer_.sendJson({{"type", "file_transfer_complete"}, {"filename", "DCIM/take2.mov/"}, {"sessionID", "second"}}));
    // The complete message names "DCIM/take2.mov/" and the start "take2.mov". They match because
    // both are reduced to their last component.
    ASSERT_TRUE(pump([&] { return received_.size() == 2; }));
    EXPECT_EQ(received_[0].session, "from-start");
    EXPECT_EQ(received_[1].session, "second");
    // Four bytes and not ten: the second file replaced the first as a whole, under the same name.
    EXPECT_EQ(readBytes(backups() / "take2.mov"), backupPattern(4));
    EXPECT_EQ(filesBelow(backups()), std::vector<std::string>{"take2.mov"});
}

// One broken transfer and the exact problem lines it must cause, in order.
struct FailureCase {
    const char* name;
    PeerBackup backup;
    std::vector<std::string> lines;
};

// The number of lines shows when a fault is noticed. Ten bytes too many end the transfer at once,
// so the complete message then finds nothing to match and adds a second line. Missing bytes are
// noticed only at the complete message, which gives one line.
std::vector<FailureCase> failureCases() {
    const std::string noMatch = "❌ File transfer complete without matching active transfer";
    const std::string mismatch = "❌ Backup transfer size mismatch: expected 2500000, received 2500010";
    return {
        {"MoreThanAnnounced", {.extraBytes = 10}, {mismatch, noMatch}},
        {"LessThanAnnounced",
         {.announcedSizeOverride = 3'000'000},
         {"❌ Backup transfer size mismatch: expected 3000000, received 2500000"}},
        {"CompleteForAnotherFile", {.completeName = "other.mov"}, {noMatch}},
        {"EmptyFile", {.fileSize = 0}, {"❌ Invalid backup transfer start: DCIM/take1.mov, size=0", noMatch}},
        {"SizeNotAnInteger",
         {.fileSize = 10, .announcedSizeOverride = 10.5, .sendComplete = false},
         {R"(❌ Could not decode backup transfer start: {"fileSize":10.5,"filename":"DCIM/take1.mov","sessionID":"session-1","type":"file_transfer_start"})",
          "⚠️ Ignoring backup chunk without active transfer (count=1, bytes=10)"}},
    };
}

class BackupFailureTest : public BackupTest, public ::testing::WithParamInterface<FailureCase> {};

// No file callback comes in these cases, so settle marks the point where everything sent has been
// handled. The backups folder must not even exist, which shows that it is not created for a failed
// transfer.
TEST_P(BackupFailureTest, SavesNothingAndLeavesNoTemporaryFile) {
    LogCapture log;
    ASSERT_FALSE(peer_.sendBackup(GetParam().backup));
    settle();
    EXPECT_EQ(problems(log), GetParam().lines);
    EXPECT_TRUE(received_.empty());
    EXPECT_FALSE(receiver_->isReceivingFile().value());
    EXPECT_FALSE(std::filesystem::exists(backups()));
    EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
}

// These names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BackupReception, BackupFailureTest, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupTest, NamesThatLeaveTheBackupsFolderAreRefusedBeforeAnyFileIsMade) {
    // One character more than the 255 that are still accepted as a name.
    const std::string tooLong(256, 'a');
    // The name with a zero byte needs its length given; otherwise the string would end after "a".
    const std::string hostile[] = {"",          ".",         "..",   "/", "DCIM/..", "DCIM/./", std::string("a\0b", 3),
                                   "bad\nname", "tab\tname", tooLong};
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        LogCapture log;
        ASSERT_FALSE(peer_.sendBackup(PeerBackup{.filename = name, .fileSize = 10, .sendComplete = false}));
        settle();
        // The ten bytes that follow a refused start may be reported too, so just the first line is
        // compared.
        const std::vector<std::string> lines = problems(log);
        ASSERT_FALSE(lines.empty());
        // Control characters in the name are shown escaped, never as a break in the line.
        EXPECT_EQ(lines[0], "❌ Invalid backup transfer start: " + logExcerpt(name) + ", size=10");
    }
    // A name that would read as another is saved without its direction controls.
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.filename = "DCIM/rtl-\u202Egpj.exe", .fileSize = 10}));
    ASSERT_TRUE(pump([&] { return received_.size() == 1; }));
    EXPECT_EQ(received_[0].file, backups() / "rtl-gpj.exe");
    // Cleared so that the next wait for one received file means the next one.
    received_.clear();
    std::filesystem::remove(backups() / "rtl-gpj.exe");
    // A path that climbs out keeps only its last component, inside the backups folder.
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.filename = "../../outside.mov", .fileSize = 10}));
    ASSERT_TRUE(pump([&] { return received_.size() == 1; }));
    EXPECT_EQ(received_[0].file, backups() / "outside.mov");
    // Looks below the whole test folder. Taken literally, the path would have ended at
    // Movies/outside.mov, and the file would be listed there.
    EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{"Movies/Glimra/Backups/outside.mov"});
}

TEST_F(BackupTest, ChunksWithoutATransferAreReportedThinnedOut) {
    LogCapture log;
    for (int i = 0; i < 50; ++i)
        ASSERT_FALSE(peer_.sendFrame(5, backupPattern(7)));
    settle();
    const auto line = [](int count) {
        return "⚠️ Ignoring backup chunk without active transfer (count=" + std::to_string(count) + ", bytes=7)";
    };
    // Of 50 stray chunks the first three are reported, then the 25th and the 50th.
    EXPECT_EQ(problems(log), (std::vector<std::string>{line(1), line(2), line(3), line(25), line(50)}));

    // A valid start begins the count again; a period after the last line, the same line is new again.
    dispatcher_.advance(kRepeatedLinePeriod);
    log.clear();
    // This three-byte transfer completes, so the chunk sent after it is a stray again and is
    // counted as 1.
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.fileSize = 3}));
    ASSERT_FALSE(peer_.sendFrame(5, backupPattern(7)));
    settle();
    EXPECT_EQ(problems(log), std::vector<std::string>{line(1)});
    EXPECT_EQ(received_.size(), 1u);
}

TEST_F(BackupTest, AReceiverThatGoesAwayMidTransferLeavesNoTemporaryFile) {
    // All ten thousand bytes arrive, but without a complete message the transfer stays open and
    // its temporary file stays in place.
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.fileSize = 10'000, .chunkSize = 1000, .sendComplete = false}));
    settle();
    EXPECT_TRUE(receiver_->isReceivingFile().value());
    EXPECT_EQ(filesBelow(options_.temporaryFolder).size(), 1u);
    receiver_->stopReceiving();
    // Work already queued runs while the receiver still exists; the folder is checked only after
    // the receiver is gone.
    dispatcher_.drain();
    receiver_.reset();
    EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
}

TEST_F(BackupTest, ASizeTheDiskCannotHoldIsRefusedBeforeAnyByteIsWritten) {
    // 9223372036854775807 bytes, cut to whole megabytes, is the 9223372036854 MB in the line
    // below.
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    LogCapture log;
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.fileSize = 10, .announcedSizeOverride = largest, .sendComplete = false}));
    settle();
    const auto lines = problems(log);
    ASSERT_EQ(lines.size(), 2u);
    // Compared up to "room for", because the free space that follows differs between machines.
    EXPECT_EQ(lines[0].rfind("❌ Refused backup file take1.mov: 9223372036854 MB announced, but the disk of " +
                                 backups().string() + " has room for ",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("(512 MB are kept free)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "⚠️ Ignoring backup chunk without active transfer (count=1, bytes=10)");
    // The initial false is the only entry: a refused start never counts as receiving.
    EXPECT_EQ(receiving_, (std::vector<bool>{false}));
    EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
    EXPECT_FALSE(std::filesystem::exists(backups()));

    // The free space counts less the margin: with all of it kept free, ten bytes do not fit either.
    receiver_->stopReceiving();
    // No disk has this much free space, and adding a file size to the margin still does not
    // overflow. It is set before makeReceiver so that the new receiver is built with it.
    options_.backupFreeSpaceMargin = std::numeric_limits<std::uintmax_t>::max() / 2;
    makeReceiver();
    TestPhonePeer small;
    connectAndAdopt(small);
    log.clear();
    ASSERT_FALSE(small.sendBackup(PeerBackup{.fileSize = 10, .sendComplete = false}));
    // settle speaks through peer_, which was connected to the earlier receiver, so the marker
    // message is sent from this phone instead.
    ASSERT_FALSE(small.sendControlState({3, 1, 9, true}));
    ASSERT_TRUE(pump([&] { return receiver_->remoteZoomFactor().value() == 3; }));
    ASSERT_EQ(problems(log).size(), 2u);
    // Ten bytes come to 0 whole megabytes.
    EXPECT_EQ(problems(log)[0].rfind("❌ Refused backup file take1.mov: 0 MB announced", 0), 0u) << problems(log)[0];
    EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
}

TEST_F(BackupTest, AConnectionThatEndsMidTransferLeavesNothingBehind) {
    struct Case {
        const char* name;
        // A pointer to the member that ends the connection, so both endings go through the same
        // steps and must leave the same result.
        void (TestPhonePeer::*end)();
    };
    for (const Case& c : {Case{"OrderlyClose", &TestPhonePeer::close}, Case{"Reset", &TestPhonePeer::reset}}) {
        SCOPED_TRACE(c.name);
        // The same line within a period would only be counted.
        dispatcher_.advance(kRepeatedLinePeriod);
        // Without this, the 0.3 left from the first round would satisfy the wait below before the
        // second phone had sent anything.
        progress_.clear();
        TestPhonePeer phone;
        connectAndAdopt(phone);
        // Three thousand of the ten thousand bytes announced arrive.
        ASSERT_FALSE(phone.sendBackup(
            PeerBackup{.fileSize = 3000, .chunkSize = 1000, .announcedSizeOverride = 10'000, .sendComplete = false}));
        // 3000 of 10,000 bytes. The exact comparison works because the division rounds to the same
        // double as the literal 0.3.
        ASSERT_TRUE(pump([&] { return !progress_.empty() && progress_.back() == 0.3; }));
        EXPECT_TRUE(receiver_->isReceivingFile().value());
        // Starts just before the connection ends, so what it holds comes from the ending and not
        // from the transfer.
        LogCapture log;
        (phone.*c.end)();
        // Waits for the flag and for the log line, so the order in which they come does not
        // matter.
        ASSERT_TRUE(pump([&] { return !receiver_->isReceivingFile().value() && !problems(log).empty(); }));
        EXPECT_EQ(problems(log),
                  std::vector<std::string>{"❌ Backup transfer of take1.mov abandoned: the connection closed after 3000 "
                                           "of 10000 bytes"});
        EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
        EXPECT_FALSE(std::filesystem::exists(backups()));
    }
}

TEST_F(BackupTest, AFolderInTheWayFailsTheSaveAndStays) {
    // A folder that is not empty sits at the very path the file should take, so it cannot simply
    // be replaced.
    std::filesystem::create_directories(backups() / "take1.mov" / "inside");
    LogCapture log;
    ASSERT_FALSE(peer_.sendBackup(PeerBackup{.fileSize = 10}));
    settle();
    ASSERT_EQ(problems(log).size(), 1u);
    // Only the beginning is compared; the reason after it is shown if the check fails.
    EXPECT_EQ(problems(log)[0].rfind("❌ Failed to save backup file: ", 0), 0u) << problems(log)[0];
    EXPECT_TRUE(std::filesystem::is_directory(backups() / "take1.mov" / "inside"));
    EXPECT_TRUE(received_.empty());
    EXPECT_TRUE(filesBelow(options_.temporaryFolder).empty());
}

TEST(BackupFile, CopiesAcrossFileSystemsByWayOfATemporaryNameInTheFolder) {
    const std::filesystem::path folder = testing::makeTempFolder("copy");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // when the function returns.
    const auto write = [](const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; };
    write(folder / "received.part", "new contents");
    std::filesystem::create_directories(folder / "Backups");
    write(folder / "Backups" / "take.mov", "old");
    // Both paths are on one file system, where the copy would not be needed; forceCopy makes the
    // test go that way all the same.
    ASSERT_TRUE(saveBackupFile(folder / "received.part", folder / "Backups" / "take.mov", /*forceCopy=*/true));
    // Neither the source nor a temporary name is left beside the replaced file.
    EXPECT_EQ(filesBelow(folder), std::vector<std::string>{"Backups/take.mov"});
    std::ifstream in(folder / "Backups" / "take.mov");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new contents");

    // A folder at the destination: nothing moves, the received file stays for its owner to remove.
    write(folder / "again.part", "x");
    std::filesystem::create_directories(folder / "Backups" / "dir.mov");
    EXPECT_FALSE(saveBackupFile(folder / "again.part", folder / "Backups" / "dir.mov", true));
    EXPECT_TRUE(std::filesystem::exists(folder / "again.part"));
}

TEST(BackupFile, KeepsOnlyTheLastNonEmptyComponentOfAPlainName) {
    struct Case {
        std::string sent;
        std::optional<std::string> name;
    };
    const Case cases[] = {{"take1.mov", "take1.mov"},
                          {"DCIM/take2.mov/", "take2.mov"},
                          {"/a/b//c.mov//", "c.mov"},
                          {"..", std::nullopt},
                          {"x/.", std::nullopt},
                          {"", std::nullopt},
                          {std::string(255, 'n'), std::string(255, 'n')},
                          {"caf\xC3\xA9.mov", "caf\xC3\xA9.mov"},
                          {"del\x7F", std::nullopt},
                          // Direction controls and line separators go, so the name reads as it is.
                          {"rtl-\u202Egpj.exe", "rtl-gpj.exe"},
                          {"\u200Ea\u200F\u202A\u202B\u202C\u202D.\u2066m\u2067o\u2068v\u2069\u2028\u2029", "a.mov"},
                          {"take.mov/\u202E", "take.mov"},
                          {".\u202E.", std::nullopt},
                          {"\u2066\u2069", std::nullopt},
                          // Their neighbours in the same blocks stay.
                          {"a\u200Db\u2027c\u202Fd\u2065e\u206A", "a\u200Db\u2027c\u202Fd\u2065e\u206A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(backupFileName(c.sent), c.name);
    }
}

}  // namespace
}  // namespace glimra::remote_camera
