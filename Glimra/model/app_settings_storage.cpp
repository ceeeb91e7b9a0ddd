// How AppSettings reads its fields from the user defaults and writes them back.
#include <cfloat>
#include <cmath>

#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

// loadSettings and saveSettings share these keys, so changing a text cuts off what is already
// stored under the old one: the next load finds nothing under the new key.
constexpr std::string_view kQuality = "glimra.quality";
constexpr std::string_view kAspectRatio = "glimra.aspectRatio";
constexpr std::string_view kExportFormat = "glimra.exportFormat";
constexpr std::string_view kCameraOrientationMode = "glimra.cameraOrientationMode";
constexpr std::string_view kTransition = "glimra.transition";
constexpr std::string_view kRecordingMode = "glimra.recordingMode";
constexpr std::string_view kCountdownSeconds = "glimra.countdownSeconds";
constexpr std::string_view kShowCountdown = "glimra.showCountdown";
constexpr std::string_view kBaseDirectory = "glimra.baseDirectory";
constexpr std::string_view kNamingPrefix = "glimra.namingPrefix";
constexpr std::string_view kNamingIncludeDate = "glimra.namingIncludeDate";
constexpr std::string_view kNamingIncludeTime = "glimra.namingIncludeTime";
constexpr std::string_view kNamingIncludeProject = "glimra.namingIncludeProject";
constexpr std::string_view kNamingIncludeQuality = "glimra.namingIncludeQuality";
constexpr std::string_view kNamingIncludeFormat = "glimra.namingIncludeFormat";
constexpr std::string_view kPrimaryDeviceUID = "glimra.primaryDeviceUID";
constexpr std::string_view kSecondaryDeviceUID = "glimra.secondaryDeviceUID";
constexpr std::string_view kAudioDeviceUID = "glimra.audioDeviceUID";
constexpr std::string_view kScreenShowCursor = "glimra.screenShowCursor";
constexpr std::string_view kScreenCaptureAudio = "glimra.screenCaptureAudio";
constexpr std::string_view kScreenCaptureMode = "glimra.screenCaptureMode";
constexpr std::string_view kCanvasSelectedFormats = "glimra.canvasSelectedFormats";
constexpr std::string_view kCanvasBackground = "glimra.canvasBackground";
constexpr std::string_view kCaptionPresetId = "glimra.captionPresetId";
constexpr std::string_view kCaptionStyleConfig = "glimra.captionStyleConfig";
constexpr std::string_view kCaptionRemoveFillers = "glimra.captionRemoveFillers";
constexpr std::string_view kCaptionWordsPerSegment = "glimra.captionWordsPerSegment";
constexpr std::string_view kCaptionMaxDuration = "glimra.captionMaxDuration";
constexpr std::string_view kCaptionMinConfidence = "glimra.captionMinConfidence";

// A stored number as a double, when it is one exactly.
std::optional<double> exactDouble(const DefaultsValue& value) {
    // get_if matches the stored alternative itself and converts nothing, so each numeric kind
    // needs its own test.
    if (const double* d = std::get_if<double>(&value))
        return *d;
    // Widening a float to a double never changes its value, so no check is needed here.
    if (const float* f = std::get_if<float>(&value))
        return *f;
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
        // Above 2^53 a double cannot hold every integer. 9007199254740993 becomes
        // 9007199254740992, the comparison with the stored integer fails and the function ends
        // without a value.
        const auto d = static_cast<double>(*i);
        // 2^63 itself does not fit back into the integer.
        if (d < 9223372036854775808.0 && static_cast<int64_t>(d) == *i)
            return d;
    }
    // Reached by values of any other kind and by integers that changed in the conversion.
    return std::nullopt;
}

