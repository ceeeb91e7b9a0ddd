/*
 * Turns quality and export choices into the frame size, container and extension.
 */
#include "Glimra/model/setting_enums.h"

namespace glimra::model {

Size frameSize(VideoQuality quality) {
    switch (quality) {
        case VideoQuality::hd720:
            return {1280, 720};
        case VideoQuality::hd1080:
            return {1920, 1080};
        case VideoQuality::uhd4k:
            return {3840, 2160};
    }
    // Reached only when the value is none of the three enumerators; 1080p then stands in.
    return {1920, 1080};
}

MovieFileType movieFileType(ExportFormat format) {
    return format == ExportFormat::mp4 ? MovieFileType::mpeg4Movie : MovieFileType::quickTimeMovie;
}

std::string_view fileExtension(ExportFormat format) {
    // Tests the same case as movieFileType, so extension and container agree.
    return format == ExportFormat::mp4 ? "mp4" : "mov";
}

}  // namespace glimra::model
