/*
 * Checks how an export finds the audio track of a recording, when it looks again at a file that
 * seems silent, and when it remembers the answer. One fixture uses the real dispatcher to look at
 * real clips and to stop a lookup; the other uses a manual clock, with the blocking lookup on a
 * thread of its own while the test moves time. Both hand the lookup a shared stop flag. The last
 * test also relies on the process-wide presence cache, first filled by the export and then read by
 * the preview's probe, so its steps must keep their order.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Glimra/export/export_audio_lookup.h"
#include "Glimra/preview/audio_track_presence.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;

class ExportAudioLookupTest : public ::testing::Test {
protected:
    // Writes a half-second clip with or without sound. A failed write is reported by EXPECT, so
    // the path is returned even then.
    fs::path clip(const std::string& name, bool audio) {
        const fs::path path = folder / name;
        ::glimra::testing::TestClipSpec spec;
        spec.seconds = 0.5;
        spec.audio = audio;
        EXPECT_EQ(::glimra::testing::writeTestClip(path, spec), "");
        return path;
    }

    fs::path folder = ::glimra::testing::makeTempFolder("export-audio");
    dispatch::RunLoopMainExecutor mainExecutor;
    // Built on mainExecutor and therefore declared after it, since members are initialised in the
    // order of their declaration.
    dispatch::RealDispatcher dispatcher{mainExecutor};
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ExportAudioLookupTest, FindsTheFirstAudioTrackWithTheFilesLength) {
    const fs::path withSound = clip("sound.mov", true);
    const AudioTrackLookup lookup = presenceCheckedAudioLookup(dispatcher, {}, stopped);
    // The numbers are the attempts and the pause between them in milliseconds: up to eight looks,
    // 120 ms apart.
    const std::optional<AudioSourceTrack> found = lookup(withSound.string(), 8, 120);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, withSound.string());
    EXPECT_EQ(found->streamIndex, 1) << "the picture comes first in the test clips";
    // The length is compared with a tolerance, because whole frames and audio packets need not end
    // at exactly 0.5 s.
    EXPECT_NEAR(found->assetDuration.seconds(), 0.5, 0.05);
    EXPECT_FALSE(lookup((folder / "missing.mov").string(), 8, 120));
}

TEST_F(ExportAudioLookupTest, AnExportThatStopsGivesUpWaitingForAnAnswer) {
    // A silent file written just now is looked at again and again; the stop ends the wait early.
    const fs::path silent = clip("silent.mov", false);
    // The lookup is made while the flag is still false, so it has to read the flag through the
    // shared pointer during the wait to notice the stop.
    const AudioTrackLookup lookup = presenceCheckedAudioLookup(dispatcher, {}, stopped);
    *stopped = true;
    // Without the stop this would wait through seven pauses of 10 s.
    EXPECT_FALSE(lookup(silent.string(), 8, 10'000));
}

// The export's lookup on a manual clock: the looks and pauses run only as the test moves time.
class ExportAudioLookupPausesTest : public ::testing::Test {
protected:
    // The clip is written while the fixture is built, so its modification time is recent when the
    // test body starts.
    ExportAudioLookupPausesTest() {
        ::glimra::testing::TestClipSpec spec;
        spec.seconds = 0.5;
        spec.audio = false;
        EXPECT_EQ(::glimra::testing::writeTestClip(silent, spec), "");
    }

    // Starts the export's lookup (8 attempts, 120 ms apart) and runs its first look.
    std::future<std::optional<AudioSourceTrack>> startLookup() {
        // The lookup blocks its caller until it has an answer, so it needs another thread; on this
        // one it would keep the test from moving the clock.
        auto answer = std::async(std::launch::async, [this] {
            return lookup(silent.string(), preview::kAudioProbeAttempts,
                          static_cast<int>(preview::kAudioProbeRetryDelayMilliseconds));
        });
        // Waits until the other thread has queued its first look, or has ended without one.
        // Draining earlier could find an empty queue and leave that look unrun. The zero wait only
        // polls the future.
        while (dispatcher.pendingTasks() == 0 && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            std::this_thread::yield();
        dispatcher.drain();
        return answer;
    }
    // Empty when the file yields no cache key or when nothing is stored for it; false means the
    // file is remembered as silent.
    std::optional<bool> cached() const {
        const auto key = preview::audioTrackCacheKey(silent.string());
        return key ? preview::AudioTrackPresenceCache::shared().value(*key) : std::nullopt;
    }
    void settle() {
        // Moves the modification time a minute into the past; UTIME_OMIT leaves the access time as
        // it is.
        const double when = Instant::now().unixSeconds() - 60;
        timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, silent.c_str(), times, 0), 0);
    }

    fs::path silent = ::glimra::testing::makeTempFolder("export-audio-pauses") / "silent.mov";
    dispatch::ManualDispatcher dispatcher;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    // Declared last because it is made from the dispatcher and the flag above.
    AudioTrackLookup lookup = presenceCheckedAudioLookup(dispatcher, {}, stopped);
};

TEST_F(ExportAudioLookupPausesTest, ASilentFileIsRememberedOnlyOnceItHasSettled) {
    using namespace std::chrono_literals;
    // Written just now: eight looks with seven pauses of 120 ms, and nothing remembered.
    auto recent = startLookup();
    // Seven pauses of 120 ms make 840 ms, so at 839 ms the lookup must still be waiting, and the
    // single millisecond below brings the last look.
    dispatcher.advance(839ms);
    EXPECT_NE(recent.wait_for(0s), std::future_status::ready) << "the eighth look is due at 840 ms";
    dispatcher.advance(1ms);
    // This wait is in real time: the manual clock has done its part, but the other thread still
    // has to wake up and return.
    ASSERT_EQ(recent.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(recent.get());
    EXPECT_EQ(cached(), std::nullopt);

    // A minute old: one look, no pause, and the answer kept in the cache the preview reads too.
    settle();
    auto settled = startLookup();
    // The clock is not advanced after startLookup, so a lookup that paused even once would time
    // out here.
    ASSERT_EQ(settled.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(settled.get());
    EXPECT_EQ(cached(), false);

    int loads = 0;
    std::optional<bool> previewAnswered;
    const preview::AudioTrackProbe probe = preview::hasAudioTrack(
        silent.string(), preview::kAudioProbeAttempts, preview::kAudioProbeRetryDelayMilliseconds,
        preview::AudioTrackProbeContext{dispatcher,
                                        dispatcher.mainQueue(),
                                        {},
                                        preview::AudioTrackPresenceCache::shared(),
                                        [&loads](const std::string& path) {
                                            ++loads;
                                            return media::probeAsset(path);
                                        }},
        [&previewAnswered](std::optional<preview::AudioTrackProbeResult> found) {
            previewAnswered = found.has_value();
        });
    dispatcher.drain();
    // False is an answer that found silence; an empty optional would mean the callback never came.
    EXPECT_EQ(previewAnswered, false);
    EXPECT_EQ(loads, 0) << "the preview's probe takes the export's answer without opening the file";
}

}  // namespace
}  // namespace glimra::exporter
