/*
 * Cleans an output identifier, compares it with the connected outputs and writes the outcome back
 * to the user defaults. The clean-up runs before the comparison, because the device list is
 * searched for the plain form. Removal and rewriting both act on the one stored key, also when the
 * identifier came in as an argument.
 */
#include "Glimra/preview/preview_output_device.h"

#include <string_view>

#include "platform/foundation/text.h"

namespace glimra::preview {

namespace {

constexpr std::string_view kOutputSuffix = ":output";

}  // namespace

std::set<std::string> outputAudioDevices(audio::AudioDeviceList* devices) {
    std::set<std::string> ids;
    if (!devices)
        return ids;
    for (const audio::AudioDevice& device : devices->outputs()) {
        if (device.channels > 0 && !device.id.empty())
            ids.insert(device.id);
    }
    return ids;
}

std::optional<std::string> resolveStoredOutputDeviceUID(const std::optional<std::string>& given,
                                                        UserDefaultsStore& defaults, audio::AudioDeviceList* devices) {
    const std::optional<std::string> raw = given ? given : defaults.stringValue(kAudioOutputDeviceDefaultsKey);
    if (!raw)
        return std::nullopt;
    std::string_view trimmed = text::trimWhiteSpace(*raw);
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed.ends_with(kOutputSuffix))
        trimmed.remove_suffix(kOutputSuffix.size());
    const std::string uid(trimmed);

    const std::set<std::string> outputs = outputAudioDevices(devices);
    if (!outputs.empty() && !outputs.contains(uid)) {
        (void)defaults.removeValue(kAudioOutputDeviceDefaultsKey);
        return std::nullopt;
    }
    // Compares with the untrimmed text, so " abc:output " is stored again as "abc", while a plain
    // "abc" causes no write.
    if (uid != *raw)
        (void)defaults.setString(kAudioOutputDeviceDefaultsKey, uid);
    return uid;
}

}  // namespace glimra::preview
