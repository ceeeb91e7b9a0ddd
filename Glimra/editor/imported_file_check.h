#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Glimra/editor/media_probe.h"
#include "platform/media/asset_probe.h"

// What the import of chosen movie files tells the user about each file from one look at it: why a
// file cannot be imported at all, or that it can be imported only in part.
//
// Thread: any (pure rules).
namespace glimra::editor {

// Why a file of no bytes cannot be imported.
inline constexpr const char* kEmptyFileReason = "The file is empty.";

// Why a sound track cannot be read as sound: "Its sound cannot be read: it states a sample rate of
// 1 Hz." (or a channel count, or a rate its timestamps do not run at).
std::string unreadableSoundReason(const media::UnreadableSound& sound);

// The log line that tells why a file's sound is left out: "Sound left out of <file name>: <reason>".
std::string soundLeftOutLine(const std::string& fileName, const std::string& reason);

// Why a file whose picture is too large cannot be used, naming the size it states: "Its picture of
// 16240 × 16240 pixels is larger than 8192 pixels a side or 8192 × 4320 pixels in all."; without a
// size, the media layer's sentence.
std::string oversizedPictureReason(const std::optional<media::PixelSize>& stated);

// The name as the window quotes it: “name”.
std::string quotedFileName(const std::string& fileName);

// Why a look found no usable length: the probe's own reason ("The file could not be found.", "The
// file is empty.", ...), else for a file longer than a project holds "It is 13 hours long, longer
// than the 12 hours a project holds.", else "Its length cannot be read."; none when it found one.
std::optional<std::string> unusableFileReason(const MediaFacts& facts);

// A file is imported when it could be read, holds a picture and has a length. Otherwise the
// sentence that says so, naming the file: "“name” cannot be imported. <reason>"; none when it can be
// imported.
std::optional<std::string> importRefusal(const std::string& fileName, const MediaFacts& facts);
// The same sentence for a file a load leaves out because it has no usable length (a file without a
// picture is loaded for its sound); none when it has one.
std::optional<std::string> loadRefusal(const std::string& fileName, const MediaFacts& facts);

// A command's refusal of a file without a usable length, naming it and saying why: "<sentence>
// “name”. <reason>" ("Could not load video file “take.mov”. The file could not be found.").
std::string unloadableFileMessage(std::string_view sentence, const std::string& fileName, const MediaFacts& facts);

// A notice for a file whose data ends before the length its header states: only its readable part
// is imported.
struct ShortFileNotice {
    std::string title;   // "“name” ends early"
    std::string detail;  // "Only the first 4.0 of its 6.0 seconds can be read."
    bool operator==(const ShortFileNotice&) const = default;
};
std::optional<ShortFileNotice> shortFileNotice(const std::string& fileName, const MediaFacts& facts);

}  // namespace glimra::editor
