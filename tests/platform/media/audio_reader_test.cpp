#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "tests/support/channel_turns.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/outsized_files.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

using testing::littleEndian;
using testing::StandardClip;
using testing::standardClip;
using testing::writeWav;

double rms(const float* samples, size_t count, size_t stride = 1) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i * stride]) * samples[i * stride];
    return count ? std::sqrt(sum / count) : 0;
}

// Rising zero crossings per second.
double frequency(const float* samples, size_t count, int rate, size_t stride = 1) {
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        if (samples[(i - 1) * stride] < 0 && samples[i * stride] >= 0)
            ++crossings;
    }
    return crossings * double(rate) / count;
}

TEST(AudioReaderTest, ReadsTheToneAtTheRequestedRateAndChannels) {
    struct Case {
        int rate, channels;
    };
    // The file's own format, the waveform's (mono 44.1 kHz) and a lower rate.
    for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{22050, 2}}) {
        auto samples = readAllAudio(standardClip(StandardClip::BarsAndTone).string(), c.rate, c.channels);
        ASSERT_TRUE(samples) << errorName(samples.error());
        const size_t frames = samples->size() / c.channels;
        EXPECT_NEAR(double(frames), c.rate * 1.0, c.rate / 30.0) << c.rate;
        // Skip the encoder's fade-in; the tone is 440 Hz on every channel.
        const size_t from = c.rate / 10;
        const size_t count = frames - 2 * from;
        for (int ch = 0; ch < c.channels; ++ch) {
            const float* first = samples->data() + from * c.channels + ch;
            EXPECT_NEAR(frequency(first, count, c.rate, c.channels), 440, 5) << c.rate << " ch " << ch;
            EXPECT_GT(rms(first, count, c.channels), 0.2) << c.rate << " ch " << ch;
        }
    }
}

TEST(AudioReaderTest, SeekIsExactToTheSample) {
    const std::string path = standardClip(StandardClip::AudioOnly).string();
    auto whole = readAllAudio(path, 48000, 1);
    ASSERT_TRUE(whole) << errorName(whole.error());
    for (const MediaTime at : {MediaTime{1, 2}, MediaTime{300, 600}, MediaTime{12345, 48000}, MediaTime{0, 1}}) {
        auto tail = readAllAudio(path, 48000, 1, at);
        ASSERT_TRUE(tail) << errorName(tail.error());
        const size_t offset = static_cast<size_t>(at.convertedTo(48000).value);
        ASSERT_GE(whole->size(), offset + 4800);
        ASSERT_GE(tail->size(), 4800u);
        EXPECT_NEAR(double(tail->size()), double(whole->size() - offset), 1024) << at.description();
        // The same samples, give or take what decoding from another start changes.
        double worst = 0;
        for (size_t i = 0; i < 4800; ++i)
            worst = std::max(worst, double(std::abs((*tail)[i] - (*whole)[offset + i])));
        EXPECT_LT(worst, 0.02) << at.description();
    }
}

TEST(AudioReaderTest, SampleFormatsAndLayoutsAgree) {
    const std::string path = standardClip(StandardClip::BarsAndTone).string();
    auto reference = readAllAudio(path, 48000, 2);
    ASSERT_TRUE(reference);
    struct Case {
        SampleFormat format;
        bool planar;
    };
    for (const Case c :
         {Case{SampleFormat::Float32, true}, Case{SampleFormat::Int16, false}, Case{SampleFormat::Int16, true}}) {
        AudioReaderOptions options;
        options.format = {48000, 2, c.format, c.planar};
        auto reader = AudioReader::open(path, options);
        ASSERT_TRUE(reader) << errorName(reader.error());
        constexpr int kFrames = 2000;
        std::vector<uint8_t> left(kFrames * 4 * 2), right(kFrames * 4);
        uint8_t* buffers[2] = {left.data(), right.data()};
        ASSERT_TRUE(reader.value()->seek({1, 4}) == MediaError::None);
        EXPECT_EQ(reader.value()->position(), (MediaTime{12000, 48000}));
        auto got = reader.value()->read(buffers, kFrames);
        ASSERT_TRUE(got) << errorName(got.error());
        ASSERT_EQ(*got, kFrames);
        EXPECT_EQ(reader.value()->position(), (MediaTime{14000, 48000}));
        for (int i = 0; i < kFrames; i += 97) {
            for (int ch = 0; ch < 2; ++ch) {
                double value = 0;
                const int index = c.planar ? i : i * 2 + ch;
                const uint8_t* plane = c.planar ? buffers[ch] : buffers[0];
                if (c.format == SampleFormat::Float32) {
                    value = reinterpret_cast<const float*>(plane)[index];
                } else {
                    value = reinterpret_cast<const int16_t*>(plane)[index] / 32768.0;
                }
                EXPECT_NEAR(value, (*reference)[(12000 + i) * 2 + ch], 0.02) << i << " ch " << ch;
            }
        }
    }
}

