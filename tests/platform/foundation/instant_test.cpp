/*
 * Checks a point in time that converts between seconds since 2001, seconds since 1970, ISO 8601
 * text and local date and time strings. Conversions from numbers and from text can fail and are
 * tested before use or dereferenced where the input is known to be good. The local strings depend
 * on the `TZ` variable of the process, so their test has a fixture that restores it.
 */
#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/instant.h"

namespace glimra {
namespace {

using namespace std::chrono_literals;

TEST(InstantTest, ReferenceDateIs2001InUnixTime) {
    const Instant reference = *Instant::fromReferenceSeconds(0);
    EXPECT_EQ(reference.iso8601(), "2001-01-01T00:00:00Z");
    // From 1970 to 2001 there are 31 years with 8 leap days, 11323 days of 86400 seconds, which
    // makes 978307200.
    EXPECT_EQ(reference.unixSeconds(), 978307200.0);
    EXPECT_EQ(reference, Instant::referenceDate());
    EXPECT_EQ(Instant::parseIso8601("2001-01-01T00:00:00Z")->referenceSeconds(), 0.0);
    EXPECT_EQ(Instant().referenceSeconds(), -978307200.0);

    // Values as stored in files, with fractions, come back exactly, so a file reads and writes back
    // unchanged.
    for (const double stored : {787234567.123456, 737640189.25, 737640189.2499999, -1.000000001, 0.1}) {
        EXPECT_EQ(Instant::fromReferenceSeconds(stored)->referenceSeconds(), stored) << stored;
        EXPECT_EQ(Instant::fromUnixSeconds(stored + 978307200.0)->unixSeconds(), stored + 978307200.0) << stored;
    }
    // The moment is 23:59:58.5, and rounding down gives 58; cutting the number towards zero would
    // give 59.
    EXPECT_EQ(Instant::fromReferenceSeconds(-1.5)->iso8601(), "2000-12-31T23:59:58Z") << "truncates towards the past";

    EXPECT_FALSE(Instant::fromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Instant::fromReferenceSeconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Instant::fromReferenceSeconds(1e300));
    // The sums are 8978307200 and 9478307200 Unix seconds, and a signed 64-bit count of
    // nanoseconds ends near 9223372036, between the two. 8.5e9 alone would still fit, so the range
    // has to be judged after the addition.
    EXPECT_TRUE(Instant::fromReferenceSeconds(8.0e9)) << "the year 2254 is still in range";
    EXPECT_FALSE(Instant::fromReferenceSeconds(8.5e9)) << "past the clock's range once 2001 is added";
}

TEST(InstantTest, Iso8601FormatsAndParsesTheWholeSecondForm) {
    const std::pair<std::string_view, int64_t> valid[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-13T14:05:09Z", 1797170709},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"1969-12-31T23:59:59Z", -1},
    };
    for (const auto& [text, unix] : valid) {
        std::optional<Instant> instant = Instant::parseIso8601(text);
        ASSERT_TRUE(instant) << text;
        EXPECT_EQ(instant->unixSeconds(), static_cast<double>(unix)) << text;
        EXPECT_EQ(instant->iso8601(), text);
        // For the last case this is one millisecond before 1970, which must still print as
        // 23:59:59 and not round up to the new year.
        EXPECT_EQ((*instant + 999ms).iso8601(), text) << "fractions are dropped";
    }
    // Most of these differ from a valid text in one place. 2026 has no 29 February, `+026` would
    // pass a number parser that takes a sign, and the year 9999 is well formed but beyond the
    // range of the clock.
    for (std::string_view text :
         {"2026-12-13T14:05:09", "2026-12-13 14:05:09Z", "2026-12-13T14:05:09.5Z", "2026-12-13T14:05:09+00:00",
          "2026-12-13t14:05:09z", "2026-13-13T14:05:09Z", "2026-02-29T14:05:09Z", "2026-12-13T24:00:00Z",
          "2026-12-13T14:60:09Z", "2026-12-13T14:05:60Z", "2026-00-10T14:05:09Z", "+026-12-13T14:05:09Z",
          "9999-12-31T23:59:59Z", ""}) {
        EXPECT_FALSE(Instant::parseIso8601(text)) << text;
    }
}

class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz)
            saved_ = tz;
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }
    // Empty when `TZ` was not set, so that `TearDown` removes the variable then instead of setting
    // it to some value.
    std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, LocalStringsFollowTheTimeZone) {
    const Instant instant = *Instant::parseIso8601("2026-12-13T23:30:05Z");
    // The same instant is printed under three zones in one process, so a zone remembered from the
    // first call would fail the later checks.
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(instant.localDateString(), "2026-12-13");
    EXPECT_EQ(instant.localTimeString(), "23-30-05");
    // A fixed offset needs no zone database: eight hours east of UTC is already the next day.
    setenv("TZ", "XYZ-8", 1);
    EXPECT_EQ(instant.localDateString(), "2026-12-14");
    EXPECT_EQ(instant.localTimeString(), "07-30-05");
    // In this notation the number is what is added to local time to reach UTC, so the sign is the
    // reverse of the usual one: `+5` is five hours west, and 23:30:05 becomes 18:30:05.
    setenv("TZ", "XYZ+5", 1);
    EXPECT_EQ(instant.localDateString(), "2026-12-13");
    EXPECT_EQ(instant.localTimeString(), "18-30-05");
}

}  // namespace
}  // namespace glimra
