#include "Glimra/timeline_view/core/waveform_data.h"

namespace glimra::timeline_view {

const char* describe(WaveformError::Code code) {
    switch (code) {
        case WaveformError::Code::noAudioTrack:
            return "No audio track found";
        case WaveformError::Code::readerFailed:
            return "Failed to read audio data";
        case WaveformError::Code::openFailed:
            return "The file could not be opened as media";
    }
    return "Failed to read audio data";
}

}  // namespace glimra::timeline_view
