// Movies whose sound has channels that name no speakers, imported and exported as the editor does:
// each channel is heard in the movie written, one channel at a time, whatever their count.
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/media_intake_rules.h"
#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "tests/editor/captured_log.h"
#include "tests/export/brought_file_export.h"
#include "tests/support/channel_turns.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

struct ChannelCounts {
    int first;
    int last;
};

void PrintTo(const ChannelCounts& counts, std::ostream* out) {
    *out << counts.first << " to " << counts.last << " channels";
}

class SoundChannelsExportTest : public BroughtFilesExportTest, public ::testing::WithParamInterface<ChannelCounts> {};

// The channels of a plain WAV file remuxed into Matroska, each carrying the tone alone in its turn:
// every one is heard in the stereo movie written, at least at the level an even mix of all of them
// gives it.
TEST_P(SoundChannelsExportTest, EveryChannelIsHeardInTheMovieWritten) {
    namespace fixtures = ::glimra::testing;
    const ChannelCounts counts = GetParam();
    for (int channels = counts.first; channels <= counts.last; ++channels) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const fs::path source = folder / (std::to_string(channels) + ".mkv");
        ASSERT_EQ(fixtures::writeChannelTurnsMovie(source, channels), "");
        const fs::path exported = folder / (std::to_string(channels) + ".exported.mp4");
        importAndExport(source, exported);
        ASSERT_EQ(refusal, std::nullopt);
        ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
        constexpr int kRate = 48000;
        const auto samples = media::readAllAudio(exported.string(), kRate, 2);
        ASSERT_TRUE(samples) << media::errorName(samples.error());
        const std::vector<double> levels = fixtures::turnLevels(*samples, 2, kRate, channels);
        const double even = fixtures::kTurnToneLevel / channels;
        for (int channel = 0; channel < channels; ++channel)
            EXPECT_GT(levels[channel], 0.8 * even) << "channel " << channel;
        fs::remove(source);
        fs::remove(exported);
    }
}

// Split so that the counts export side by side.
INSTANTIATE_TEST_SUITE_P(Counts, SoundChannelsExportTest,
                         ::testing::ValuesIn(std::vector<ChannelCounts>{{1, 4},
                                                                        {5, 8},
                                                                        {9, 12},
                                                                        {13, 16},
                                                                        {17, 20},
                                                                        {21, 24},
                                                                        {25, 28},
                                                                        {29, 32},
                                                                        {33, 36},
                                                                        {37, 40},
                                                                        {41, 44},
                                                                        {45, 48},
                                                                        {49, 52},
                                                                        {53, 56},
                                                                        {57, 60},
                                                                        {61, 64}}),
                         [](const ::testing::TestParamInfo<ChannelCounts>& info) {
                             return std::to_string(info.param.first) + "_to_" + std::to_string(info.param.last);
                         });

using SoundLeftOutExportTest = BroughtFilesExportTest;

// Sound of 64 channels stored in Matroska with millisecond stamps on packets of 0.67 ms: the beep on
// channel 40 alone comes through into the movie written, where the load put it. Sound whose packets
// contradict the rate its header states is left out, and the export says so as the load does.
TEST_F(SoundLeftOutExportTest, MillisecondStampsPlayAndSoundLeftOutIsSaid) {
    namespace fixtures = ::glimra::testing;
    const fs::path source = folder / "lone-beep.mkv";
    ASSERT_EQ(fixtures::writeLoneChannelBeepMovie(source, 64, 40), "");
    const fs::path exported = folder / "lone-beep.exported.mp4";
    importAndExport(source, exported);
    ASSERT_EQ(refusal, std::nullopt);
    ASSERT_FALSE(*outcome) << (*outcome)->description << " " << (*outcome)->detail;
    const auto samples = media::readAllAudio(exported.string(), 48000, 1);
    ASSERT_TRUE(samples) << media::errorName(samples.error());
    EXPECT_GT(fixtures::tenthLoudness(*samples, fixtures::kLoneBeepAt + 0.05), 0.3 * 0.9 / std::sqrt(2.0) / 64);
    EXPECT_LT(fixtures::tenthLoudness(*samples, fixtures::kLoneBeepAt - 0.3), 1e-3);

    for (const fixtures::RewrittenMovie& c : fixtures::rewrittenMovies()) {
        if (c.outcome != fixtures::RewrittenMovie::Outcome::soundLeftOut)
            continue;
        SCOPED_TRACE(c.name);
        const fs::path movie = folder / c.name;
        ASSERT_EQ(fixtures::writeRewrittenMovie(movie, c), "");
        const auto info = media::probeAsset(movie.string());
        ASSERT_TRUE(info);
        ASSERT_EQ(info->unreadableSound.size(), 1u);
        model::TimelineProject project = model::TimelineProject::makeNew("Stored");
        project.tracks.push_back(editor::makeIntakeTrack(
            model::TrackType::primary, {editor::makeIntakeClip(model::Url::fileUrl(movie.string()), 4, 0)}));
        editor::testing::CapturedLog log;
        exportProject(std::move(project), folder / (std::string(c.name) + ".exported.mp4"));
        ASSERT_FALSE(*outcome) << (*outcome)->description;
        const std::string said =
            editor::soundLeftOutLine(c.name, editor::unreadableSoundReason(info->unreadableSound.front()));
        EXPECT_EQ(log.outputContaining(said).size(), 1u) << said;
    }
}

}  // namespace
}  // namespace glimra::exporter::testing