TEST(AudioReaderTest, Errors) {
    AudioReaderOptions options;
    EXPECT_EQ(AudioReader::open(standardClip(StandardClip::VideoOnly).string(), options).error(),
              MediaError::NoSuchTrack);
    options.format.channels = 0;
    EXPECT_EQ(AudioReader::open(standardClip(StandardClip::AudioOnly).string(), options).error(),
              MediaError::InvalidArgument);
    auto reader = AudioReader::open(standardClip(StandardClip::AudioOnly).string());
    ASSERT_TRUE(reader);
    int16_t wrongType[16];
    EXPECT_EQ(reader.value()->read(wrongType, 8).error(), MediaError::InvalidArgument);
}

// A Matroska element: its id bytes, an eight-byte size and the payload.
std::string ebml(std::string id, const std::string& payload) {
    id += '\x01';
    for (int shift = 48; shift >= 0; shift -= 8)
        id += static_cast<char>((payload.size() >> shift) & 0xFF);
    return id + payload;
}

std::string bigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

TEST(AudioReaderTest, TimestampsBeyondAnySampleCountDoNotOverflow) {
    // One block of mono 8 kHz PCM whose cluster starts 2^62 ms in: at 48 kHz that time is past the
    // range of a 64-bit sample count.
    const std::string header = ebml("\x1A\x45\xDF\xA3", ebml("\x42\x82", "matroska"));
    const std::string info = ebml("\x15\x49\xA9\x66", ebml("\x2A\xD7\xB1", bigEndian(1000000, 4)));
    const std::string audio = ebml("\xB5", bigEndian(0x40BF400000000000, 8)) +  // 8000.0
                              ebml("\x9F", bigEndian(1, 1)) + ebml("\x62\x64", bigEndian(16, 1));
    const std::string track = ebml("\xD7", bigEndian(1, 1)) + ebml("\x73\xC5", bigEndian(1, 1)) +
                              ebml("\x83", bigEndian(2, 1)) + ebml("\x86", "A_PCM/INT/LIT") + ebml("\xE1", audio);
    const std::string tracks = ebml("\x16\x54\xAE\x6B", ebml("\xAE", track));
    const std::string block = std::string("\x81\x00\x00\x80", 4) + std::string(800 * 2, '\x10');
    const std::string cluster =
        ebml("\x1F\x43\xB6\x75", ebml("\xE7", bigEndian(uint64_t{1} << 62, 8)) + ebml("\xA3", block));
    const auto path = testing::makeTempFolder("far") / "far.mkv";
    std::ofstream(path, std::ios::binary) << header << ebml("\x18\x53\x80\x67", info + tracks + cluster);

    auto reader = AudioReader::open(path.string());
    ASSERT_TRUE(reader) << errorName(reader.error());
    std::vector<float> samples(2 * 4800);
    auto got = reader.value()->read(samples.data(), 4800);
    ASSERT_TRUE(got) << errorName(got.error());
    EXPECT_GT(*got, 0);
    EXPECT_TRUE(reader.value()->position().isValid());
    ASSERT_EQ(reader.value()->seek(MediaTime{1, 2}), MediaError::None);
    got = reader.value()->read(samples.data(), 4800);
    ASSERT_TRUE(got) << errorName(got.error());
}

