#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "Glimra/export/export_audio_lookup.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;

class ExportAudioLookupTest : public ::testing::Test {
protected:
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
    dispatch::RealDispatcher dispatcher{mainExecutor};
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ExportAudioLookupTest, FindsTheFirstAudioTrackWithTheFilesLength) {
    const fs::path withSound = clip("sound.mov", true);
    const AudioTrackLookup lookup = presenceCheckedAudioLookup(dispatcher, {}, stopped);
    const std::optional<AudioSourceTrack> found = lookup(withSound.string(), 8, 120);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, withSound.string());
    EXPECT_EQ(found->streamIndex, 1) << "the picture comes first in the test clips";
    EXPECT_NEAR(found->assetDuration.seconds(), 0.5, 0.05);
    EXPECT_FALSE(lookup((folder / "missing.mov").string(), 8, 120));
}

TEST_F(ExportAudioLookupTest, AnExportThatStopsGivesUpWaitingForAnAnswer) {
    // A silent file written just now is looked at again and again; the stop ends the wait early.
    const fs::path silent = clip("silent.mov", false);
    const AudioTrackLookup lookup = presenceCheckedAudioLookup(dispatcher, {}, stopped);
    *stopped = true;
    // Without the stop this would wait through seven pauses of 10 s.
    EXPECT_FALSE(lookup(silent.string(), 8, 10'000));
}

}  // namespace
}  // namespace glimra::exporter
