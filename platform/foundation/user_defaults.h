#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/base64.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/result.h"

namespace glimra {

// A stored preference. The type is part of the value: a key holding the string "2.5" has no double
// value, and a float stays a float after a reload.
using DefaultsValue = std::variant<std::string, int64_t, bool, double, float, Bytes, std::vector<std::string>>;
using DefaultsMap = std::map<std::string, DefaultsValue, std::less<>>;

// Several changes to a store that are made together (UserDefaultsStore::apply): a file store writes
// its file once for the whole batch.
class DefaultsBatch {
public:
    // A key to set, or to remove when there is no value.
    struct Change {
        std::string key;
        std::optional<DefaultsValue> value;
    };

    void set(std::string key, DefaultsValue value) { changes_.push_back({std::move(key), std::move(value)}); }
    void remove(std::string key) { changes_.push_back({std::move(key), std::nullopt}); }

    // In the order they were added; a later change of a key overrides an earlier one.
    const std::vector<Change>& changes() const { return changes_; }
    bool empty() const { return changes_.empty(); }

private:
    std::vector<Change> changes_;
};

// Small persistent settings, keyed by name. All members are safe to call from any thread.
class UserDefaultsStore {
public:
    virtual ~UserDefaultsStore() = default;

    virtual std::optional<DefaultsValue> value(std::string_view key) const = 0;
    // Every key and value at one moment.
    virtual DefaultsMap snapshot() const = 0;
    // Removing a missing key succeeds.
    virtual Status removeValue(std::string_view key) = 0;

    // Refuses NaN and infinities, and names or text that are not valid UTF-8, none of which could be
    // saved.
    Status setValue(std::string_view key, DefaultsValue value);

    // Makes every change of the batch at once: other threads see all of them or none, and a file
    // store writes its file once. A value that setValue would refuse is left out and named in the
    // returned error; the other changes are still made.
    Status apply(const DefaultsBatch& batch);

    // Typed reads: the value when the key holds exactly that type, else nothing. No conversions.
    std::optional<std::string> stringValue(std::string_view key) const { return typed<std::string>(key); }
    std::optional<int64_t> integerValue(std::string_view key) const { return typed<int64_t>(key); }
    std::optional<bool> boolValue(std::string_view key) const { return typed<bool>(key); }
    std::optional<double> doubleValue(std::string_view key) const { return typed<double>(key); }
    std::optional<float> floatValue(std::string_view key) const { return typed<float>(key); }
    std::optional<Bytes> dataValue(std::string_view key) const { return typed<Bytes>(key); }
    std::optional<std::vector<std::string>> stringArrayValue(std::string_view key) const {
        return typed<std::vector<std::string>>(key);
    }

    Status setString(std::string_view key, std::string v) { return setValue(key, std::move(v)); }
    Status setInteger(std::string_view key, int64_t v) { return setValue(key, v); }
    Status setBool(std::string_view key, bool v) { return setValue(key, v); }
    Status setDouble(std::string_view key, double v) { return setValue(key, v); }
    Status setFloat(std::string_view key, float v) { return setValue(key, v); }
    Status setData(std::string_view key, Bytes v) { return setValue(key, std::move(v)); }
    Status setStringArray(std::string_view key, std::vector<std::string> v) { return setValue(key, std::move(v)); }

    // Tells `observer` of the failures to save the store, once per failure: a write that failed
    // after one that succeeded (or as the first one), or that failed for another reason than the
    // one before, gives its reason; the first write that succeeds after a failure gives none. Every
    // writer of the store counts, whichever part of the program it is. The observer is called on
    // the thread that wrote, with no lock of the store held, until the token goes.
    ObserverToken observeWriteProblems(std::function<void(const std::optional<std::string>& reason)> observer);

protected:
    // Called by a store that saves, after each write and outside its lock.
    void noteWriteOutcome(const Status& outcome);

    virtual Status storeValue(std::string_view key, DefaultsValue value) = 0;
    // The changes have been checked; a missing key to remove is no error.
    virtual Status storeChanges(std::vector<DefaultsBatch::Change> changes) = 0;

private:
    std::mutex writeProblemMutex_;
    std::optional<std::string> writeProblem_;  // the reason the last write failed; none after a success
    NotificationCenter writeProblems_;

    template <typename T>
    std::optional<T> typed(std::string_view key) const {
        std::optional<DefaultsValue> v = value(key);
        if (!v)
            return std::nullopt;
        if (T* typedValue = std::get_if<T>(&*v))
            return std::move(*typedValue);
        return std::nullopt;
    }
};

// For tests and for code that wants settings that last only as long as the process.
class InMemoryUserDefaults final : public UserDefaultsStore {
public:
    std::optional<DefaultsValue> value(std::string_view key) const override;
    DefaultsMap snapshot() const override;
    Status removeValue(std::string_view key) override;

protected:
    Status storeValue(std::string_view key, DefaultsValue value) override;
    Status storeChanges(std::vector<DefaultsBatch::Change> changes) override;

private:
    mutable std::mutex mutex_;
    DefaultsMap values_;
};

// Settings kept as one JSON object in a file, rewritten atomically on every change (the file is
// small). Each key maps to {"type": ..., "value": ...} with type one of "string", "integer",
// "boolean", "double", "float", "data" (base64) or "stringArray".
//
// The largest settings file read; anything but a regular file of at most this size counts as one
// that cannot be read.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 10'000'000;

// A file that cannot be read or understood gives empty settings. It is not touched while only read;
// before the first write it is renamed aside to "<name>.corrupt-<UTC time>" so that nothing is lost
// without a trace. Entries of a type this version does not know are kept and written back as they
// were. When a write fails the change still holds in memory for this process and the error is
// returned.
class FileUserDefaults final : public UserDefaultsStore {
public:
    explicit FileUserDefaults(std::filesystem::path file);

    // <configHome>/glimra/defaults.json
    static std::filesystem::path defaultFile(const FolderLocations& locations);

    std::optional<DefaultsValue> value(std::string_view key) const override;
    DefaultsMap snapshot() const override;
    Status removeValue(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }
    // The reason the file was not loaded, while it waits to be set aside; nothing once it has been.
    std::optional<std::string> loadProblem() const;

protected:
    Status storeValue(std::string_view key, DefaultsValue value) override;
    Status storeChanges(std::vector<DefaultsBatch::Change> changes) override;

private:
    // True when the map changed.
    bool changeLocked(DefaultsBatch::Change change);
    Status writeLocked();
    Status setAsideLocked();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    DefaultsMap values_;
    std::map<std::string, json::Json, std::less<>> unknownEntries_;
    std::optional<std::string> loadProblem_;
};

// The application's own settings, shared by every part of the program: a FileUserDefaults at
// FileUserDefaults::defaultFile(FolderLocations::fromEnvironment()), created on first use and kept
// for the life of the process. One object serves the whole process, so that writers of different
// keys never overwrite each other's file. Thread: any.
UserDefaultsStore& standardUserDefaults();

namespace detail {

struct DecodedDefaults {
    DefaultsMap values;
    std::map<std::string, json::Json, std::less<>> unknownEntries;
};

json::Json encodeDefaults(const DefaultsMap& values);
Result<DecodedDefaults> decodeDefaults(std::string_view text);

}  // namespace detail
}  // namespace glimra