// A WAV header may state any rate, channel count, sample size and block size. A rate or a channel
// count that no recording has is refused when the track is opened (setting up a resampler from
// about 1 GHz alone would take seconds, and one from 1 Hz would make 48,000 samples of each); the
// others are read, or refused, without anything sized from them beyond the 160 bytes of sound the
// file holds.
TEST(AudioReaderTest, HeaderNumbersAtTheirExtremesSizeNothing) {
    struct Case {
        const char* name;
        uint32_t rate;
        uint32_t channels;
        uint32_t bits;
        uint32_t blockAlign;
        bool refusedAsSound;  // by the probe and the reader, as a rate or channel count no recording has
    };
    const Case cases[] = {
        {"about 1 GHz", 0x40001F40, 1, 16, 2, true},
        {"1 Hz", 1, 1, 16, 2, true},
        {"0 Hz", 0, 1, 16, 2, true},
        {"just below 8 kHz", 7999, 1, 16, 2, true},
        {"just above 384 kHz", 384001, 1, 16, 2, true},
        {"384 kHz", 384000, 1, 16, 2, false},
        {"8 kHz", 8000, 1, 16, 2, false},
        {"65 channels", 48000, 65, 16, 130, true},
        {"65535 channels", 48000, 65535, 16, 2, true},
        {"0 channels", 48000, 0, 16, 2, true},
        {"0 bits", 48000, 1, 0, 2, false},
        {"65535 bits", 48000, 1, 65535, 2, false},
        {"block of 0 bytes", 48000, 1, 16, 0, false},
        {"block of 65535 bytes", 48000, 1, 16, 65535, false},
    };
    const std::string data(160, '\x10');
    const std::filesystem::path folder = testing::makeTempFolder("rate");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder / "header.wav";
        writeWav(path, c.rate, c.channels, c.bits, c.blockAlign, data);
        testing::resetPeakMemory();

        const MediaResult<AssetInfo> info = probeAsset(path.string());
        auto reader = AudioReader::open(path.string());
        if (c.refusedAsSound) {
            EXPECT_TRUE(!info || (info->tracks.empty() && info->unreadableSound.size() <= 1));
            EXPECT_FALSE(reader);
            continue;
        }
        if (!reader)
            continue;
        std::vector<float> samples(2 * 1024);
        int64_t frames = 0;
        for (int block = 0; block < 100; ++block) {
            const auto got = reader.value()->read(samples.data(), 1024);
            if (!got || *got == 0)
                break;
            frames += *got;
        }
        // 160 bytes at 8 kHz or more, as 48 kHz sound: under 6 x 160 sample frames.
        EXPECT_LE(frames, 6 * 160);
        EXPECT_LT(testing::peakMemoryBytes(), int64_t{1} << 30);
    }
}

// A 16-bit WAV file of `channels` channels, 0.25 s at 48 kHz: a 1 kHz tone at half scale on the
// channels `toned` picks, silence on the others. A plain WAV header names no speakers.
void writeChannelsWav(const std::filesystem::path& path, int channels, const std::function<bool(int)>& toned) {
    constexpr uint32_t kRate = 48000;
    constexpr int kFrames = kRate / 4;
    std::string data;
    data.reserve(static_cast<size_t>(kFrames) * channels * 2);
    for (int i = 0; i < kFrames; ++i) {
        const auto value = static_cast<int16_t>(std::lround(16383 * std::sin(2 * M_PI * 1000 * i / kRate)));
        for (int channel = 0; channel < channels; ++channel)
            data += littleEndian(static_cast<uint16_t>(toned(channel) ? value : 0), 2);
    }
    writeWav(path, kRate, channels, 16, 2 * channels, data);
}

