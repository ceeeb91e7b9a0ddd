// Movies of every common container at picture rates from a slideshow's one picture in ten seconds to
// thirty a second, with and without reordered pictures, with and without sound, trimmed to start
// 17.3 s in: each exports, and the preview's renderers seek into its middle, showing the picture and
// playing the sound the file holds there. Matroska indexes only its picture's key frames, a
// slideshow's few; its demuxer refuses seeks its index cannot place.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/media_intake_rules.h"
#include "platform/composition/audio_renderer.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"
#include "platform/composition/video_renderer.h"
#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "platform/media/video_frame_reader.h"
#include "tests/export/brought_file_export.h"
#include "tests/support/flash_and_beep.h"

namespace glimra::exporter::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kFileSeconds = 20;
constexpr double kTrimStart = 17.3;
constexpr double kClipSeconds = 2;
// The file's picture turns white 17 s in.
constexpr double kWhiteFrom = 17;

struct Rate {
    const char* name;
    const char* stated;  // as the command line takes it
    double perSecond;
};
constexpr Rate kRates[] = {{"tenth", "1/10", 0.1}, {"half", "1/2", 0.5}, {"one", "1", 1}, {"thirty", "30", 30}};

struct Container {
    const char* extension;
    bool webm;  // VP9 and Opus, where the others hold H.264 and AAC
};
constexpr Container kContainers[] = {{"mkv", false}, {"mp4", false}, {"mov", false}, {"ts", false}, {"webm", true}};

// One container at one rate: the table's cases, split so that they run side by side.
struct Cases {
    Container container;
    Rate rate;
};

// The command line's output arguments: reordered pictures are B-frames in H.264 and hidden
// reference pictures in VP9.
std::vector<std::string> codecs(const Container& container, bool reordered, bool sound) {
    std::vector<std::string> output;
    if (container.webm) {
        output = {"-c:v", "libvpx-vp9", "-cpu-used", "8"};
        if (reordered)
            output.insert(output.end(), {"-deadline", "good", "-auto-alt-ref", "1", "-lag-in-frames", "16"});
        else
            output.insert(output.end(), {"-deadline", "realtime", "-lag-in-frames", "0"});
    } else {
        output = {"-c:v", "libx264", "-preset", "veryfast", "-bf", reordered ? "2" : "0"};
    }
    if (sound)
        output.insert(output.end(), {"-c:a", container.webm ? "libopus" : "aac"});
    return output;
}

// 20 s of small dark pictures at `rate`, white from 17 s on, with a 440 Hz tone at half scale.
std::string writeMovie(const fs::path& path, const Container& container, const Rate& rate, bool reordered, bool sound) {
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i",
        "color=c=0x202020:s=96x64:r=" + std::string(rate.stated) + ":d=" + std::to_string(kFileSeconds) +
            ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='gte(t," + std::to_string(kWhiteFrom) + ")'"};
    if (sound) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=" + std::to_string(kFileSeconds)});
    }
    const std::vector<std::string> output = codecs(container, reordered, sound);
    arguments.insert(arguments.end(), output.begin(), output.end());
    arguments.push_back(path.string());
    return ::glimra::testing::runFfmpeg(arguments);
}

// Whether the picture showing `seconds` into the file is white: the last one starting at or before
// then starts 17 s in or later.
bool whiteAt(const Rate& rate, double seconds) {
    return std::floor(seconds * rate.perSecond + 1e-9) / rate.perSecond >= kWhiteFrom;
}

// The loudness (RMS) of a stretch of interleaved sound.
double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// A time into the clip, 0.35 s past a second so that no picture of any rate starts near it.
constexpr double kEarly = 0.35;
constexpr double kMiddle = 1.35;