// A stored number as a float, when it is one exactly.
std::optional<float> exactFloat(const DefaultsValue& value) {
    // A stored float is returned as it stands; the tests below are for doubles and integers.
    if (const float* f = std::get_if<float>(&value))
        return *f;
    const std::optional<double> d = exactDouble(value);
    // Converting a double beyond the float range is undefined behaviour, so the range has to be
    // tested before the cast.
    if (!d || !std::isfinite(*d) || std::abs(*d) > FLT_MAX)
        return std::nullopt;
    const auto f = static_cast<float>(*d);
    // Widening the float back shows whether digits were lost: 0.5 comes back unchanged, while a
    // double holding 0.1 comes back as about 0.1000000015 and is refused.
    if (static_cast<double>(f) != *d)
        return std::nullopt;
    return f;
}

template <typename T>
std::optional<T> decodeStoredJson(const Bytes& data) {
    // The view borrows the bytes, so `data` has to stay alive until decoding is done. The length
    // is passed because nothing here relies on a terminating zero.
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    Result<T> decoded =
        json::decodeDocument(text, [](const json::Json& document) { return json::decodeValue<T>(document); });
    if (!decoded)
        return std::nullopt;
    // The value is moved out of the local result, which spares a copy of the record.
    return std::move(*decoded);
}

template <typename T>
std::optional<Bytes> encodeStoredJson(const T& record) {
    // toJson is picked by the record's type, so a new record type needs its own overload as well
    // as a decoder for decodeStoredJson.
    Result<std::string> text = json::encode(toJson(record));
    if (!text)
        return std::nullopt;
    return Bytes(text->begin(), text->end());
}

}  // namespace

