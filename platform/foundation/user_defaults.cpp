/*
 * Keeps typed settings in a map by key and, for the file store, saves them as a JSON object whose
 * entries carry a "type" and a "value". Changes enter through setValue() or apply(), which refuse
 * what JSON cannot hold before the store's own storeValue() or storeChanges() runs.
 * FileUserDefaults changes its maps and rewrites the file under one lock, then reports the outcome
 * to observers after releasing it. Entries of unknown type are carried along from load to save,
 * and a file that could not be loaded is set aside before the first write.
 */
#include "platform/foundation/user_defaults.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;
using json::Json;

enum class ValueType { string, integer, boolean, doubleValue, floatValue, data, stringArray };

}  // namespace

// A specialisation must stand in a namespace that encloses its template, so the unnamed namespace
// closes before it and opens again after it.
template <>
struct EnumStrings<ValueType> {
    // These strings are stored in settings files. If one is renamed, entries saved under the old
    // name decode as unknown, and value() no longer finds them.
    static constexpr std::pair<ValueType, std::string_view> kTable[] = {
        {ValueType::string, "string"},           {ValueType::integer, "integer"},  {ValueType::boolean, "boolean"},
        {ValueType::doubleValue, "double"},      {ValueType::floatValue, "float"}, {ValueType::data, "data"},
        {ValueType::stringArray, "stringArray"},
    };
};

namespace {

Json encodeEntry(const DefaultsValue& value) {
    struct Visitor {
        Json operator()(const std::string& v) const { return entry(ValueType::string, v); }
        Json operator()(int64_t v) const { return entry(ValueType::integer, v); }
        Json operator()(bool v) const { return entry(ValueType::boolean, v); }
        Json operator()(double v) const { return entry(ValueType::doubleValue, v); }
        // Widening a float to double is exact, and the "float" tag makes decodeEntry() read it
        // back as a float.
        Json operator()(float v) const { return entry(ValueType::floatValue, static_cast<double>(v)); }
        Json operator()(const Bytes& v) const { return entry(ValueType::data, base64Encode(v)); }
        Json operator()(const std::vector<std::string>& v) const { return entry(ValueType::stringArray, v); }
        // The integer 42 becomes {"type": "integer", "value": 42}. The tag is needed because JSON
        // by itself does not tell a float from a double, or base64 data from a string.
        static Json entry(ValueType type, Json value) {
            return Json{{"type", json::enumValue(type)}, {"value", std::move(value)}};
        }
    };
    return std::visit(Visitor{}, value);
}

DefaultsValue decodeEntry(ValueType type, const Json& entry) {
    switch (type) {
        case ValueType::string:
            return json::requiredValue<std::string>(entry, "value");
        case ValueType::integer:
            return json::requiredValue<int64_t>(entry, "value");
        case ValueType::boolean:
            return json::requiredValue<bool>(entry, "value");
        case ValueType::doubleValue:
            return json::requiredValue<double>(entry, "value");
        case ValueType::floatValue:
            return json::requiredValue<float>(entry, "value");
        case ValueType::data: {
            const auto text = json::requiredValue<std::string>(entry, "value");
            if (auto bytes = base64Decode(text))
                return std::move(*bytes);
            // The path is relative to the entry; decodeDefaults() adds the key in front as the
            // exception passes through.
            throw json::JsonError("/value", "key \"value\" is not valid base64");
        }
        case ValueType::stringArray:
            return json::requiredValue<std::vector<std::string>>(entry, "value");
    }
    // Each named type returns or throws above, so only a value outside the enumeration gets here.
    throw json::JsonError("", "unhandled type");
}

// JSON has no notation for NaN or infinity, so checkStorable() uses this to refuse them; the types
// that are not floating point pass.
bool isFinite(const DefaultsValue& value) {
    if (const double* d = std::get_if<double>(&value))
        return std::isfinite(*d);
    if (const float* f = std::get_if<float>(&value))
        return std::isfinite(*f);
    return true;
}

// Well-formed UTF-8 as JSON text requires it: no stray continuation bytes, truncated or overlong
// sequences, surrogates, or code points past U+10FFFF.
bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // Narrowing this range for four lead bytes is what rejects overlong forms, surrogates and
        // values past the end of Unicode, without computing the code point.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte sequences start at
        // 0xC2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 A0 80 is U+0800, the first code point that needs three bytes; a lower second byte
            // would be overlong.
            if (lead == 0xE0)
                low = 0xA0;
            // ED 9F BF is U+D7FF; from ED A0 80 on come the surrogates.
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first code point that needs four bytes.
            if (lead == 0xF0)
                low = 0x90;
            // F4 8F BF BF is U+10FFFF, the last code point.
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // i is less than the size here, so the subtraction cannot wrap, and this check keeps the
        // reads below inside the text.
        if (text.size() - i < length)
            return false;
        if (byte(i + 1) < low || byte(i + 1) > high)
            return false;
        for (size_t k = 2; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Bytes need no check, since encodeEntry() writes them as base64.
bool isUtf8Value(const DefaultsValue& value) {
    if (const std::string* text = std::get_if<std::string>(&value))
        return isUtf8(*text);
    if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
        return std::all_of(texts->begin(), texts->end(), [](const std::string& t) { return isUtf8(t); });
    }
    return true;
}

}  // namespace

