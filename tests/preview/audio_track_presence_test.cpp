/*
 * Runs the audio-track probe against real files on a manually advanced clock and checks how often
 * a file is opened, what is answered and what the cache keeps. A test makes a file of a chosen
 * age, starts a probe through the fixture and advances the dispatcher, so the pauses between
 * attempts pass without real waiting. The load callback counts openings and the answer callback
 * records the result. Age matters for silent files: one written within the last ten seconds is
 * looked at again and not stored, while an older one is settled by a single look.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Glimra/preview/audio_track_presence.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::preview {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets a file's modification time to `secondsAgo` before now (negative: in the future).
void setModifiedSecondsAgo(const fs::path& file, double secondsAgo) {
    const double when = Instant::now().unixSeconds() - secondsAgo;
    timespec times[2];
    // UTIME_OMIT leaves the access time as it is, and the seconds beside it are then ignored.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // The cast drops the fraction, which then becomes the nanoseconds: 1000.25 gives 1000 s and
    // 250000000 ns, inside the range utimensat accepts.
    times[1].tv_sec = static_cast<time_t>(when);
    times[1].tv_nsec = static_cast<long>((when - static_cast<double>(times[1].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class AudioTrackPresenceTest : public ::testing::Test {
protected:
    // A copy of a standard clip in a folder of its own, modified `secondsAgo` before now.
    fs::path copyOf(testing::StandardClip clip, double secondsAgo) {
        const fs::path source = testing::standardClip(clip);
        // The running number keeps two copies of one clip apart, since copy_file fails when the
        // target already exists.
        const fs::path copy = folder / ("clip-" + std::to_string(nextCopy++) + source.extension().string());
        fs::copy_file(source, copy);
        // The date is set last because writing the copy changes it.
        setModifiedSecondsAgo(copy, secondsAgo);
        return copy;
    }

    // Starts a probe with the callers' 8 attempts and 120 ms and runs what is due now.
    AudioTrackProbe start(const fs::path& file, dispatch::CancellationToken cancel = {}) {
        // Cleared before the probe begins, so that whatever arrives during the call or the drain
        // below belongs to this probe.
        answer.reset();
        answered = false;
        AudioTrackProbeContext context{dispatcher, dispatcher.mainQueue(), cancel, cache,
                                       [this](const std::string& path) {
                                           ++loads;
                                           return media::probeAsset(path);
                                       }};
        auto probe = hasAudioTrack(file.string(), kAudioProbeAttempts, kAudioProbeRetryDelayMilliseconds,
                                   std::move(context), [this](std::optional<AudioTrackProbeResult> result) {
                                       EXPECT_FALSE(answered) << "answered twice";
                                       answered = true;
                                       answer = std::move(result);
                                   });
        // Runs due work without moving the clock: the first look happens here, while later ones
        // wait for advance().
        dispatcher.drain();
        return probe;
    }

    // A probe run to its end, pauses included.
    void probe(const fs::path& file) {
        // The handle has to stay alive until the clock has moved, because dropping it abandons the
        // probe and no answer would come.
        const auto running = start(file);
        // Eight attempts have seven pauses between them, 7 x 120 = 840 ms, so two seconds outlast
        // the longest probe.
        dispatcher.advance(2s);
        ASSERT_TRUE(answered);
    }

    // The key is taken from the file as it is now, so a rewritten file no longer finds its earlier
    // entry. Nothing means no key or no entry; false means the file is known to be silent.
    std::optional<bool> cached(const fs::path& file) const {
        const auto key = audioTrackCacheKey(file.string());
        return key ? cache.value(*key) : std::nullopt;
    }

    dispatch::ManualDispatcher dispatcher;
    AudioTrackPresenceCache cache;
    fs::path folder = testing::makeTempFolder("audio-presence");
    int nextCopy = 0;
    int loads = 0;
    // Needed beside the answer, which is empty both before the callback runs and after a probe
    // that found no sound.
    bool answered = false;
    std::optional<AudioTrackProbeResult> answer;
};

TEST_F(AudioTrackPresenceTest, SettledSilentFileIsLoadedOnceThenAnsweredFromTheCache) {
    const fs::path silent = copyOf(testing::StandardClip::VideoOnly, 60);

    probe(silent);
    EXPECT_FALSE(answer);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(cached(silent), false);

    probe(silent);
    EXPECT_FALSE(answer);
    EXPECT_EQ(loads, 1) << "a settled silent file is answered without opening it";
}

TEST_F(AudioTrackPresenceTest, RewrittenFileIsProbedAgainUnderANewKey) {
    const fs::path silent = copyOf(testing::StandardClip::VideoOnly, 60);
    probe(silent);
    const auto oldKey = audioTrackCacheKey(silent.string());

    // The same file now with sound, and an older date than before: only the key has changed.
    fs::copy_file(testing::standardClip(testing::StandardClip::BarsAndTone), silent,
                  fs::copy_options::overwrite_existing);
    setModifiedSecondsAgo(silent, 120);
    probe(silent);

    ASSERT_TRUE(answer);
    // One load for each version: the false stored for the silent version did not answer for the
    // new content.
    EXPECT_EQ(loads, 2);
    EXPECT_NE(audioTrackCacheKey(silent.string()), oldKey);
    EXPECT_EQ(cached(silent), true);
    EXPECT_EQ(cache.value(*oldKey), false) << "the old version's entry stays";
    EXPECT_EQ(cache.size(), 2u);
}

TEST_F(AudioTrackPresenceTest, RecentSilentFileGetsEveryAttemptAndIsNeverRemembered) {
    // Three seconds plus 840 ms of pauses stays below the ten-second edge, so the file still
    // counts as recent at the last look.
    const fs::path fresh = copyOf(testing::StandardClip::VideoOnly, 3);

    const auto running = start(fresh);
    EXPECT_EQ(loads, 1);
    // Each further look waits out a full pause on the dispatcher's clock.
    for (int look = 2; look <= kAudioProbeAttempts; ++look) {
        // Stopping 1 ms short shows that the pause is neither skipped nor shortened: look 2 comes
        // at 120 ms and look 8 at 840 ms.
        dispatcher.advance(119ms);
        EXPECT_EQ(loads, look - 1);
        dispatcher.advance(1ms);
        EXPECT_EQ(loads, look);
    }
    // The answer comes with the last look, with no further pause after it.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
    EXPECT_EQ(cache.size(), 0u);

    // Once the file has settled, one look decides and is remembered.
    setModifiedSecondsAgo(fresh, 15);
    probe(fresh);
    EXPECT_EQ(loads, kAudioProbeAttempts + 1);
    EXPECT_EQ(cached(fresh), false);
}

TEST_F(AudioTrackPresenceTest, FileWithSoundIsLoadedOnEveryProbeAndGivesItsFirstAudioTrack) {
    const fs::path withSound = copyOf(testing::StandardClip::BarsAndTone, 60);
    for (int round = 1; round <= 2; ++round) {
        probe(withSound);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->audioTrack.kind, media::TrackKind::Audio);
        EXPECT_EQ(answer->audioTrack.channels, 2);
        EXPECT_TRUE(answer->asset.hasVideo());
        EXPECT_EQ(loads, round) << "callers need the track itself, so a stored true spares nothing";
        EXPECT_EQ(cached(withSound), true);
    }
}

TEST_F(AudioTrackPresenceTest, MissingOrUnreadableFilesAnswerNothing) {
    const fs::path missing = folder / "missing.mov";
    probe(missing);
    EXPECT_FALSE(answer);
    // A missing file is given up before it is opened, and without a key there is nothing to store.
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(cache.size(), 0u);

    // A file that is no media at all counts as one without sound.
    const fs::path text = folder / "notes.mov";
    testing::writeTextFile(text, "not a movie");
    setModifiedSecondsAgo(text, 60);
    probe(text);
    EXPECT_FALSE(answer);
    // This single load belongs to the text file, and its age of 60 s lets one look decide.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(cached(text), false);
}

TEST_F(AudioTrackPresenceTest, CancellingDuringAPauseAnswersNothingAndStoresNothing) {
    const fs::path fresh = copyOf(testing::StandardClip::VideoOnly, 3);
    dispatch::CancellationToken cancel;

    const auto running = start(fresh, cancel);
    // 50 ms lies inside the first 120 ms pause, after one look. The two seconds that follow would
    // have covered the remaining seven.
    dispatcher.advance(50ms);
    cancel.cancel();
    dispatcher.advance(2s);

    // A cancelled probe still calls back, with an empty result, whereas one whose handle is
    // destroyed does not call back at all.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(AudioTrackPresenceTest, AbandonedProbeNeverAnswers) {
    const fs::path fresh = copyOf(testing::StandardClip::VideoOnly, 3);
    {
        const auto running = start(fresh);
        EXPECT_TRUE(running.isPending());
    }
    // The handle died with the block above, so the pending looks must neither load the file nor
    // call back.
    dispatcher.advance(2s);
    EXPECT_FALSE(answered);
    EXPECT_EQ(loads, 1);
}

TEST_F(AudioTrackPresenceTest, PathsThatResolveToOneFileShareOneEntry) {
    const fs::path silent = copyOf(testing::StandardClip::VideoOnly, 60);
    // The folder must exist for the path through "sub/.." to resolve to the file.
    fs::create_directory(folder / "sub");
    probe(folder / "." / silent.filename());

    probe(folder / "sub" / ".." / silent.filename());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(AudioTrackRecentWrite, TenSecondsIsTheEdge) {
    const fs::path file = testing::makeTempFolder("recent") / "file.mov";
    testing::writeTextFile(file, "x");
    // The moments tested are offsets from the file's own date, so the speed of the test run cannot
    // shift the edge.
    const double modified = media::fileAttributes(file.string())->modificationTimeNs / 1e9;
    const auto at = [modified](double seconds) { return *Instant::fromUnixSeconds(modified + seconds); };

    EXPECT_TRUE(isRecentlyWritten(file.string(), at(-5))) << "a date in the future";
    EXPECT_TRUE(isRecentlyWritten(file.string(), at(9.9)));
    EXPECT_FALSE(isRecentlyWritten(file.string(), at(10.1)));
    // A file whose date cannot be read counts as recent, even at an offset where an existing one
    // would be settled.
    EXPECT_TRUE(isRecentlyWritten((file.parent_path() / "gone.mov").string(), at(100)));
}

}  // namespace
}  // namespace glimra::preview