// Passes stored values to the setters one by one. The flag is raised first because saveSettings
// returns at once while it is set; a save made from within a setter would otherwise write a
// half-loaded state over the stored one.
void AppSettings::loadSettings() {
    isLoading_ = true;
    const UserDefaultsStore& store = defaults_;
    // `field` only supplies the enum type and its value is not read. A missing key or a text that
    // names no enumerator leaves the setting as it was.
    const auto loadEnum = [&](std::string_view key, auto& field, auto setter) {
        using E = std::decay_t<decltype(field.value())>;
        if (std::optional<std::string> text = store.stringValue(key))
            if (std::optional<E> value = enumFromString<E>(*text))
                (this->*setter)(*value);
    };
    // Takes any optional and calls the setter only when it holds a value, so a missing or
    // undecodable entry keeps the current setting.
    const auto loadTyped = [&](auto stored, auto setter) {
        if (stored)
            (this->*setter)(std::move(*stored));
    };
    // The member's type chooses the reader: bool members use boolValue and the others are read as
    // text.
    const auto loadNaming = [&](std::string_view key, auto member) {
        using V = std::decay_t<decltype(NamingTemplate().*member)>;
        std::optional<V> stored;
        if constexpr (std::is_same_v<V, bool>)
            stored = store.boolValue(key);
        else
            stored = store.stringValue(key);
        if (!stored)
            return;
        // Starting from a copy of the current template keeps the members set by earlier calls, as
        // each key carries just one member.
        NamingTemplate naming = namingTemplate_.value();
        naming.*member = std::move(*stored);
        setNamingTemplate(std::move(naming));
    };

    loadEnum(kQuality, quality_, &AppSettings::setQuality);
    loadEnum(kAspectRatio, aspectRatio_, &AppSettings::setAspectRatio);
    loadEnum(kExportFormat, exportFormat_, &AppSettings::setExportFormat);
    loadEnum(kCameraOrientationMode, cameraOrientationMode_, &AppSettings::setCameraOrientationMode);
    loadEnum(kTransition, transition_, &AppSettings::setTransition);
    loadEnum(kRecordingMode, recordingMode_, &AppSettings::setRecordingMode);
    loadTyped(store.integerValue(kCountdownSeconds), &AppSettings::setCountdownSeconds);
    loadTyped(store.boolValue(kShowCountdown), &AppSettings::setShowCountdown);
    // A stored path is taken only if it exists now; otherwise the current directory stays. With
    // the error code, a failed lookup counts as not existing instead of throwing.
    if (std::optional<std::string> path = store.stringValue(kBaseDirectory)) {
        std::error_code ec;
        if (fs::exists(fs::path(*path), ec))
            setBaseDirectory(*path);
    }
    loadNaming(kNamingPrefix, &NamingTemplate::prefix);
    loadNaming(kNamingIncludeDate, &NamingTemplate::includeDate);
    loadNaming(kNamingIncludeTime, &NamingTemplate::includeTime);
    loadNaming(kNamingIncludeProject, &NamingTemplate::includeProject);
    loadNaming(kNamingIncludeQuality, &NamingTemplate::includeQuality);
    loadNaming(kNamingIncludeFormat, &NamingTemplate::includeFormat);
    // These three setters run even when the key is missing, so an absent identifier clears the
    // field. It is the counterpart of optionalText in saveSettings, which removes the key for an
    // empty value.
    setLastPrimaryDeviceUID(store.stringValue(kPrimaryDeviceUID));
    setLastSecondaryDeviceUID(store.stringValue(kSecondaryDeviceUID));
    setLastAudioDeviceUID(store.stringValue(kAudioDeviceUID));
    loadTyped(store.boolValue(kScreenShowCursor), &AppSettings::setScreenShowCursor);
    loadTyped(store.boolValue(kScreenCaptureAudio), &AppSettings::setScreenCaptureAudio);
    loadTyped(store.stringValue(kScreenCaptureMode), &AppSettings::setScreenCaptureMode);
    // Names that match no format are skipped and the set drops duplicates. If nothing usable
    // remains, the current selection is kept rather than replaced by an empty one.
    if (std::optional<std::vector<std::string>> texts = store.stringArrayValue(kCanvasSelectedFormats)) {
        std::set<CanvasFormat> formats;
        for (const std::string& text : *texts) {
            if (std::optional<CanvasFormat> format = enumFromString<CanvasFormat>(text))
                formats.insert(*format);
        }
        if (!formats.empty())
            setCanvasSelectedFormats(std::move(formats));
    }
    if (std::optional<Bytes> data = store.dataValue(kCanvasBackground))
        loadTyped(decodeStoredJson<CanvasBackground>(*data), &AppSettings::setCanvasBackground);
    // Handled like the device identifiers: a missing key clears the preset.
    setCaptionPresetId(store.stringValue(kCaptionPresetId));
    if (std::optional<Bytes> data = store.dataValue(kCaptionStyleConfig))
        loadTyped(decodeStoredJson<CaptionStyleConfig>(*data), &AppSettings::setCaptionStyleConfig);
    loadTyped(store.boolValue(kCaptionRemoveFillers), &AppSettings::setCaptionRemoveFillers);
    loadTyped(store.integerValue(kCaptionWordsPerSegment), &AppSettings::setCaptionWordsPerSegment);
    // The raw value is read here so that exactDouble can accept several numeric kinds: a stored
    // integer 3 is loaded as 3.0.
    if (std::optional<DefaultsValue> stored = store.value(kCaptionMaxDuration))
        loadTyped(exactDouble(*stored), &AppSettings::setCaptionMaxDuration);
    if (std::optional<DefaultsValue> stored = store.value(kCaptionMinConfidence))
        loadTyped(exactFloat(*stored), &AppSettings::setCaptionMinConfidence);

    logMessage(LogCategory::settings, "Settings loaded");
    // Lowered only after the last setter has run; from here on saveSettings writes again.
    isLoading_ = false;
}

