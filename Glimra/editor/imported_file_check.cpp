#include "Glimra/editor/imported_file_check.h"

#include <cstdio>

namespace glimra::editor {
namespace {

// Seconds with one decimal; a readable length is rounded down, so that it is never overstated.
std::string tenths(double seconds, bool roundDown) {
    const double shown = roundDown ? static_cast<double>(static_cast<long long>(seconds * 10 + 1e-6)) / 10 : seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", shown);
    return text;
}

}  // namespace

std::string unreadableSoundReason(const media::UnreadableSound& sound) {
    const std::string rate = std::to_string(sound.sampleRate) + " Hz";
    if (sound.rateContradicted)
        return "Its sound cannot be read: its timestamps do not run at the sample rate of " + rate + " it states.";
    if (!media::isReadableSoundFormat(sound.sampleRate, 1))
        return "Its sound cannot be read: it states a sample rate of " + rate + ".";
    return "Its sound cannot be read: it states " + std::to_string(sound.channels) + " channels.";
}

std::string oversizedPictureReason(const std::optional<media::PixelSize>& stated) {
    if (!stated)
        return media::errorText(media::MediaError::PictureTooLarge);
    const auto times = [](auto width, auto height) {
        return std::to_string(width) + " \u00d7 " + std::to_string(height);
    };
    const media::PictureSizeLimit& limit = media::kLargestMoviePicture;
    return "Its picture of " + times(stated->width, stated->height) + " pixels is larger than " +
           std::to_string(limit.maxSide) + " pixels a side or " + times(limit.maxSide, limit.maxArea / limit.maxSide) +
           " pixels in all.";
}

std::string quotedFileName(const std::string& fileName) {
    return "\u201c" + fileName + "\u201d";
}

std::optional<std::string> unusableFileReason(const MediaFacts& facts) {
    if (facts.failure)
        return facts.failure;
    if (!facts.validDuration)
        return "Its length cannot be read.";
    return std::nullopt;
}

std::optional<std::string> importRefusal(const std::string& fileName, const MediaFacts& facts) {
    if (!facts.failure && !facts.hasPicture)
        return quotedFileName(fileName) + " cannot be imported. It has no picture: only movie files can be imported.";
    return loadRefusal(fileName, facts);
}

std::optional<std::string> loadRefusal(const std::string& fileName, const MediaFacts& facts) {
    const std::optional<std::string> reason = unusableFileReason(facts);
    if (!reason)
        return std::nullopt;
    return quotedFileName(fileName) + " cannot be imported. " + *reason;
}

std::string unloadableFileMessage(std::string_view sentence, const std::string& fileName, const MediaFacts& facts) {
    std::string message = std::string(sentence) + " " + quotedFileName(fileName) + ".";
    if (const std::optional<std::string> reason = unusableFileReason(facts))
        message += " " + *reason;
    return message;
}

std::optional<ShortFileNotice> shortFileNotice(const std::string& fileName, const MediaFacts& facts) {
    if (!facts.validDuration || !facts.statedDuration || *facts.statedDuration <= *facts.validDuration)
        return std::nullopt;
    return ShortFileNotice{quotedFileName(fileName) + " ends early",
                           "Only the first " + tenths(*facts.validDuration, true) + " of its " +
                               tenths(*facts.statedDuration, false) + " seconds can be read."};
}

}  // namespace glimra::editor
