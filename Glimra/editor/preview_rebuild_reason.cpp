/*
 * Converts raw numbers to rebuild reasons and maps each reason to its slot in the fingerprint
 * store; both lookups share one switch.
 */
#include "Glimra/editor/preview_rebuild_reason.h"

namespace glimra::editor {

std::optional<PreviewRebuildReason> previewRebuildReason(int rawValue) {
    if (rawValue < 1 || rawValue > 3)
        return std::nullopt;
    return static_cast<PreviewRebuildReason>(rawValue);
}

std::optional<int64_t>& PreviewFingerprintStore::operator[](PreviewRebuildReason reason) {
    switch (reason) {
        case PreviewRebuildReason::audioMix:
            return audioMix;
        case PreviewRebuildReason::visualStyle:
            return visualStyle;
        case PreviewRebuildReason::structural:
            break;
    }
    return structural;
}

const std::optional<int64_t>& PreviewFingerprintStore::operator[](PreviewRebuildReason reason) const {
    // The overload called here only picks a member and writes nothing, so casting const away
    // changes no state.
    return const_cast<PreviewFingerprintStore&>(*this)[reason];
}

}  // namespace glimra::editor
