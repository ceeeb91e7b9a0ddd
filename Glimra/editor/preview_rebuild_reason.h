#pragma once

#include <cstdint>
#include <optional>

// How much of the live preview an edit asks to rebuild, and the fingerprints the preview keeps per
// kind of rebuild.
//
// Thread: any (values).
namespace glimra::editor {

// Ordered by strength: a stronger reason covers the work of a weaker one.
enum class PreviewRebuildReason {
    audioMix = 1,     // volumes, mutes and the voice chain of the audio mix
    visualStyle = 2,  // the look of the picture on the existing composition
    structural = 3,   // the whole composition: tracks, clips, media
};

// Nothing for a raw value outside 1 ... 3.
std::optional<PreviewRebuildReason> previewRebuildReason(int rawValue);
inline int rawValue(PreviewRebuildReason reason) {
    return static_cast<int>(reason);
}
inline PreviewRebuildReason stronger(PreviewRebuildReason a, PreviewRebuildReason b) {
    return rawValue(a) >= rawValue(b) ? a : b;
}

// One optional fingerprint per reason; absent until one is recorded. Fingerprints are values of one
// run of the program only and are never stored.
struct PreviewFingerprintStore {
    std::optional<int64_t> audioMix;
    std::optional<int64_t> visualStyle;
    std::optional<int64_t> structural;

    std::optional<int64_t>& operator[](PreviewRebuildReason reason);
    const std::optional<int64_t>& operator[](PreviewRebuildReason reason) const;

    bool operator==(const PreviewFingerprintStore&) const = default;
};

}  // namespace glimra::editor
