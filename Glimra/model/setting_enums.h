#pragma once

#include <string_view>
#include <utility>

#include "Glimra/model/geometry.h"
#include "platform/foundation/enum_strings.h"

// The recording and export choices. Each case's raw string (EnumStrings below) is its stored form in
// the settings and project files, its identity in lists and its label in pickers; the tables list
// the cases in the order pickers show them.
//
// Thread: any (values).
namespace glimra::model {

enum class VideoQuality { hd720, hd1080, uhd4k };
enum class AspectRatio { vertical, horizontal, square, portrait, cinema };
enum class ExportFormat { mov, mp4, prores };
enum class CameraOrientationMode { automatic, portrait, landscape };
enum class RecordingMode { cameraOnly, screenOnly, cameraPlusScreen };
enum class TransitionType { cut, crossfade, slideLeft, slideRight, zoom };

enum class MovieFileType { quickTimeMovie, mpeg4Movie };

// The landscape frame size: 1280 x 720, 1920 x 1080 or 3840 x 2160.
Size frameSize(VideoQuality quality);

// ProRes selects no codec of its own: it is written exactly like MOV.
MovieFileType movieFileType(ExportFormat format);
// "mov" or "mp4", without the dot.
std::string_view fileExtension(ExportFormat format);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::VideoQuality> {
    static constexpr std::pair<model::VideoQuality, std::string_view> kTable[] = {
        {model::VideoQuality::hd720, "720p"},
        {model::VideoQuality::hd1080, "1080p"},
        {model::VideoQuality::uhd4k, "4K"},
    };
};

template <>
struct EnumStrings<model::AspectRatio> {
    static constexpr std::pair<model::AspectRatio, std::string_view> kTable[] = {
        {model::AspectRatio::vertical, "9:16"}, {model::AspectRatio::horizontal, "16:9"},
        {model::AspectRatio::square, "1:1"},    {model::AspectRatio::portrait, "4:5"},
        {model::AspectRatio::cinema, "21:9"},
    };
};

template <>
struct EnumStrings<model::ExportFormat> {
    static constexpr std::pair<model::ExportFormat, std::string_view> kTable[] = {
        {model::ExportFormat::mov, "MOV"},
        {model::ExportFormat::mp4, "MP4"},
        {model::ExportFormat::prores, "ProRes"},
    };
};

template <>
struct EnumStrings<model::CameraOrientationMode> {
    static constexpr std::pair<model::CameraOrientationMode, std::string_view> kTable[] = {
        {model::CameraOrientationMode::automatic, "Auto"},
        {model::CameraOrientationMode::portrait, "Portrait"},
        {model::CameraOrientationMode::landscape, "Landscape"},
    };
};

template <>
struct EnumStrings<model::RecordingMode> {
    static constexpr std::pair<model::RecordingMode, std::string_view> kTable[] = {
        {model::RecordingMode::cameraOnly, "Camera"},
        {model::RecordingMode::screenOnly, "Screen"},
        {model::RecordingMode::cameraPlusScreen, "Both"},
    };
};

template <>
struct EnumStrings<model::TransitionType> {
    static constexpr std::pair<model::TransitionType, std::string_view> kTable[] = {
        {model::TransitionType::cut, "Cut"},
        {model::TransitionType::crossfade, "Crossfade"},
        {model::TransitionType::slideLeft, "Slide Left"},
        {model::TransitionType::slideRight, "Slide Right"},
        {model::TransitionType::zoom, "Zoom"},
    };
};

}  // namespace glimra