// Every channel count a sound track may have reads into the channels asked for: the export's stereo
// and the waveform's mono. A plain WAV header names no speakers, so its channels are mixed evenly and
// the tone each of them carries is heard at its own level.
TEST(AudioReaderTest, EveryChannelCountMixesToTheChannelsAskedFor) {
    const std::filesystem::path folder = testing::makeTempFolder("channels");
    for (int channels = 1; channels <= kMostChannels; ++channels) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::filesystem::path path = folder / (std::to_string(channels) + ".wav");
        writeChannelsWav(path, channels, [](int) { return true; });
        for (const int wanted : {2, 1}) {
            auto samples = readAllAudio(path.string(), 48000, wanted);
            ASSERT_TRUE(samples) << wanted << " wanted: " << errorName(samples.error());
            const size_t frames = samples->size() / wanted;
            ASSERT_NEAR(double(frames), 12000, 100) << wanted << " wanted";
            for (int ch = 0; ch < wanted; ++ch) {
                const float* first = samples->data() + 1000 * wanted + ch;
                EXPECT_NEAR(frequency(first, frames - 2000, 48000, wanted), 1000, 20) << ch << " of " << wanted;
                EXPECT_GT(rms(first, frames - 2000, wanted), 0.2) << ch << " of " << wanted;
            }
        }
    }
    // One channel of 64 alone is heard too.
    const std::filesystem::path lone = folder / "lone.wav";
    writeChannelsWav(lone, kMostChannels, [](int channel) { return channel == kMostChannels - 1; });
    auto samples = readAllAudio(lone.string(), 48000, 1);
    ASSERT_TRUE(samples) << errorName(samples.error());
    EXPECT_NEAR(frequency(samples->data() + 1000, samples->size() - 2000, 48000), 1000, 20);
    EXPECT_GT(rms(samples->data() + 1000, samples->size() - 2000), 0.002);
}

// The errors the media libraries log while it lives. The libraries' log goes to one callback per
// process, which it takes over meanwhile.
class LibraryErrors {
public:
    LibraryErrors() { av_log_set_callback(&LibraryErrors::keep); }
    ~LibraryErrors() { av_log_set_callback(av_log_default_callback); }
    LibraryErrors(const LibraryErrors&) = delete;
    LibraryErrors& operator=(const LibraryErrors&) = delete;

    static std::vector<std::string> lines() {
        std::lock_guard lock(mutex());
        return kept();
    }

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static std::vector<std::string>& kept() {
        static std::vector<std::string> shared;
        return shared;
    }
    static void keep(void*, int level, const char* format, va_list arguments) {
        if (level > AV_LOG_ERROR)
            return;
        char line[1024];
        std::vsnprintf(line, sizeof line, format, arguments);
        std::lock_guard lock(mutex());
        kept().push_back(line);
    }
};

// A Matroska movie larger than the end of it that the probe looks at, its sound 64 channels of PCM in
// large blocks: its demuxer is never moved into the middle of a block, where it would take sound
// samples for the file's structure, and the sound is read whole with the beep in place.
TEST(AudioReaderTest, LargeMatroskaSoundIsReadWithoutLosingItsPlace) {
    const std::filesystem::path path = testing::makeTempFolder("large-pcm") / "ch64.mkv";
    ASSERT_EQ(testing::writeFlashClip(path, testing::manyChannelSpec(64)), "");
    ASSERT_GT(std::filesystem::file_size(path), uintmax_t{8} << 20);
    const LibraryErrors errors;
    const auto samples = readAllAudio(path.string(), 48000, 1);
    ASSERT_TRUE(samples) << errorName(samples.error());
    EXPECT_EQ(LibraryErrors::lines(), std::vector<std::string>{});
    EXPECT_NEAR(double(samples->size()) / 48000, 3, 0.05);
    EXPECT_NEAR(testing::firstBeepSeconds(path.string()), 2, 0.02);
}