// Collects the settings in one batch and hands it to the store in a single apply call. Does
// nothing while loadSettings is running.
void AppSettings::saveSettings() {
    if (isLoading_)
        return;
    // Writes the enumerator's text, which loadEnum turns back with enumFromString; renaming a text
    // in an enum's table makes stored values unreadable.
    const auto text = [](auto value) { return std::string(enumToString(value)); };
    // Removing the key matters: if an empty value were merely skipped, the old text would stay
    // stored and return with the next load.
    const auto optionalText = [](DefaultsBatch& batch, std::string_view key, const std::optional<std::string>& value) {
        if (value)
            batch.set(std::string(key), *value);
        else
            batch.remove(std::string(key));
    };
    const NamingTemplate& naming = namingTemplate_.value();
    std::vector<std::string> formats;
    for (CanvasFormat format : canvasSelectedFormats_.value())
        formats.push_back(text(format));

    // Calls on the batch only collect changes; the store is touched in the apply call below.
    DefaultsBatch batch;
    batch.set(std::string(kQuality), text(quality_.value()));
    batch.set(std::string(kAspectRatio), text(aspectRatio_.value()));
    batch.set(std::string(kExportFormat), text(exportFormat_.value()));
    batch.set(std::string(kCameraOrientationMode), text(cameraOrientationMode_.value()));
    batch.set(std::string(kTransition), text(transition_.value()));
    batch.set(std::string(kRecordingMode), text(recordingMode_.value()));
    batch.set(std::string(kCountdownSeconds), countdownSeconds_.value());
    batch.set(std::string(kShowCountdown), showCountdown_.value());
    batch.set(std::string(kBaseDirectory), baseDirectory_.value().string());
    batch.set(std::string(kNamingPrefix), naming.prefix);
    batch.set(std::string(kNamingIncludeDate), naming.includeDate);
    batch.set(std::string(kNamingIncludeTime), naming.includeTime);
    batch.set(std::string(kNamingIncludeProject), naming.includeProject);
    batch.set(std::string(kNamingIncludeQuality), naming.includeQuality);
    batch.set(std::string(kNamingIncludeFormat), naming.includeFormat);
    optionalText(batch, kPrimaryDeviceUID, lastPrimaryDeviceUID_.value());
    optionalText(batch, kSecondaryDeviceUID, lastSecondaryDeviceUID_.value());
    optionalText(batch, kAudioDeviceUID, lastAudioDeviceUID_.value());
    batch.set(std::string(kScreenShowCursor), screenShowCursor_.value());
    batch.set(std::string(kScreenCaptureAudio), screenCaptureAudio_.value());
    batch.set(std::string(kScreenCaptureMode), screenCaptureMode_.value());
    batch.set(std::string(kCanvasSelectedFormats), std::move(formats));
    // A background that is absent or cannot be encoded leaves the stored one in place.
    if (const std::optional<CanvasBackground>& background = canvasBackground_.value()) {
        if (std::optional<Bytes> data = encodeStoredJson(*background))
            batch.set(std::string(kCanvasBackground), std::move(*data));
    }
    optionalText(batch, kCaptionPresetId, captionPresetId_.value());
    // Stays empty both when there is no config and when encoding fails, and in both cases the
    // stored style is removed. The background above is treated differently and keeps its stored
    // value.
    std::optional<Bytes> style;
    if (const std::optional<CaptionStyleConfig>& config = captionStyleConfig_.value())
        style = encodeStoredJson(*config);
    if (style)
        batch.set(std::string(kCaptionStyleConfig), std::move(*style));
    else
        batch.remove(std::string(kCaptionStyleConfig));
    batch.set(std::string(kCaptionRemoveFillers), captionRemoveFillers_.value());
    batch.set(std::string(kCaptionWordsPerSegment), captionWordsPerSegment_.value());
    batch.set(std::string(kCaptionMaxDuration), captionMaxDuration_.value());
    batch.set(std::string(kCaptionMinConfidence), captionMinConfidence_.value());

    // Failure and success are reported under the same identifier, kSettingsNotSaved. The early
    // return keeps the success note and the log line from following a failed write.
    if (Status saved = defaults_.apply(batch); !saved) {
        reportStorageProblem(std::string(kSettingsNotSaved), saved.error());
        return;
    }
    noteStorageWorked(std::string(kSettingsNotSaved));
    logMessage(LogCategory::settings, "Settings saved");
}

}  // namespace glimra::model