namespace detail {

Json encodeDefaults(const DefaultsMap& values) {
    Json document = Json::object();
    for (const auto& [key, value] : values)
        document[key] = encodeEntry(value);
    return document;
}

// An entry of unknown type is set aside and decoding goes on, but a bad value under a known type
// fails the whole document, so the caller does not get part of the settings.
Result<DecodedDefaults> decodeDefaults(std::string_view text) {
    return json::decodeDocument(text, [](const Json& document) {
        if (!document.is_object())
            throw json::JsonError("", "must be an object, found " + std::string(json::typeName(document)));
        DecodedDefaults decoded;
        for (auto it = document.begin(); it != document.end(); ++it) {
            const std::string& key = it.key();
            try {
                const std::string typeText = json::requiredValue<std::string>(it.value(), "type");
                const std::optional<ValueType> type = enumFromString<ValueType>(typeText);
                if (!type) {
                    // Written by a newer version: keep it untouched for that version.
                    decoded.unknownEntries.emplace(key, it.value());
                    continue;
                }
                decoded.values.emplace(key, decodeEntry(*type, it.value()));
            } catch (json::JsonError& e) {
                // The exception is caught by reference so that the bare throw passes on this same
                // object with the key added; a copy would lose it.
                e.prependKey(key);
                throw;
            }
        }
        return decoded;
    });
}

}  // namespace detail

namespace {

// A null value stands for a removal, where only the key has to be valid.
Status checkStorable(std::string_view key, const DefaultsValue* value) {
    if (!isUtf8(key))
        return Error{"cannot store a setting whose name is not valid UTF-8"};
    if (!value)
        return Status::success();
    if (!isFinite(*value))
        return Error{"cannot store a non-finite number for \"" + std::string(key) + "\""};
    if (!isUtf8Value(*value))
        return Error{"cannot store text that is not valid UTF-8 for \"" + std::string(key) + "\""};
    return Status::success();
}

}  // namespace

Status UserDefaultsStore::setValue(std::string_view key, DefaultsValue value) {
    if (Status storable = checkStorable(key, &value); !storable)
        return storable;
    return storeValue(key, std::move(value));
}

namespace {

constexpr std::string_view kWriteProblemNotification = "glimra.settingsWriteProblem";
constexpr std::string_view kWriteProblemReason = "reason";

}  // namespace

ObserverToken UserDefaultsStore::observeWriteProblems(
    std::function<void(const std::optional<std::string>& reason)> observer) {
    return writeProblems_.addObserver(
        std::string(kWriteProblemNotification), [observer = std::move(observer)](const Notification& notification) {
            // A notification without a reason means that saving works again, and the observer then
            // gets nullopt.
            const std::string* reason = notification.value<std::string>(kWriteProblemReason);
            observer(reason ? std::optional(*reason) : std::nullopt);
        });
}

