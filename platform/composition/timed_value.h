#pragma once

#include <algorithm>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/media/media_types.h"

namespace glimra::composition {

// A value that changes over time through keys: a key either sets the value at an instant or ramps
// it linearly from one value to another over a range.
//
// Evaluation: before the first key the value is the default (identity, opacity 1, volume 1);
// inside a ramp it is interpolated linearly; after a key its end value holds until the next key
// starts. A key starting at the same time as an existing one replaces it.
template <typename T>
class TimedValue {
public:
    struct Key {
        MediaTime start;
        MediaTime duration;  // zero for a value set at an instant
        T from;
        T to;
    };

    explicit TimedValue(T defaultValue = T()) : default_(defaultValue) {}

    void setValue(const T& value, const MediaTime& at) { insert({at, MediaTime::zero(), value, value}); }
    void setRamp(const T& from, const T& to, const MediaTimeRange& range) {
        insert({range.start, range.duration, from, to});
    }

    T valueAt(const MediaTime& time) const {
        auto it = std::upper_bound(keys_.begin(), keys_.end(), time,
                                   [](const MediaTime& t, const Key& k) { return t < k.start; });
        if (it == keys_.begin())
            return default_;
        const Key& key = *std::prev(it);
        if (!key.duration.isValid() || key.duration.isNegative() || key.duration.isZero())
            return key.to;
        const double span = key.duration.seconds();
        const double elapsed = (time - key.start).seconds();
        if (!(elapsed < span))
            return key.to;
        return interpolate(key.from, key.to, elapsed / span);
    }

    bool hasKeys() const { return !keys_.empty(); }
    const std::vector<Key>& keys() const { return keys_; }
    const T& defaultValue() const { return default_; }

private:
    void insert(Key key) {
        if (!key.start.isValid())
            return;
        auto it = std::lower_bound(keys_.begin(), keys_.end(), key.start,
                                   [](const Key& k, const MediaTime& t) { return k.start < t; });
        if (it != keys_.end() && it->start == key.start)
            *it = key;
        else
            keys_.insert(it, key);
    }

    static float interpolate(float a, float b, double f) { return static_cast<float>(a + (b - a) * f); }
    static media::AffineTransform interpolate(const media::AffineTransform& a, const media::AffineTransform& b,
                                              double f) {
        auto mix = [f](double x, double y) { return x + (y - x) * f; };
        return {mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d), mix(a.tx, b.tx), mix(a.ty, b.ty)};
    }

    T default_;
    std::vector<Key> keys_;
};

}  // namespace glimra::composition
