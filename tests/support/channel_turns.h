#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/flash_and_beep.h"

// Sound whose channels take turns, so that one file per channel count shows whether each channel is
// heard, one channel at a time: in a file of N channels, channel k alone carries a 1 kHz tone during
// turn k + 1, and the first and last turns are silent. Written as plain WAV files, whose header names
// no speakers, and remuxed as they are beside a small picture into Matroska by the ffmpeg command line.
namespace glimra::testing {

inline constexpr int kTurnRate = 8000;
inline constexpr int kTurnFrames = kTurnRate / 25;  // 40 ms
inline constexpr double kTurnSeconds = double(kTurnFrames) / kTurnRate;
inline constexpr double kTurnAmplitude = 0.5;  // of full scale
// The level (RMS) of the tone as it is written.
inline const double kTurnToneLevel = kTurnAmplitude / std::sqrt(2.0);

inline std::string littleEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A PCM WAV file whose plain header states these numbers, holding `data` as its sound.
inline void writeWav(const std::filesystem::path& path, uint32_t rate, uint32_t channels, uint32_t bits,
                     uint32_t blockAlign, const std::string& data) {
    const std::string fmt = littleEndian(1, 2) + littleEndian(channels, 2) + littleEndian(rate, 4) +
                            littleEndian(rate * blockAlign, 4) + littleEndian(blockAlign, 2) + littleEndian(bits, 2);
    const std::string body =
        "WAVEfmt " + littleEndian(16, 4) + fmt + "data" + littleEndian(static_cast<uint32_t>(data.size()), 4) + data;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "RIFF" << littleEndian(static_cast<uint32_t>(body.size()), 4) << body;
}

// How long the sound of `channels` taking turns lasts, seconds.
inline double channelTurnsSeconds(int channels) {
    return (channels + 2) * kTurnSeconds;
}

// 16-bit sound of `channels` channels at kTurnRate taking turns, as a plain WAV file.
inline void writeChannelTurnsWav(const std::filesystem::path& path, int channels) {
    const int frames = (channels + 2) * kTurnFrames;
    std::string data(static_cast<size_t>(frames) * channels * 2, '\0');
    for (int i = kTurnFrames; i < frames - kTurnFrames; ++i) {
        const int channel = i / kTurnFrames - 1;
        const double wave = std::sin(2 * M_PI * 1000 * i / kTurnRate);
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * kTurnAmplitude * wave)));
        data.replace((static_cast<size_t>(i) * channels + channel) * 2, 2, littleEndian(value, 2));
    }
    writeWav(path, kTurnRate, channels, 16, 2 * channels, data);
}

// The same sound in Matroska beside a second of small pictures (longer where the sound is), the WAV
// file's sound copied as it is. The WAV file is left beside it ("<path>.wav").
inline std::string writeChannelTurnsMovie(const std::filesystem::path& path, int channels) {
    const std::string wav = path.string() + ".wav";
    writeChannelTurnsWav(wav, channels);
    const double seconds = std::max(1.0, std::ceil(channelTurnsSeconds(channels)));
    return runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=10:d=" + std::to_string(seconds), "-i", wav, "-map",
                      "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "copy", "-f", "matroska",
                      path.string()});
}

// How loud each channel's turn is in sound read back as `outputs` interleaved channels at `rate`: the
// RMS of the middle half of the turn in the loudest output channel, for each of `channels` turns.
inline std::vector<double> turnLevels(const std::vector<float>& samples, int outputs, int rate, int channels) {
    std::vector<double> levels;
    const auto frames = static_cast<int64_t>(samples.size() / outputs);
    const auto turn = static_cast<int64_t>(std::llround(kTurnSeconds * rate));
    for (int channel = 0; channel < channels; ++channel) {
        const int64_t from = (channel + 1) * turn + turn / 4, to = std::min(frames, from + turn / 2);
        double loudest = 0;
        for (int output = 0; output < outputs; ++output) {
            double sum = 0;
            for (int64_t i = from; i < to; ++i)
                sum += double(samples[i * outputs + output]) * samples[i * outputs + output];
            loudest = std::max(loudest, to > from ? std::sqrt(sum / double(to - from)) : 0.0);
        }
        levels.push_back(loudest);
    }
    return levels;
}

// A plain WAV file of `channels` channels at 48 kHz remuxed as it is into Matroska beside small
// pictures, as the ffmpeg command line stores one: 16-bit sound in packets of 4096 bytes (32 samples,
// 0.67 ms, of 64 channels) stamped to the millisecond. Two seconds, silent but for a 1 kHz beep at
// 0.9 of full scale from 1 s to 1.2 s on channel `beeping` alone. The WAV file is left beside it.
inline constexpr double kLoneBeepAt = 1.0;
// The loudness (RMS) of a tenth of a second of mono sound at 48 kHz from `seconds` on, where the
// samples start at `first` seconds.
inline double tenthLoudness(const std::vector<float>& samples, double seconds, double first = 0) {
    const auto from = static_cast<size_t>(std::max(0.0, std::round((seconds - first) * 48000)));
    double sum = 0;
    for (size_t i = from; i < from + 4800 && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / 4800);
}
inline std::string writeLoneChannelBeepMovie(const std::filesystem::path& path, int channels, int beeping) {
    constexpr int kRate = 48000;
    constexpr int kFrames = 2 * kRate;
    std::string data(static_cast<size_t>(kFrames) * channels * 2, '\0');
    for (int i = static_cast<int>(kLoneBeepAt * kRate); i < static_cast<int>((kLoneBeepAt + 0.2) * kRate); ++i) {
        const double wave = 0.9 * std::sin(2 * M_PI * 1000 * i / kRate);
        const auto value = static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * wave)));
        data.replace((static_cast<size_t>(i) * channels + beeping) * 2, 2, littleEndian(value, 2));
    }
    const std::string wav = path.string() + ".wav";
    writeWav(wav, kRate, channels, 16, 2 * channels, data);
    return runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=10:d=2", "-i", wav, "-map", "0:v", "-map", "1:a",
                      "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "copy", "-f", "matroska", path.string()});
}

}  // namespace glimra::testing
