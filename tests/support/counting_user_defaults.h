#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/user_defaults.h"

// Settings in memory that count how often they are written to: every single set or removal and
// every batch counts once. Thread: the test's.
namespace glimra::testing {

class CountingUserDefaults final : public UserDefaultsStore {
public:
    std::optional<DefaultsValue> value(std::string_view key) const override { return inner_.value(key); }
    DefaultsMap snapshot() const override { return inner_.snapshot(); }
    Status removeValue(std::string_view key) override {
        ++writes;
        return inner_.removeValue(key);
    }

    int writes = 0;

protected:
    Status storeValue(std::string_view key, DefaultsValue value) override {
        ++writes;
        return inner_.setValue(key, std::move(value));
    }
    Status storeChanges(std::vector<DefaultsBatch::Change> changes) override {
        ++writes;
        DefaultsBatch batch;
        for (DefaultsBatch::Change& change : changes) {
            if (change.value)
                batch.set(std::move(change.key), std::move(*change.value));
            else
                batch.remove(std::move(change.key));
        }
        return inner_.apply(batch);
    }

private:
    InMemoryUserDefaults inner_;
};

}  // namespace glimra::testing
