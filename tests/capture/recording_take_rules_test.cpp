/*
 * Checks the rules for a recorded take's file names, track alignment, backup replacement, user
 * messages and file handling. Most tests feed a table of cases to a function that computes its
 * answer from its arguments alone, so a new rule usually means a new row. The last two tests work
 * on real files, each in a temporary folder of its own. The tests don't depend on each other's
 * results or order.
 */
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "Glimra/capture/capture_recording_tracks.h"
#include "Glimra/capture/file_removal.h"
#include "Glimra/capture/recording_take_rules.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixed instant rather than the current time, so the offsets added to it give the same
// differences on every run.
const Instant kT0 = Instant(std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000)));

TEST(TakeNamesTest, FilesOfATakeFollowTheFormatAndTheSecondaryKind) {
    const fs::path folder = "/m/Glimra/Unsorted";
    EXPECT_EQ(takeName("Talk", 3), "Talk_take3");
    EXPECT_EQ(takeFile(folder, "Talk_take3", "", model::ExportFormat::mp4), folder / "Talk_take3.mp4");
    EXPECT_EQ(takeFile(folder, "Talk_take3", "_screen", model::ExportFormat::mp4), folder / "Talk_take3_screen.mp4");
    EXPECT_EQ(takeFile(folder, "Talk_take3", "", model::ExportFormat::prores), folder / "Talk_take3.mov");
    EXPECT_EQ(takeFile(folder, "Talk_take3", "", model::ExportFormat::mov), folder / "Talk_take3.mov");
    // The second flag counts only when the first is true: (false, true) still gives "_secondary".
    EXPECT_EQ(secondaryTrackSuffix(false, false), "_secondary");
    EXPECT_EQ(secondaryTrackSuffix(false, true), "_secondary");
    EXPECT_EQ(secondaryTrackSuffix(true, false), "_screen");
    EXPECT_EQ(secondaryTrackSuffix(true, true), "_device_screen");
    // "." and ".." steps are resolved before comparing, but letter case still counts, so c.mov and
    // C.mov are two files.
    EXPECT_TRUE(sameFile("/m/a/../b/c.mov", "/m/b/./c.mov"));
    EXPECT_FALSE(sameFile("/m/b/c.mov", "/m/b/C.mov"));
}

