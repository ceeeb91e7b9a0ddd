#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Matroska files with their timestamps or their sound's stated sample rate rewritten, as damaged
// recorders and editing tools leave them, which the ffmpeg command line cannot write: it mends
// timestamps that step back and states the rate it encoded. Made at test time from a clean file.
namespace glimra::testing {

struct MatroskaRewrite {
    // The new time of a block, in the file's timestamp units (milliseconds as ffmpeg writes them),
    // from whether it is the sound's and its time in the file. None keeps every block's time.
    std::function<uint64_t(bool sound, int64_t time)> stamp;
    // The sample rate every sound track's header states; none keeps theirs.
    std::optional<double> sampleRate;
};

namespace matroska_detail {

constexpr uint32_t kSegment = 0x18538067, kCluster = 0x1F43B675, kSeekHead = 0x114D9B74, kCues = 0x1C53BB6B,
                   kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackType = 0x83, kAudio = 0xE1,
                   kSamplingFrequency = 0xB5, kClusterTimestamp = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0,
                   kBlock = 0xA1, kVoid = 0xEC, kCrc32 = 0xBF;

struct Element {
    uint32_t id = 0;
    size_t header = 0;  // where its header starts
    size_t data = 0;    // where its data starts
    size_t end = 0;     // where its data ends
};

// The element starting at `at`, within `limit`; none when the bytes do not hold one.
inline std::optional<Element> elementAt(const std::vector<uint8_t>& bytes, size_t at, size_t limit) {
    if (at >= limit)
        return std::nullopt;
    const auto vintLength = [](uint8_t first) {
        int length = 1;
        for (uint8_t mask = 0x80; mask != 0 && (first & mask) == 0; mask >>= 1)
            ++length;
        return length;
    };
    Element element;
    element.header = at;
    const int idLength = vintLength(bytes[at]);
    if (idLength > 4 || at + idLength >= limit)
        return std::nullopt;
    for (int i = 0; i < idLength; ++i)
        element.id = (element.id << 8) | bytes[at + i];
    at += idLength;
    const int sizeLength = vintLength(bytes[at]);
    if (sizeLength > 8 || at + sizeLength > limit)
        return std::nullopt;
    uint64_t size = bytes[at] & (0xFF >> sizeLength);
    bool unknown = size == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        size = (size << 8) | bytes[at + i];
        unknown = unknown && bytes[at + i] == 0xFF;
    }
    element.data = at + sizeLength;
    element.end = unknown || size > limit - element.data ? limit : element.data + size;
    return element;
}

inline std::vector<Element> children(const std::vector<uint8_t>& bytes, const Element& parent) {
    std::vector<Element> found;
    for (auto child = elementAt(bytes, parent.data, parent.end); child;
         child = elementAt(bytes, child->end, parent.end))
        found.push_back(*child);
    return found;
}

inline uint64_t unsignedValue(const std::vector<uint8_t>& bytes, const Element& element) {
    uint64_t value = 0;
    for (size_t i = element.data; i < element.end; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

inline void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace matroska_detail

// Writes `to` as `from` with its blocks' times and its sound's stated rate rewritten. Each block goes
// into a cluster of its own, whose time is the block's; the index and the seek head are left out,
// so readers find the blocks by reading. An empty string on success, else what failed.
inline std::string rewriteMatroska(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const MatroskaRewrite& rewrite) {
    using namespace matroska_detail;
    std::ifstream in(from, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return "could not read " + from.string();
    const auto header = elementAt(bytes, 0, bytes.size());
    const auto segment = header ? elementAt(bytes, header->end, bytes.size()) : std::nullopt;
    if (!segment || segment->id != kSegment)
        return from.string() + " holds no Matroska segment";

    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(segment->header));
    appendBigEndian(out, kSegment, 4);
    appendBigEndian(out, 0x01FFFFFFFFFFFFFF, 8);  // of unknown size
    std::map<uint64_t, bool> soundTracks;         // by track number
    for (const Element& part : children(bytes, *segment)) {
        if (part.id == kSeekHead || part.id == kCues || part.id == kVoid)
            continue;
        if (part.id == kTracks) {
            std::vector<uint8_t> tracks(bytes.begin() + static_cast<ptrdiff_t>(part.header),
                                        bytes.begin() + static_cast<ptrdiff_t>(part.end));
            for (const Element& entry : children(bytes, part)) {
                if (entry.id == kCrc32)  // no longer what the changed bytes sum to: void
                    tracks[entry.header - part.header] = kVoid;
                if (entry.id != kTrackEntry)
                    continue;
                uint64_t number = 0;
                bool sound = false;
                for (const Element& field : children(bytes, entry)) {
                    if (field.id == kTrackNumber)
                        number = unsignedValue(bytes, field);
                    if (field.id == kTrackType)
                        sound = unsignedValue(bytes, field) == 2;
                    if (field.id != kAudio || !rewrite.sampleRate)
                        continue;
                    for (const Element& property : children(bytes, field)) {
                        const size_t length = property.end - property.data;
                        if (property.id != kSamplingFrequency || (length != 4 && length != 8))
                            continue;
                        uint64_t raw = 0;
                        if (length == 8) {
                            std::memcpy(&raw, &*rewrite.sampleRate, 8);
                        } else {
                            const float narrow = static_cast<float>(*rewrite.sampleRate);
                            uint32_t raw32 = 0;
                            std::memcpy(&raw32, &narrow, 4);
                            raw = raw32;
                        }
                        for (size_t i = 0; i < length; ++i)
                            tracks[property.data - part.header + i] =
                                static_cast<uint8_t>(raw >> (8 * (length - 1 - i)));
                    }
                }
                soundTracks[number] = sound;
            }
            out.insert(out.end(), tracks.begin(), tracks.end());
            continue;
        }
        if (part.id != kCluster) {
            out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(part.header),
                       bytes.begin() + static_cast<ptrdiff_t>(part.end));
            continue;
        }
        int64_t clusterTime = 0;
        for (const Element& child : children(bytes, part)) {
            if (child.id == kClusterTimestamp)
                clusterTime = static_cast<int64_t>(unsignedValue(bytes, child));
            if (child.id != kSimpleBlock && child.id != kBlockGroup)
                continue;
            std::vector<uint8_t> block(bytes.begin() + static_cast<ptrdiff_t>(child.header),
                                       bytes.begin() + static_cast<ptrdiff_t>(child.end));
            size_t blockData = child.data;  // the block's track number, then its relative time
            if (child.id == kBlockGroup) {
                blockData = 0;
                for (const Element& inGroup : children(bytes, child))
                    if (inGroup.id == kBlock)
                        blockData = inGroup.data;
                if (blockData == 0)
                    continue;
            }
            int numberLength = 1;
            for (uint8_t mask = 0x80; mask != 0 && (bytes[blockData] & mask) == 0; mask >>= 1)
                ++numberLength;
            if (numberLength > 8 || blockData + numberLength + 2 > child.end)
                continue;
            const uint64_t number = bytes[blockData] & (0xFF >> numberLength);
            const size_t relative = blockData + numberLength;
            const auto offset = static_cast<int16_t>((bytes[relative] << 8) | bytes[relative + 1]);
            const int64_t time = clusterTime + offset;
            const uint64_t stamped = rewrite.stamp ? rewrite.stamp(soundTracks[number], time) : uint64_t(time);
            block[relative - child.header] = 0;
            block[relative - child.header + 1] = 0;
            appendBigEndian(out, kCluster, 4);
            appendBigEndian(out, (uint64_t{1} << 56) | (block.size() + 10), 8);
            appendBigEndian(out, kClusterTimestamp, 1);
            out.push_back(0x88);
            appendBigEndian(out, stamped, 8);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    std::ofstream written(to, std::ios::binary | std::ios::trunc);
    written.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    written.close();
    return written ? "" : "could not write " + to.string();
}

}  // namespace glimra::testing
