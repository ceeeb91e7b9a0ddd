/*
 * Checks what the editor learns about a media file before using it: its length, its displayed size
 * and the words that refuse it. The first tests call the plain rules directly. The next group runs
 * the probes over a scripted reader and a hand-driven dispatcher, so a test sees answers only
 * after it drains or advances that dispatcher, and it can count looks and pauses exactly. The last
 * group keeps the same dispatcher but reads real files, many of them written into a temporary
 * folder and then cut or altered. Captured log lines are part of the expected result throughout.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/intake_probes.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/scripted_media_probe.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/outsized_files.h"
#include "tests/support/test_environment.h"

namespace glimra::editor {
namespace {

using namespace std::chrono_literals;
using model::SourceClassification;
using model::TrackType;
using testing::CapturedLog;
using testing::mediaUrl;
using testing::ScriptedMediaProbe;

// The lower bound is exclusive and the upper one inclusive: 0.0001 s fails while 0.00011 s passes,
// and 43200 s (12 × 3600) passes while 43200.01 s fails. NaN and infinity are listed because a
// range check written the wrong way round would let NaN through.
TEST(MediaDurationRuleTest, AcceptsLengthsAboveATenthOfAMillisecondUpToTwelveHours) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        bool valid;
    } cases[] = {{0.0001, false}, {0.00011, true}, {1800, true}, {43200, true}, {43200.01, false},
                 {46800, false},  {0, false},      {-1, false},  {nan, false},  {infinity, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(isValidMediaDuration(c.seconds), c.valid);
    }
    // A media time is a count of units and the units per second, so 600 over 600 is one second.
    EXPECT_EQ(validDurationSeconds(MediaTime{600, 600}), 1.0);
    EXPECT_EQ(validDurationSeconds(MediaTime::invalid()), std::nullopt);
    // Six units past twelve hours is 6 / 600 = 0.01 s too long, the same edge as 43200.01 in the
    // table.
    EXPECT_EQ(validDurationSeconds(MediaTime{43200 * 600 + 6, 600}), std::nullopt);
}

// A file that reads but runs longer than a project holds is refused saying how long it is, to the
// nearest second in every unit, except that one just past the limit does not read as the limit itself.
TEST(MediaDurationRuleTest, AFileLongerThanAProjectIsRefusedWithItsLength) {
    // Rounding happens on the whole length before it is split into units, so 46859.5 becomes 46860
    // and reads as 13 hours and 1 minute, never as 60 seconds. Just past the limit the nearest
    // second would be 43200, so 43200.3 is raised to 43201. Units that come to zero are left out.
    // There is no unit above hours: 1e9 s is 277777 hours with 2800 s over, which is 46 minutes
    // and 40 seconds.
    const std::pair<double, const char*> cases[] = {
        {46800, "13 hours"},
        {46800.008, "13 hours"},
        {46799.6, "13 hours"},
        {46859.5, "13 hours and 1 minute"},
        {46860.4, "13 hours and 1 minute"},
        {46800.5, "13 hours and 1 second"},
        {43200.3, "12 hours and 1 second"},
        {43200.6, "12 hours and 1 second"},
        {45005, "12 hours, 30 minutes and 5 seconds"},
        {46860, "13 hours and 1 minute"},
        {1e9, "277777 hours, 46 minutes and 40 seconds"},
    };
    for (const auto& [seconds, words] : cases) {
        SCOPED_TRACE(seconds);
        MediaFacts facts;
        facts.overlongDuration = seconds;
        EXPECT_EQ(importRefusal("long.mkv", facts), "\u201clong.mkv\u201d cannot be imported. It is " +
                                                        std::string(words) +
                                                        " long, longer than the 12 hours a project holds.");
    }
    // Facts with neither a length, an overlong length nor a stated failure still need a reason, so
    // a general one is given.
    MediaFacts unread;
    EXPECT_EQ(unusableFileReason(unread), "Its length cannot be read.");
}

// The first size is the stored picture, the second the same picture after its transform. A
// transform may mirror a side to a negative number, so signs are dropped. If either side comes out
// as zero the transformed size is useless and the stored size is kept.
TEST(MediaDurationRuleTest, DisplayedSizeTurnsWithTheTransformUnlessASideCollapses) {
    EXPECT_EQ(displayedPictureSize({1920, 1080}, {1080, 1920}), (model::Size{1080, 1920}));
    EXPECT_EQ(displayedPictureSize({1920, 1080}, {-1080, 1920}), (model::Size{1080, 1920}));
    EXPECT_EQ(displayedPictureSize({1920, 1080}, {0, 1080}), (model::Size{1920, 1080}));
    EXPECT_EQ(displayedPictureSize({1920, 1080}, {1920, 0}), (model::Size{1920, 1080}));
}

// Members are built in the order they are declared, so the dispatcher and the scripted reader must
// stay above the probes that are constructed from them.
class IntakeProbesTest : public ::testing::Test {
protected:
    // Starts a length probe; the answer lands in `answer`.
    void loadDuration(const std::string& name, IntakeCancellation cancel = {}) {
        // Clearing first matters when a test loads twice: an answer left from the earlier load
        // would otherwise satisfy the next check.
        answer.reset();
        probes.loadValidDuration(mediaUrl(name), std::move(cancel), [this](double seconds, const MediaFacts& facts) {
            answer = seconds;
            answerFacts = facts;
        });
    }

    dispatch::ManualDispatcher dispatcher;
    std::shared_ptr<ScriptedMediaProbe> probe = std::make_shared<ScriptedMediaProbe>();
    IntakeProbes probes{dispatcher, probe};
    std::optional<double> answer;
    MediaFacts answerFacts;  // of the look that decided
};

// The looks fall at 0, 120, 240, 360, 480 and 600 ms: six looks with five pauses between them. A
// file still being written gets that long to become readable before the probe gives up with zero.
TEST_F(IntakeProbesTest, RetriesSixTimesWithFivePausesThenWarnsAndAnswersZero) {
    CapturedLog log;
    // The picture size is known but the length is not, so the look counts as unsuccessful. This
    // one scripted answer serves all six looks.
    probe->addAnswers("long.mov", {MediaFacts{std::nullopt, {1920, 1080}, std::nullopt}});
    loadDuration("long.mov");
    dispatcher.drain();
    // Each round stops 1 ms short of the pause to show that no look comes early, then steps over
    // the edge. In round 1 the count is still 1 after 119 ms, and round 2 begins by finding it at
    // 2.
    for (int pause = 1; pause <= 5; ++pause) {
        SCOPED_TRACE(pause);
        EXPECT_EQ(probe->looksAt("long.mov"), pause);
        EXPECT_FALSE(answer);
        dispatcher.advance(119ms);
        EXPECT_EQ(probe->looksAt("long.mov"), pause);
        dispatcher.advance(1ms);
    }
    EXPECT_EQ(probe->looksAt("long.mov"), 6);
    EXPECT_EQ(answer, 0.0);
    EXPECT_EQ(answerFacts, (MediaFacts{std::nullopt, {1920, 1080}, std::nullopt})) << "the last look, for the reason";
    EXPECT_EQ(log.outputContaining("⚠️ Ignoring invalid video duration for long.mov").size(), 1u);
    // A second is far longer than a pause, so a seventh look would show up here.
    dispatcher.advance(1s);
    EXPECT_EQ(probe->looksAt("long.mov"), 6);
}

// A failure text on an early look is not final. Only the look that finds a length, or the last one
// allowed, decides the answer.
TEST_F(IntakeProbesTest, ALengthFoundOnALaterLookEndsTheRetries) {
    CapturedLog log;
    const MediaFacts notYet{std::nullopt, {}, "The file is damaged or incomplete."};
    probe->addAnswers("growing.mov", {notYet, notYet, MediaFacts{12.5, {640, 480}, std::nullopt}});
    loadDuration("growing.mov");
    dispatcher.drain();
    // Two pauses of 120 ms in a single step, so the second pause, which is scheduled only after
    // the second look, must also run within this advance.
    dispatcher.advance(240ms);
    EXPECT_EQ(answer, 12.5);
    EXPECT_EQ(probe->looksAt("growing.mov"), 3);
    EXPECT_TRUE(log.outputContaining("Ignoring").empty());
}

// A file that does not exist is answered before the reader is asked, without pauses and without a
// warning. The reason still travels in the facts, so the caller can show it.
TEST_F(IntakeProbesTest, AMissingFileAnswersZeroAtOnceWithoutALook) {
    CapturedLog log;
    loadDuration("missing.mov");
    dispatcher.drain();
    EXPECT_EQ(answer, 0.0);
    EXPECT_EQ(answerFacts.failure, "The file could not be found.");
    EXPECT_EQ(probe->looksAt("missing.mov"), 0);
    EXPECT_TRUE(log.output().empty());
}

// The probe receives a copy of the token, so cancelling the test's own copy has to reach it
// through state that both share. Cancelling does not answer by itself: the answer comes when the
// pause ends, in place of the second look, and the look count stays at 1.
TEST_F(IntakeProbesTest, CancellationAnswersZeroAtTheNextLook) {
    CapturedLog log;
    probe->addAnswers("slow.mov", {MediaFacts{std::nullopt, {}, std::nullopt}});
    IntakeCancellation cancel;
    loadDuration("slow.mov", cancel);
    dispatcher.drain();
    cancel.cancel();
    dispatcher.advance(120ms);
    EXPECT_EQ(answer, 0.0);
    EXPECT_EQ(answerFacts, MediaFacts{}) << "a cancelled look has nothing to say";
    EXPECT_EQ(probe->looksAt("slow.mov"), 1);
    EXPECT_TRUE(log.output().empty());

    // The token stays cancelled, so a new load that uses it gets zero even for a file with a
    // usable length.
    probe->addFile("ready.mov", 3);
    loadDuration("ready.mov", cancel);
    dispatcher.drain();
    EXPECT_EQ(answer, 0.0);
}

// The callbacks here capture a local variable, as a caller's might capture an object that dies
// with the probes. None may run after the probes are destroyed, even though the dispatcher
// outlives them.
TEST_F(IntakeProbesTest, AnswersAreDroppedOnceTheProbesAreGone) {
    probe->addAnswers("slow.mov", {MediaFacts{std::nullopt, {}, std::nullopt}});
    // Held by pointer so that the test can destroy the probes while both requests are still open.
    auto owned = std::make_unique<IntakeProbes>(dispatcher, probe);
    bool answered = false;
    owned->loadValidDuration(mediaUrl("slow.mov"), {}, [&](double, const MediaFacts&) { answered = true; });
    owned->detectSourceDimensions(mediaUrl("slow.mov"), TrackType::screen, [&](model::SourceInfo) { answered = true; });
    dispatcher.drainMain();
    owned.reset();
    // Two seconds covers the whole 600 ms of pauses, so a retry that survived the probes would
    // have answered by now.
    dispatcher.advance(2s);
    EXPECT_FALSE(answered);
}

// ---- Real files.

class FileProbesTest : public ::testing::Test {
protected:
    // The length starts at -1 to keep "never answered" apart from 0, which is the answer for an
    // unusable file.
    struct Answers {
        double duration = -1;
        model::SourceInfo info;
    };
    // Both callbacks write to a local by reference, so both requests must be finished before this
    // returns. Draining runs the first looks, and the extra second covers the five 120 ms pauses
    // of a file whose length is never found.
    Answers probeFile(const std::filesystem::path& path, TrackType type = TrackType::screen) {
        Answers answers;
        const model::Url url = model::Url::fileUrl(path.string());
        probes.loadValidDuration(url, {}, [&](double seconds, const MediaFacts&) { answers.duration = seconds; });
        probes.detectSourceDimensions(url, type, [&](model::SourceInfo info) { answers.info = info; });
        dispatcher.drain();
        dispatcher.advance(1s);
        return answers;
    }

    dispatch::ManualDispatcher dispatcher;
    IntakeProbes probes{dispatcher, makeFileMediaProbe()};
    std::filesystem::path folder = ::glimra::testing::makeTempFolder("probes");
};

TEST_F(FileProbesTest, ReadsLengthsAndDisplayedSizes) {
    using ::glimra::testing::StandardClip;
    const Answers landscape = probeFile(::glimra::testing::standardClip(StandardClip::BarsAndTone));
    EXPECT_NEAR(landscape.duration, 1.0, 0.05);
    EXPECT_EQ(landscape.info.naturalSize, (model::Size{160, 120}));
    EXPECT_EQ(landscape.info.classification, SourceClassification::tabletScreen);

    // The rotated clip must report its sides as shown, 120 wide and 160 high. The portrait flag
    // follows from that displayed size.
    const Answers portrait = probeFile(::glimra::testing::standardClip(StandardClip::Rotated));
    EXPECT_EQ(portrait.info.naturalSize, (model::Size{120, 160}));
    EXPECT_TRUE(portrait.info.isPortrait);

    // A file without a picture keeps its length but has a 0 × 0 size. On the primary track it is
    // still classified as a camera.
    const Answers sound = probeFile(::glimra::testing::standardClip(StandardClip::AudioOnly), TrackType::primary);
    EXPECT_NEAR(sound.duration, 1.0, 0.05);
    EXPECT_EQ(sound.info.naturalSize, (model::Size{0, 0}));
    EXPECT_EQ(sound.info.classification, SourceClassification::camera);
}

// The length and the size are separate requests, and each gives its own warning. The length
// warning appears once however many looks were taken.
TEST_F(FileProbesTest, ADamagedFileGivesNoLengthAndNoSizeWithBothWarnings) {
    CapturedLog log;
    const auto damaged = folder / "damaged.mp4";
    ::glimra::testing::TestClipSpec spec;
    spec.fastStart = false;  // the index goes last, so cutting the file loses it
    ASSERT_EQ(::glimra::testing::writeTestClip(damaged, spec), "");
    ::glimra::testing::truncateFile(damaged, 0.5);

    const Answers answers = probeFile(damaged);
    EXPECT_EQ(answers.duration, 0.0);
    EXPECT_EQ(answers.info.naturalSize, (model::Size{0, 0}));
    EXPECT_EQ(log.outputContaining("⚠️ Ignoring invalid video duration for damaged.mp4").size(), 1u);
    EXPECT_EQ(log.outputContaining("⚠️ Failed to detect source dimensions: ").size(), 1u);
}

// The import's one look at each chosen file, on files made as users bring them.
TEST_F(FileProbesTest, ChosenFilesThatAreNoMovieAreRefusedByNameAndShortOnesNoted) {
    namespace fixtures = ::glimra::testing;
    fixtures::writeTextFile(folder / "empty.mp4", "");
    fixtures::writeTextFile(folder / "notes.mp4", "Meeting notes, not a movie.\n");
    fixtures::TestClipSpec spec;
    spec.fastStart = false;  // the index goes last, so cutting the file loses it
    ASSERT_EQ(fixtures::writeTestClip(folder / "no-index.mp4", spec), "");
    fixtures::truncateFile(folder / "no-index.mp4", 0.5);
    // With the index first, a cut file still opens. Keeping two thirds of 3 seconds leaves about 2
    // seconds to read, which makes a short file rather than a damaged one.
    spec.fastStart = true;
    spec.seconds = 3;
    ASSERT_EQ(fixtures::writeTestClip(folder / "cut.mp4", spec), "");
    fixtures::truncateFile(folder / "cut.mp4", 2.0 / 3);
    ASSERT_EQ(fixtures::writeFlashClip(folder / "camcorder.ts"), "");
    fixtures::FlashClipSpec browser;
    browser.output = ::glimra::testing::browserWebm();
    ASSERT_EQ(fixtures::writeFlashClip(folder / "browser.webm", browser), "");
    std::filesystem::copy_file(fixtures::standardClip(fixtures::StandardClip::AudioOnly), folder / "song.m4a");
    ASSERT_EQ(fixtures::writeLongMovie(folder / "thirteen-hours.mkv", 46800), "");
    ASSERT_EQ(fixtures::writeFlashClip(folder / "ch64.mkv", fixtures::manyChannelSpec(64)), "");

    // An empty refusal means the file can be imported. A notice goes only with an accepted file
    // here, because it tells of a shortened import.
    struct Case {
        const char* name;
        std::optional<std::string> refusal;
        const char* notice;  // the start of the short file's notice detail; null for none
    };
    const Case cases[] = {
        {"empty.mp4", "\u201cempty.mp4\u201d cannot be imported. The file is empty.", nullptr},
        {"notes.mp4", "\u201cnotes.mp4\u201d cannot be imported. The file is not in a supported media format.",
         nullptr},
        {"no-index.mp4", "\u201cno-index.mp4\u201d cannot be imported. The file is damaged or incomplete.", nullptr},
        {"song.m4a", "\u201csong.m4a\u201d cannot be imported. It has no picture: only movie files can be imported.",
         nullptr},
        {"missing.mov", "\u201cmissing.mov\u201d cannot be imported. The file could not be found.", nullptr},
        {"camcorder.ts", std::nullopt, nullptr},
        {"browser.webm", std::nullopt, nullptr},
        {"cut.mp4", std::nullopt, "Only the first "},
        {"thirteen-hours.mkv",
         "\u201cthirteen-hours.mkv\u201d cannot be imported. It is 13 hours long, longer than the 12 hours a project "
         "holds.",
         nullptr},
        {"ch64.mkv", std::nullopt, nullptr},
    };
    // "missing.mov" is in the table but never written, which covers the file that cannot be found.
    // Draining alone is enough because this look does not wait and retry as a length load does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<MediaFacts> facts;
        probes.examineFile(model::Url::fileUrl((folder / c.name).string()), [&](MediaFacts f) { facts = f; });
        dispatcher.drain();
        ASSERT_TRUE(facts);
        EXPECT_EQ(importRefusal(c.name, *facts), c.refusal);
        const auto notice = shortFileNotice(c.name, *facts);
        EXPECT_EQ(notice.has_value(), c.notice != nullptr);
        if (notice && c.notice) {
            EXPECT_EQ(notice->title, "\u201c" + std::string(c.name) + "\u201d ends early");
            EXPECT_TRUE(notice->detail.starts_with(c.notice)) << notice->detail;
            EXPECT_TRUE(notice->detail.ends_with(" of its 3.0 seconds can be read.")) << notice->detail;
        }
        if (!c.refusal) {
            // The length is read only for accepted files, since a refused one need not have any.
            // The cut file gets a wider margin, 2.0 ± 0.35 s, because a cut by bytes does not fall
            // on an exact time.
            EXPECT_NEAR(*facts->validDuration, c.notice ? 2.0 : 3.0, c.notice ? 0.35 : 0.1);
        }
    }
}

// Rewritten files: a movie whose sound cannot be read as sound imports with its sound left out and
// a line that says so; a sound file of such sound, or picture and sound stamped past the file's end,
// is refused by name; sound whose clock steps back imports whole.
TEST_F(FileProbesTest, RewrittenClocksAndRatesImportWithoutTheirSoundOrAreRefused) {
    using Outcome = ::glimra::testing::RewrittenMovie::Outcome;
    for (const ::glimra::testing::RewrittenMovie& c : ::glimra::testing::rewrittenMovies()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::glimra::testing::writeRewrittenMovie(folder / c.name, c), "");
        // A fresh capture for each movie keeps one movie's lines out of the next one's count.
        CapturedLog log;
        std::optional<MediaFacts> facts;
        probes.examineFile(model::Url::fileUrl((folder / c.name).string()), [&](MediaFacts f) { facts = f; });
        dispatcher.drain();
        ASSERT_TRUE(facts);
        const std::optional<std::string> refusal = importRefusal(c.name, *facts);
        const std::string named = "\u201c" + std::string(c.name) + "\u201d cannot be imported. ";
        // The two refusals are told apart by the picture. With one, the time stamps are at fault;
        // without one, the sound's stated sample rate is, and the message quotes it as a whole
        // number.
        if (c.outcome == Outcome::refused) {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(*refusal,
                      named + (c.spec.picture ? "Its picture and sound are stamped at times that cannot be read."
                                              : "Its sound cannot be read: it states a sample rate of " +
                                                    std::to_string(int(*c.rewrite.sampleRate)) + " Hz."));
            EXPECT_EQ(probeFile(folder / c.name).duration, 0.0) << "a load leaves it out too";
            continue;
        }
        // Sound that reads well does not help a file without a picture. It is refused for the
        // missing picture, and no sound is reported as left out.
        if (!c.spec.picture) {
            EXPECT_EQ(refusal, named + "It has no picture: only movie files can be imported.");
            EXPECT_FALSE(facts->soundLeftOut);
            continue;
        }
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_NEAR(*facts->validDuration, 4, 0.1);
        EXPECT_EQ(facts->soundLeftOut.has_value(), c.outcome == Outcome::soundLeftOut);
        EXPECT_NEAR(probeFile(folder / c.name).duration, 4, 0.1);
        // By now the movie has been examined once and loaded once, yet the line about its sound
        // must appear a single time.
        const auto lines =
            log.outputContaining("Sound left out of " + std::string(c.name) + ": Its sound cannot be read: ");
        EXPECT_EQ(lines.size(), c.outcome == Outcome::soundLeftOut ? 1u : 0u);
    }
}

// A file name may carry a newline or a terminal escape; the lines that name it stay plain lines.
TEST_F(FileProbesTest, NamesWithControlCharactersAreLoggedOnOneLineEach) {
    // The first name would start a second line that looks like a warning, the second carries a
    // terminal colour sequence, and the third mixes a carriage return, a tab and a delete
    // character.
    for (const std::string name : {"clip\n\u26a0\ufe0f forged.mp4", "red\x1b[31m.mp4", "cr\rtab\t\x7f.mp4"}) {
        SCOPED_TRACE(logSafe(name));
        const auto file = folder / name;
        ::glimra::testing::writeTextFile(file, "not a movie");
        CapturedLog log;
        EXPECT_EQ(probeFile(file).duration, 0.0);
        const auto lines = log.output();
        // One line for the length and one for the size. A raw newline in the name would raise this
        // count.
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(log.outputContaining("Ignoring invalid video duration for " + logSafe(name)).size(), 1u);
        EXPECT_EQ(log.outputContaining("Failed to detect source dimensions: ").size(), 1u);
        // Bytes are compared as unsigned so that those of the warning sign and other non-ASCII
        // text, all 0x80 or above, are not mistaken for control characters.
        for (const std::string& line : lines)
            EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
                << line;
    }
}

}  // namespace
}  // namespace glimra::editor