TEST(TrimStartsTest, TracksThatStartedEarlierSkipMoreThan120Milliseconds) {
    struct Case {
        const char* name;
        TrackStart primary, secondary, screen;
        TrimStarts expected;
    };
    // A trim is the latest start minus the track's own start, in seconds, and 0 unless the gap
    // exceeds 0.12 s. In the last row the screen's +1 s is the latest start that counts, so the
    // primary skips 1 s; the secondary's own start at +2 s lies after it and gives 0, not -1.
    const Case cases[] = {
        {"0.12 s apart", {true, kT0}, {}, {true, kT0 + 120ms}, {0, 0, 0}},
        {"0.121 s apart", {true, kT0}, {}, {true, kT0 + 121ms}, {0.121, 0, 0}},
        {"no start clock anywhere", {true, std::nullopt}, {true, std::nullopt}, {}, {0, 0, 0}},
        {"a missing clock gets 0, the rest align", {true, std::nullopt}, {true, kT0}, {true, kT0 + 500ms}, {0, 0.5, 0}},
        // Only tracks with a file decide the latest start; every track with a start is trimmed.
        {"a start without a file", {true, kT0}, {false, kT0 + 2s}, {true, kT0 + 1s}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimStarts trims = computeTrimStarts(c.primary, c.secondary, c.screen);
        EXPECT_NEAR(trims.primary, c.expected.primary, 1e-9);
        EXPECT_NEAR(trims.secondary, c.expected.secondary, 1e-9);
        EXPECT_NEAR(trims.screen, c.expected.screen, 1e-9);
    }
}

TEST(TrimStartsTest, PointerEventsMoveToTheLatestTrackStart) {
    using Type = model::CursorEvent::EventType;
    // With the latest track 0.8 s after the event clock, the click at 0.5 would land at -0.3 and
    // is dropped, while 1.0 becomes 0.2 and 2.0 becomes 1.2.
    const std::vector<model::CursorEvent> events = {
        {0.5, {0.1, 0.1}, Type::click}, {1.0, {0.2, 0.2}, Type::keypress}, {2.0, {0.3, 0.3}, Type::scroll}};
    const auto shifted = eventsFromTimelineStart(events, kT0, kT0 + 800ms);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_NEAR(shifted[0].timestamp, 0.2, 1e-9);
    EXPECT_EQ(shifted[0].type, Type::keypress);
    EXPECT_NEAR(shifted[1].timestamp, 1.2, 1e-9);
    // Without a track start, or with one before the event clock's start, the events come back
    // unchanged; they are never pushed later.
    EXPECT_EQ(eventsFromTimelineStart(events, kT0, std::nullopt), events);
    EXPECT_EQ(eventsFromTimelineStart(events, kT0, kT0 - 1s), events);
}

TEST(RecordingDurationTextTest, WholeMinutesAndSeconds) {
    // Seconds are cut, not rounded (59.9 stays 00:59), and minutes run past 59 without an hours
    // field: 3725.4 s is 62:05. Negative and NaN durations read as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {62 * 60 + 5.4, "62:05"}, {-3, "00:00"}, {NAN, "00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(recordingDurationText(seconds), text) << seconds;
}

TEST(BackupRulesTest, CopyNamesAndTheDurationRule) {
    // The copy goes beside the take under the take's stem but keeps the backup's extension, case
    // included. A backup without an extension gets .mov, even when the take is an .mp4.
    EXPECT_EQ(backupCopyPath("/b/Backups/B71C.mov", "/m/Talk_take2.mov"), fs::path("/m/Talk_take2_iphone_backup.mov"));
    EXPECT_EQ(backupCopyPath("/b/Backups/B71C.MP4", "/m/Talk_take2.mov"), fs::path("/m/Talk_take2_iphone_backup.MP4"));
    EXPECT_EQ(backupCopyPath("/b/Backups/B71C", "/m/Talk_take2.mp4"), fs::path("/m/Talk_take2_iphone_backup.mov"));

    struct Case {
        std::optional<double> backup, stream;
        BackupVerdict verdict;
    };
    // A backup may be up to 0.75 s shorter than the stream: 10.00 against 10.75 still replaces it,
    // 9.99 does not. A difference of 0.30 s asks for the delta line and 0.20 s does not. When
    // either duration is unknown, the backup wins.
    const Case cases[] = {
        {10.00, 10.75, BackupVerdict::replaceWithDeltaLine},
        {9.99, 10.75, BackupVerdict::keepStream},
        {10.20, 10.00, BackupVerdict::replace},
        {10.30, 10.00, BackupVerdict::replaceWithDeltaLine},
        {std::nullopt, 10.00, BackupVerdict::replace},
        {4.00, std::nullopt, BackupVerdict::replace},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeBackup(c.backup, c.stream), c.verdict)
            << c.backup.value_or(-1) << " vs " << c.stream.value_or(-1);
    EXPECT_EQ(backupDurationsText(9.99, 10.75), "backup=9.990s proxy=10.750s");
}

TEST(TrackFailureMessageTest, PhoneScreensNameTheKindOfFailure) {
    // Every coded error carries the same text, so differences between the messages come from the
    // code and the phone flag.
    const auto error = [](std::errc code) { return Error{"It broke.", std::make_error_code(code)}; };
    struct Case {
        Error error;
        bool phone;
        const char* message;
    };
    // For a phone, three codes have their own message, an error without a code gets the general
    // one, and other codes pass on the error's text. For other tracks the code is ignored, even
    // for a full disk.
    const Case cases[] = {
        {error(std::errc::no_space_on_device), true, "Disk full - cannot save iPhone recording."},
        {error(std::errc::file_too_large), true, "iPhone recording stopped - maximum file size reached."},
        {error(std::errc::no_message_available), true,
         "iPhone recording captured no data. The device may have disconnected during recording."},
        {Error{"It broke.", {}}, true,
         "iPhone recording failed. The device may have been disconnected or locked during recording."},
        {error(std::errc::permission_denied), true, "iPhone recording failed: It broke."},
        {error(std::errc::no_space_on_device), false, "Secondary recording failed: It broke."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackFailureMessage("Secondary", c.phone, c.error), c.message);
}

TEST(TrackFailureMessageTest, AFileLeftInFragmentsIsToldWhenTheDiskHadNoRoom) {
    struct Case {
        std::error_code reason;
        bool told;
    };
    // An exhausted quota (EDQUOT) counts as a full disk; for other reasons, or none, no message is
    // returned.
    const Case cases[] = {
        {std::make_error_code(std::errc::no_space_on_device), true},
        {std::error_code(EDQUOT, std::generic_category()), true},
        {std::make_error_code(std::errc::io_error), false},
        {std::error_code(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.message());
        const std::optional<std::string> message = fragmentsKeptMessage("R_take2_screen.mov", c.reason);
        // Must stop the test on a mismatch, since the message is dereferenced below.
        ASSERT_EQ(message.has_value(), c.told);
        if (c.told) {
            // rfind with position 0 matches only at the start, so this pins the opening of the
            // message and leaves its ending free.
            EXPECT_EQ(message->rfind("Disk full - there was no space left to finish R_take2_screen.mov, so it was kept "
                                     "as it was recorded.",
                                     0),
                      0u)
                << *message;
        }
    }
    EXPECT_EQ(keptTakeMessage("Primary recording stopped: Disk full - there is no space left to write R_take1.mov.",
                              "R_take1"),
              "Primary recording stopped: Disk full - there is no space left to write R_take1.mov. The take up to "
              "that moment was kept as R_take1.");
}

TEST(TakeFileWorkTest, CopyReplacesTheDestinationWholeOrNotAtAll) {
    const fs::path folder = glimra::testing::makeTempFolder("copy");
    glimra::testing::writeTextFile(folder / "backup.mov", "new contents");
    glimra::testing::writeTextFile(folder / "take_iphone_backup.mov", "old");
    ASSERT_TRUE(copyFileReplacing(folder / "backup.mov", folder / "take_iphone_backup.mov"));
    // "new contents" is 12 bytes and "old" is 3, so the size alone tells which contents the
    // destination holds.
    EXPECT_EQ(fs::file_size(folder / "take_iphone_backup.mov"), 12u);

    fs::create_directory(folder / "in_the_way.mov");
    EXPECT_FALSE(copyFileReplacing(folder / "backup.mov", folder / "in_the_way.mov"));
    // A missing source must fail before the destination is touched: the earlier copy is still
    // there at 12 bytes.
    EXPECT_FALSE(copyFileReplacing(folder / "missing.mov", folder / "take_iphone_backup.mov"));
    EXPECT_EQ(fs::file_size(folder / "take_iphone_backup.mov"), 12u);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // The three are backup.mov, take_iphone_backup.mov and the folder in_the_way.mov.
    EXPECT_EQ(entries, 3);
}

TEST(TakeFileWorkTest, TakeFilesGoOnceAndFoldersStay) {
    const fs::path folder = glimra::testing::makeTempFolder("remove");
    glimra::testing::writeTextFile(folder / "a.mov", "a");
    fs::create_directory(folder / "sub.mov");
    glimra::testing::writeTextFile(folder / "sub.mov" / "inside", "x");
    // Four paths but one removal: a.mov is listed under two spellings and counted once, the folder
    // is left alone despite its .mov name, and the file that never existed adds nothing.
    const int removed =
        removeTakeFiles({folder / "a.mov", folder / "." / "a.mov", folder / "sub.mov", folder / "never_written.mov"});
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(fs::exists(folder / "a.mov"));
    EXPECT_TRUE(fs::exists(folder / "sub.mov" / "inside"));
}

}  // namespace
}  // namespace glimra::capture
