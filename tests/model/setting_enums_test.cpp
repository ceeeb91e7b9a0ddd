/*
 * Checks the text forms of the setting enums and the values derived from them. Two templates walk
 * the EnumStrings table of a type: one collects the raw texts, the other sends each value through
 * the string functions and through JSON. Literal lists stand beside the round trips, because a
 * misspelt text would still round-trip.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/setting_enums.h"

namespace glimra::model {
namespace {

// Keeps the order of the table, so comparing with a literal list checks spelling, order and number
// of rows together.
template <typename E>
std::vector<std::string> rawValues() {
    std::vector<std::string> values;
    for (const auto& [value, raw] : EnumStrings<E>::kTable)
        values.emplace_back(raw);
    return values;
}

template <typename E>
void expectEveryCaseRoundTrips() {
    for (const auto& [value, raw] : EnumStrings<E>::kTable) {
        // Two rows sharing one text would fail here, since a text can turn back into only one
        // value.
        EXPECT_EQ(enumFromString<E>(enumToString(value)), value) << raw;
        const Result<E> decoded = json::decode(json::enumValue(value), json::decodeValue<E>);
        // A failed assertion leaves this helper only; the test goes on with the next enum.
        ASSERT_TRUE(decoded) << raw;
        EXPECT_EQ(*decoded, value);
    }
}

TEST(SettingEnumsTest, EveryCaseRoundTripsThroughItsRawValueInDeclarationOrder) {
    expectEveryCaseRoundTrips<VideoQuality>();
    expectEveryCaseRoundTrips<AspectRatio>();
    expectEveryCaseRoundTrips<ExportFormat>();
    expectEveryCaseRoundTrips<CameraOrientationMode>();
    expectEveryCaseRoundTrips<RecordingMode>();
    expectEveryCaseRoundTrips<TransitionType>();
    EXPECT_EQ(rawValues<AspectRatio>(), (std::vector<std::string>{"9:16", "16:9", "1:1", "4:5", "21:9"}));
    EXPECT_EQ(rawValues<VideoQuality>(), (std::vector<std::string>{"720p", "1080p", "4K"}));
    EXPECT_EQ(rawValues<TransitionType>(),
              (std::vector<std::string>{"Cut", "Crossfade", "Slide Left", "Slide Right", "Zoom"}));
    EXPECT_EQ(enumToString(RecordingMode::cameraPlusScreen), "Both");
    EXPECT_EQ(enumToString(CameraOrientationMode::automatic), "Auto");
}

TEST(SettingEnumsTest, OnlyExactRawValuesConvert) {
    // Nothing is trimmed or case-folded, and the enumerator's name in the code, such as hd1080, is
    // not its text.
    for (const char* text : {"1080P", " 1080p", "", "4k", "hd1080"}) {
        EXPECT_FALSE(enumFromString<VideoQuality>(text)) << text;
    }
    EXPECT_FALSE(enumFromString<TransitionType>("SlideLeft"));
    EXPECT_FALSE(enumFromString<TransitionType>("slideLeft"));
    EXPECT_FALSE(enumFromString<RecordingMode>("cameraPlusScreen"));

    // An unknown text and a value of the wrong JSON type give different messages.
    const Result<VideoQuality> unknown = json::decode(json::Json("8K"), json::decodeValue<VideoQuality>);
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("unknown value \"8K\""), std::string::npos) << unknown.error().message;
    const Result<VideoQuality> number = json::decode(json::Json(1), json::decodeValue<VideoQuality>);
    ASSERT_FALSE(number);
    EXPECT_NE(number.error().message.find("string"), std::string::npos) << number.error().message;
}

TEST(SettingEnumsTest, DerivedValues) {
    EXPECT_EQ(frameSize(VideoQuality::hd720), (Size{1280, 720}));
    EXPECT_EQ(frameSize(VideoQuality::hd1080), (Size{1920, 1080}));
    EXPECT_EQ(frameSize(VideoQuality::uhd4k), (Size{3840, 2160}));
    EXPECT_EQ(fileExtension(ExportFormat::mov), "mov");
    EXPECT_EQ(fileExtension(ExportFormat::mp4), "mp4");
    // ProRes goes into a QuickTime container, so it shares the extension of mov.
    EXPECT_EQ(fileExtension(*enumFromString<ExportFormat>("ProRes")), "mov");
    EXPECT_EQ(movieFileType(ExportFormat::prores), MovieFileType::quickTimeMovie);
    EXPECT_EQ(movieFileType(ExportFormat::mp4), MovieFileType::mpeg4Movie);
}

}  // namespace
}  // namespace glimra::model