class RatesAndContainersExportTest : public BroughtFilesExportTest, public ::testing::WithParamInterface<Cases> {
protected:
    // The clip as the preview's renderers play it: 17.3 s into the file, from its start, then a seek
    // into its middle.
    void expectPreviewSeeksIntoTheMiddle(const fs::path& source, const Rate& rate, bool sound) {
        auto composition = std::make_shared<composition::Composition>();
        const auto picture = composition->addTrack(composition::MediaType::Video);
        ASSERT_TRUE(picture);
        const MediaTimeRange range{MediaTime::fromSeconds(kTrimStart), MediaTime::fromSeconds(kClipSeconds)};
        ASSERT_TRUE(composition->insertTimeRange(*picture, source.string(), -1, range, MediaTime::zero()).ok());
        auto video = std::make_shared<composition::VideoComposition>();
        video->renderSize = {96, 64};
        video->frameDuration = {1, 30};
        composition::VideoInstruction shown{{MediaTime::zero(), composition->duration()}};
        shown.layers = {composition::LayerInstruction(*picture)};
        video->instructions = {shown};
        composition::VideoRenderer renderer(composition, video);
        for (const double at : {kEarly, kMiddle}) {
            SCOPED_TRACE("preview at " + std::to_string(at));
            const auto frame = renderer.renderFrame(MediaTime::fromSeconds(at));
            ASSERT_TRUE(frame.ok()) << frame.error().message;
            EXPECT_EQ(::glimra::testing::brightInTheMiddle(frame.value()), whiteAt(rate, kTrimStart + at));
        }
        if (!sound)
            return;
        const auto heard = composition->addTrack(composition::MediaType::Audio);
        ASSERT_TRUE(heard);
        ASSERT_TRUE(composition->insertTimeRange(*heard, source.string(), -1, range, MediaTime::zero()).ok());
        auto mix = std::make_shared<composition::AudioMix>();
        mix->inputs.push_back({*heard, composition::TimedValue<float>{1.0f}, nullptr});
        composition::AudioRenderer player(composition, mix);
        std::vector<float> block(2 * 4800);
        ASSERT_TRUE(player.render(block.data(), 4800).ok());
        EXPECT_GT(rms(block), 0.2);
        player.seek(MediaTime::fromSeconds(kMiddle));
        const Status played = player.render(block.data(), 4800);
        ASSERT_TRUE(played.ok()) << played.error().message;
        EXPECT_GT(rms(block), 0.2);
    }
};

TEST_P(RatesAndContainersExportTest, TrimmedClipsExportAndSeekIntoTheirMiddle) {
    const Container& container = GetParam().container;
    const Rate& rate = GetParam().rate;
    for (const bool reordered : {false, true}) {
        for (const bool sound : {true, false}) {
            const std::string name = std::string(rate.name) + (reordered ? "-reordered" : "") +
                                     (sound ? "" : "-silent") + "." + container.extension;
            SCOPED_TRACE(name);
            const fs::path source = folder / name;
            ASSERT_EQ(writeMovie(source, container, rate, reordered, sound), "");

            model::TimelineProject project = model::TimelineProject::makeNew("Trimmed");
            project.tracks.push_back(editor::makeIntakeTrack(
                model::TrackType::primary,
                {editor::makeIntakeClip(model::Url::fileUrl(source.string()), kTrimStart + kClipSeconds, kTrimStart)}));
            const fs::path exported = folder / (name + ".exported.mp4");
            exportProject(std::move(project), exported);
            ASSERT_FALSE(*outcome) << (*outcome)->description << " | " << (*outcome)->detail;
            const auto written = media::probeAsset(exported.string());
            ASSERT_TRUE(written) << media::errorName(written.error());
            EXPECT_NEAR(written->duration.seconds(), kClipSeconds, 0.1);
            EXPECT_EQ(written->hasAudio(), sound);
            for (const double at : {kEarly, kMiddle}) {
                auto reader = media::VideoFrameReader::open(exported.string());
                ASSERT_TRUE(reader);
                ASSERT_EQ(reader.value()->seek(MediaTime::fromSeconds(at)), media::MediaError::None);
                const auto frame = reader.value()->next();
                ASSERT_TRUE(frame) << media::errorName(frame.error());
                EXPECT_EQ(::glimra::testing::brightInTheMiddle(*frame), whiteAt(rate, kTrimStart + at))
                    << "exported at " << at;
            }
            if (sound) {
                const auto samples = media::readAllAudio(exported.string(), 48000, 1, MediaTime::fromSeconds(kMiddle));
                ASSERT_TRUE(samples) << media::errorName(samples.error());
                EXPECT_GT(rms(*samples), 0.2);
            }
            expectPreviewSeeksIntoTheMiddle(source, rate, sound);
            // And back to the file's start, before the first picture's key frame is indexed.
            auto reader = media::VideoFrameReader::open(source.string());
            ASSERT_TRUE(reader);
            for (const double at : {kTrimStart + kMiddle, 0.0}) {
                ASSERT_EQ(reader.value()->seek(MediaTime::fromSeconds(at)), media::MediaError::None) << at;
                const auto frame = reader.value()->next();
                ASSERT_TRUE(frame) << at << ": " << media::errorName(frame.error());
                EXPECT_EQ(::glimra::testing::brightInTheMiddle(*frame), whiteAt(rate, at)) << at;
            }
            fs::remove(source);
            fs::remove(exported);
        }
    }
}

std::vector<Cases> everyContainerAndRate() {
    std::vector<Cases> cases;
    for (const Container& container : kContainers)
        for (const Rate& rate : kRates)
            cases.push_back({container, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, RatesAndContainersExportTest, ::testing::ValuesIn(everyContainerAndRate()),
                         [](const ::testing::TestParamInfo<Cases>& info) {
                             return std::string(info.param.container.extension) + "_" + info.param.rate.name;
                         });

}  // namespace
}  // namespace glimra::exporter::testing