// Posts only when the outcome differs from the last one noted: two failures with the same message
// post once, and the success after them posts once more, without a reason.
void UserDefaultsStore::noteWriteOutcome(const Status& outcome) {
    std::optional<std::string> problem;
    if (!outcome)
        problem = outcome.error().message;
    {
        const std::lock_guard lock(writeProblemMutex_);
        if (problem == writeProblem_)
            return;
        writeProblem_ = problem;
    }
    // The lock is released by now: an observer that saves a setting from within post() comes back
    // into this function, and would block on a mutex still held.
    NotificationPayload payload;
    if (problem)
        payload.emplace(std::string(kWriteProblemReason), *problem);
    writeProblems_.post(std::string(kWriteProblemNotification), std::move(payload));
}

// A refused change does not hold back the others. Of three changes with a NaN in the second, the
// first and third are stored, yet the result is an error naming the second.
Status UserDefaultsStore::apply(const DefaultsBatch& batch) {
    std::vector<DefaultsBatch::Change> changes;
    changes.reserve(batch.changes().size());
    std::string refused;
    for (const DefaultsBatch::Change& change : batch.changes()) {
        if (Status storable = checkStorable(change.key, change.value ? &*change.value : nullptr); !storable) {
            refused += (refused.empty() ? "" : "; ") + storable.error().message;
            continue;
        }
        changes.push_back(change);
    }
    // With nothing left to store, the store is not called at all, so an empty batch succeeds
    // without a write.
    Status stored = changes.empty() ? Status::success() : storeChanges(std::move(changes));
    if (!refused.empty())
        return Error{stored ? refused : stored.error().message + "; " + refused};
    return stored;
}

std::optional<DefaultsValue> InMemoryUserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    // The caller gets a copy made under the lock, so later changes do not reach it.
    return it->second;
}

Status InMemoryUserDefaults::storeChanges(std::vector<DefaultsBatch::Change> changes) {
    // Held for the whole batch, so snapshot() sees all of its changes or none.
    std::lock_guard lock(mutex_);
    for (DefaultsBatch::Change& change : changes) {
        if (change.value) {
            values_.insert_or_assign(std::move(change.key), std::move(*change.value));
        } else if (auto it = values_.find(change.key); it != values_.end()) {
            values_.erase(it);
        }
    }
    return Status::success();
}

DefaultsMap InMemoryUserDefaults::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

Status InMemoryUserDefaults::removeValue(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end())
        values_.erase(it);
    return Status::success();
}

Status InMemoryUserDefaults::storeValue(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return Status::success();
}

FileUserDefaults::FileUserDefaults(fs::path file) : file_(std::move(file)) {
    Result<std::string> contents = readRegularFile(file_, kMaxSettingsFileBytes);
    if (!contents) {
        // No file there, or a file where a folder above it should be: nothing to set aside.
        if (contents.error().code == std::errc::no_such_file_or_directory ||
            contents.error().code == std::errc::not_a_directory)
            return;
        loadProblem_ = contents.error().message;
    } else if (Result<detail::DecodedDefaults> decoded = detail::decodeDefaults(*contents)) {
        // The maps are filled only after the whole document has decoded; on failure they stay
        // empty and loadProblem_ is set, which writeLocked() acts on later.
        values_ = std::move(decoded->values);
        unknownEntries_ = std::move(decoded->unknownEntries);
        return;
    } else {
        loadProblem_ = decoded.error().message;
    }
    logMessage(LogCategory::warning, "Settings file " + logSafe(file_.string()) + " could not be loaded (" +
                                         logSafe(*loadProblem_) +
                                         "); starting from defaults. It will be set aside before the next save.");
}

fs::path FileUserDefaults::defaultFile(const FolderLocations& locations) {
    return locations.appConfigFolder() / "defaults.json";
}

// The first call loads the file, and C++ runs a static's initialiser once even when several
// threads arrive together.
UserDefaultsStore& standardUserDefaults() {
    // Never destroyed: settings may still be written while other statics go away at exit.
    static auto* store = new FileUserDefaults(FileUserDefaults::defaultFile(FolderLocations::fromEnvironment()));
    return *store;
}