// A file that names its speakers is mixed by them: a 5.1 WAV file's tone on the centre speaker alone
// is heard in both stereo channels alike, where an even mix would put the third channel on the left.
TEST(AudioReaderTest, NamedSpeakersAreMixedBySpeaker) {
    const std::filesystem::path path = testing::makeTempFolder("named") / "centre.wav";
    ASSERT_EQ(testing::runFfmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=0.5:r=48000", "-af", "pan=5.1|FC=c0", "-c:a",
                                  "pcm_s16le", path.string()}),
              "");
    const auto samples = readAllAudio(path.string(), 48000, 2);
    ASSERT_TRUE(samples) << errorName(samples.error());
    const size_t frames = samples->size() / 2;
    ASSERT_GT(frames, 4000u);
    const double left = rms(samples->data() + 2000, frames - 4000, 2);
    const double right = rms(samples->data() + 2001, frames - 4000, 2);
    EXPECT_GT(left, 0.05);
    EXPECT_NEAR(right, left, 0.01 * left);
}

// Channels that name no speakers each reach the channels asked for at the same level, one channel at
// a time in every position, whatever their count, in a plain WAV file and remuxed into Matroska: a
// count that has a default layout (16 as hexadecagonal, 24 as 22.2) is not mixed by speakers the file
// never named, which would drop the channels that stereo has no place for.
struct ChannelCounts {
    const char* container;
    int first;
    int last;
};

void PrintTo(const ChannelCounts& counts, std::ostream* out) {
    *out << counts.first << " to " << counts.last << " channels in " << counts.container;
}

class UnnamedChannelsTest : public ::testing::TestWithParam<ChannelCounts> {};

TEST_P(UnnamedChannelsTest, EveryChannelIsHeardAlone) {
    const ChannelCounts counts = GetParam();
    const std::filesystem::path folder = testing::makeTempFolder("turns");
    for (int channels = counts.first; channels <= counts.last; ++channels) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::filesystem::path path = folder / (std::to_string(channels) + "." + counts.container);
        if (std::string(counts.container) == "wav")
            testing::writeChannelTurnsWav(path, channels);
        else
            ASSERT_EQ(testing::writeChannelTurnsMovie(path, channels), "");
        for (const int wanted : {2, 1}) {
            const auto samples = readAllAudio(path.string(), testing::kTurnRate, wanted);
            ASSERT_TRUE(samples) << errorName(samples.error());
            const std::vector<double> levels = testing::turnLevels(*samples, wanted, testing::kTurnRate, channels);
            // Evenly: each channel alone at 1 / channels of its level in mono, at least that in stereo.
            const double even = testing::kTurnToneLevel / channels;
            for (int channel = 0; channel < channels; ++channel) {
                EXPECT_GT(levels[channel], 0.95 * even) << "channel " << channel << ", " << wanted << " wanted";
                if (wanted == 1)
                    EXPECT_LT(levels[channel], 1.05 * even) << "channel " << channel << " in mono";
            }
        }
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, UnnamedChannelsTest,
                         ::testing::ValuesIn(std::vector<ChannelCounts>{{"wav", 1, 8},
                                                                        {"wav", 9, 16},
                                                                        {"wav", 17, 24},
                                                                        {"wav", 25, 32},
                                                                        {"wav", 33, 40},
                                                                        {"wav", 41, 48},
                                                                        {"wav", 49, 56},
                                                                        {"wav", 57, 64},
                                                                        {"mkv", 1, 8},
                                                                        {"mkv", 9, 16},
                                                                        {"mkv", 17, 24},
                                                                        {"mkv", 25, 32},
                                                                        {"mkv", 33, 40},
                                                                        {"mkv", 41, 48},
                                                                        {"mkv", 49, 56},
                                                                        {"mkv", 57, 64}}),
                         [](const ::testing::TestParamInfo<ChannelCounts>& info) {
                             return std::string(info.param.container) + "_" + std::to_string(info.param.first) +
                                    "_to_" + std::to_string(info.param.last);
                         });

}  // namespace
}  // namespace glimra::media
