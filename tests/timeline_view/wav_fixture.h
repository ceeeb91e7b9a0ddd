#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// Writes mono 16-bit PCM samples as a WAV file, for audio whose shape a test chooses.
namespace glimra::timeline_view::testing {

inline void writeWavFile(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate) {
    const auto put32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

}  // namespace glimra::timeline_view::testing
