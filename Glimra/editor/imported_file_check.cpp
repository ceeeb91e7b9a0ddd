/*
 * Builds the sentences that tell a user, or the log, what is wrong with a movie file, out of the
 * facts of a probe that has already run. unusableFileReason picks the one reason that counts;
 * loadRefusal puts the quoted file name before it, importRefusal adds the demand for a picture,
 * and unloadableFileMessage appends it to a caller's sentence. An empty optional means there is
 * nothing to complain of. No state is kept between calls.
 */
#include "Glimra/editor/imported_file_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Glimra/model/timeline_time.h"
#include "platform/foundation/log.h"

namespace glimra::editor {
namespace {

// Seconds with one decimal; a readable length is rounded down, so that it is never overstated.
std::string tenths(double seconds, bool roundDown) {
    // The cast cuts off the second decimal, so 5.97 shows as 5.9 where "%.1f" alone would print
    // 6.0. The 1e-6 keeps a value that sits a rounding error below a tenth, such as 3.9999999999,
    // at 4.0 instead of 3.9.
    const double shown = roundDown ? static_cast<double>(static_cast<long long>(seconds * 10 + 1e-6)) / 10 : seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", shown);
    return text;
}

// A count and its unit, singular for one: "1 minute", "30 minutes".
std::string counted(double count, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f %s%s", count, unit, count == 1 ? "" : "s");
    return text;
}

// A length of an hour or more in words, rounded to the nearest second, as a clock would show it:
// "13 hours" (for 13 hours and 8 milliseconds too), "12 hours, 30 minutes and 5 seconds".
std::string lengthInWords(double seconds) {
    // Rounding comes before the split so that a carry reaches the hours: 46799.7 becomes 46800 and
    // reads "13 hours", not 12 hours, 59 minutes and 60 seconds.
    const double whole = std::round(seconds);
    const double hours = std::floor(whole / 3600);
    const double minutes = std::floor((whole - hours * 3600) / 60);
    const double rest = whole - hours * 3600 - minutes * 60;
    std::vector<std::string> parts{counted(hours, "hour")};
    if (minutes > 0)
        parts.push_back(counted(minutes, "minute"));
    if (rest > 0)
        parts.push_back(counted(rest, "second"));
    std::string words = parts.front();
    // The last part is joined with "and", earlier ones with a comma; parts of zero were never
    // added, so 43205 reads "12 hours and 5 seconds".
    for (size_t i = 1; i < parts.size(); ++i)
        words += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return words;
}

}  // namespace

std::string unreadableSoundReason(const media::UnreadableSound& sound) {
    const std::string rate = std::to_string(sound.sampleRate) + " Hz";
    if (sound.rateContradicted)
        return "Its sound cannot be read: its timestamps do not run at the sample rate of " + rate + " it states.";
    // The stated rate is tested together with a single channel, so a failure here is put down to
    // the rate; what remains is blamed on the channel count.
    if (!media::isReadableSoundFormat(sound.sampleRate, 1))
        return "Its sound cannot be read: it states a sample rate of " + rate + ".";
    return "Its sound cannot be read: it states " + std::to_string(sound.channels) + " channels.";
}

std::string soundLeftOutLine(const std::string& fileName, const std::string& reason) {
    return "Sound left out of " + logSafe(fileName) + ": " + logSafe(reason);
}

std::string oversizedPictureReason(const std::optional<media::PixelSize>& stated) {
    if (!stated)
        return media::errorText(media::MediaError::PictureTooLarge);
    const auto times = [](auto width, auto height) {
        return std::to_string(width) + " \u00d7 " + std::to_string(height);
    };
    const media::PictureSizeLimit& limit = media::kLargestMoviePicture;
    // Dividing the area limit by the longest side gives the height that goes with it, the 4320 in
    // "8192 × 4320".
    return "Its picture of " + times(stated->width, stated->height) + " pixels is larger than " +
           std::to_string(limit.maxSide) + " pixels a side or " + times(limit.maxSide, limit.maxArea / limit.maxSide) +
           " pixels in all.";
}

std::string quotedFileName(const std::string& fileName) {
    return "\u201c" + fileName + "\u201d";
}

// The order decides which reason wins: a failure of the probe is reported even beside a valid
// length, then an overlong length, then an unreadable one.
std::optional<std::string> unusableFileReason(const MediaFacts& facts) {
    if (facts.failure)
        return facts.failure;
    // With the limit at 12 hours (43200 s), a file of 43200.2 s is worded as 43201 s, "12 hours
    // and 1 second"; otherwise both lengths in the sentence would read the same.
    if (!facts.validDuration && facts.overlongDuration) {
        // A length just past the limit is worded as a second past it, never as the limit itself.
        const double shown = std::max(*facts.overlongDuration, std::floor(model::kMaxTimelineSeconds) + 1);
        return "It is " + lengthInWords(shown) + " long, longer than the " + lengthInWords(model::kMaxTimelineSeconds) +
               " a project holds.";
    }
    if (!facts.validDuration)
        return "Its length cannot be read.";
    return std::nullopt;
}

std::optional<std::string> importRefusal(const std::string& fileName, const MediaFacts& facts) {
    // A missing picture is blamed only when the look itself succeeded, since a failed look has a
    // better reason to give. It is named ahead of a missing length.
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

// Both lengths must be known and the stated one strictly longer. The readable length is rounded
// down and the stated one to the nearest tenth, so 3.98 of 6 seconds reads "3.9 of its 6.0".
std::optional<ShortFileNotice> shortFileNotice(const std::string& fileName, const MediaFacts& facts) {
    if (!facts.validDuration || !facts.statedDuration || *facts.statedDuration <= *facts.validDuration)
        return std::nullopt;
    return ShortFileNotice{quotedFileName(fileName) + " ends early",
                           "Only the first " + tenths(*facts.validDuration, true) + " of its " +
                               tenths(*facts.statedDuration, false) + " seconds can be read."};
}

}  // namespace glimra::editor