std::optional<DefaultsValue> FileUserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

DefaultsMap FileUserDefaults::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

std::optional<std::string> FileUserDefaults::loadProblem() const {
    std::lock_guard lock(mutex_);
    return loadProblem_;
}

Status FileUserDefaults::removeValue(std::string_view key) {
    // An empty optional asks for removal. If the key is absent, nothing changes and the file is
    // not written.
    return storeChanges({{std::string(key), std::nullopt}});
}

Status FileUserDefaults::storeValue(std::string_view key, DefaultsValue value) {
    return storeChanges({{std::string(key), std::move(value)}});
}

Status FileUserDefaults::storeChanges(std::vector<DefaultsBatch::Change> changes) {
    Status written = Status::success();
    {
        std::lock_guard lock(mutex_);
        bool changed = false;
        // changeLocked() must stand on the left of ||: the other way round, the first change that
        // took effect would keep the rest from being applied.
        for (DefaultsBatch::Change& change : changes)
            changed = changeLocked(std::move(change)) || changed;
        // No write took place, so no outcome is noted and an earlier write problem stands.
        if (!changed)
            return Status::success();
        // A failed write does not undo the maps: value() already returns the new settings, and the
        // next save that works includes them.
        written = writeLocked();
    }
    // Called without mutex_, so that an observer can read or store settings here without blocking
    // on it.
    noteWriteOutcome(written);
    return written;
}

// Applies one change to the maps and tells whether the file must be rewritten; the caller holds
// mutex_. Storing a value counts as a change even when it equals the old one.
bool FileUserDefaults::changeLocked(DefaultsBatch::Change change) {
    bool changed = false;
    // An unknown entry under this key has to go, since writeLocked() lays unknown entries over the
    // values and would write the old one back. This comes before the key is moved from below.
    if (auto unknown = unknownEntries_.find(change.key); unknown != unknownEntries_.end()) {
        unknownEntries_.erase(unknown);
        changed = true;
    }
    if (change.value) {
        values_.insert_or_assign(std::move(change.key), std::move(*change.value));
        return true;
    }
    if (auto value = values_.find(change.key); value != values_.end()) {
        values_.erase(value);
        changed = true;
    }
    return changed;
}

Status FileUserDefaults::setAsideLocked() {
    Result<fs::path> aside = setFileAside(file_);
    if (!aside)
        return aside.error();
    if (!aside->empty())
        logMessage(LogCategory::warning, "Set aside the unreadable settings file as " + logSafe(aside->string()));
    // Cleared only once the file is out of the way; after a failure the problem stays, so the next
    // save tries again and does not overwrite the file.
    loadProblem_.reset();
    return Status::success();
}

Status FileUserDefaults::writeLocked() {
    // Writing first would replace a file whose contents could not be read, so a failure here ends
    // the save.
    if (loadProblem_) {
        if (Status status = setAsideLocked(); !status) {
            logMessage(LogCategory::error, logSafe(status.error().message));
            return status;
        }
    }
    Json document = detail::encodeDefaults(values_);
    // A key is in one map or the other: decoding puts it in one, and changeLocked() drops the
    // unknown entry before it stores a value. Nothing in the document is overwritten here.
    for (const auto& [key, entry] : unknownEntries_)
        document[key] = entry;
    Result<std::string> text = json::encode(document, 2);
    if (!text)
        return text.error();
    // A bare file name has no parent path, and so no folder to create.
    if (file_.has_parent_path()) {
        if (Status status = createDirectories(file_.parent_path()); !status) {
            logMessage(LogCategory::error, logSafe(status.error().message));
            return status;
        }
    }
    // The whole document is written even when a single key changed.
    Status status = writeFileAtomically(file_, *text + "\n");
    if (!status)
        logMessage(LogCategory::error, "Cannot save settings: " + logSafe(status.error().message));
    return status;
}

}  // namespace glimra
