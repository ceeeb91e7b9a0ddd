/*
 * Checks the JSON helpers in both directions: text to typed values, typed values to text, and the
 * limits on what counts as one document. Small decoders for a made-up project are combined the way
 * real ones would be, with `decodeProject` walking down to the array and `decodeClip` reading one
 * element. Inside decoders an error is thrown, and `decodeDocument` turns it into a failed result
 * whose message starts with the path to the value.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/json.h"

namespace glimra {
namespace {

enum class Shape { circle, roundedRectangle, square };

}  // namespace

// A specialisation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again after.
template <>
struct EnumStrings<Shape> {
    // One table serves both directions. It is `constexpr` so that a lookup can also run at compile
    // time, as the `static_assert` below does.
    static constexpr std::pair<Shape, std::string_view> kTable[] = {
        {Shape::circle, "circle"}, {Shape::roundedRectangle, "roundedRectangle"}, {Shape::square, "square"}};
};

namespace {

using json::Json;

struct Clip {
    std::string name;
    double start = 0;
    std::optional<Shape> mask;
};

// Braces evaluate their parts from left to right, so `name` is checked first, then `start`, then
// `mask`, and the first bad key is the one reported. That is why an element that is just `7` is
// refused with a message about `name`.
Clip decodeClip(const Json& j) {
    return Clip{json::requiredValue<std::string>(j, "name"), json::requiredValue<double>(j, "start"),
                json::optionalValue<Shape>(j, "mask")};
}

// Each level adds its part to the path of an error: `nested` the key `timeline`, `decodeArray` the
// key `clips` and the index of the element.
std::vector<Clip> decodeProject(const Json& j) {
    return json::nested(j, "timeline", [](const Json& t) { return json::decodeArray(t, "clips", decodeClip); });
}

TEST(EnumStringsTest, MapsEveryCaseBothWaysAndMatchesExactly) {
    for (const auto& [shape, raw] : EnumStrings<Shape>::kTable) {
        EXPECT_EQ(enumToString(shape), raw);
        EXPECT_EQ(enumFromString<Shape>(raw), shape);
    }
    // Case and trailing blanks count; a near match is no match.
    EXPECT_FALSE(enumFromString<Shape>("Circle"));
    EXPECT_FALSE(enumFromString<Shape>("circle "));
    EXPECT_FALSE(enumFromString<Shape>(""));
    static_assert(enumFromString<Shape>("square") == Shape::square);
}

TEST(JsonDecodeTest, DecodesAValidDocument) {
    Result<std::vector<Clip>> clips = json::decodeDocument(
        R"({"timeline": {"clips": [{"name": "a", "start": 1}, {"name": "b", "start": 2.5, "mask": "circle"},
          {"name": "c", "start": 0, "mask": null}]}})",
        decodeProject);
    ASSERT_TRUE(clips) << clips.error().message;
    ASSERT_EQ(clips->size(), 3u);
    EXPECT_EQ((*clips)[0].start, 1.0) << "an integer is a valid double";
    EXPECT_EQ((*clips)[1].mask, Shape::circle);
    EXPECT_FALSE((*clips)[2].mask) << "null is absent";
}

// Each failure names the key, with the full path to it.
TEST(JsonDecodeTest, ErrorsNameTheKeyAndItsPath) {
    // The whole message is compared, so a change in its wording has to be made here too. Indexes
    // count from zero: the bad `start` of the second clip is at `/timeline/clips/1/start`.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", R"(/timeline: missing required key "timeline")"},
        {R"({"timeline": []})", R"(/timeline: key "timeline" must be an object with key "clips", found array)"},
        {R"({"timeline": {"clips": {}}})", R"(/timeline/clips: key "clips" must be an array, found object)"},
        {R"({"timeline": {"clips": [{"name": "a"}]}})", R"(/timeline/clips/0/start: missing required key "start")"},
        {R"({"timeline": {"clips": [{"name": "a", "start": 1}, {"name": "b", "start": "2.5"}]}})",
         R"(/timeline/clips/1/start: key "start" must be a number, found string)"},
        {R"({"timeline": {"clips": [{"name": "a", "start": 1, "mask": "Circle"}]}})",
         R"(/timeline/clips/0/mask: key "mask" unknown value "Circle")"},
        {R"({"timeline": {"clips": [7]}})",
         R"(/timeline/clips/0: element 0 must be an object with key "name", found number)"},
    };
    for (const auto& [text, message] : cases) {
        Result<std::vector<Clip>> result = json::decodeDocument(text, decodeProject);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().message, message);
    }
    // The text ends before the value, so parsing fails before the decoder has a document to read.
    Result<std::vector<Clip>> syntax = json::decodeDocument("{\"timeline\": ", decodeProject);
    ASSERT_FALSE(syntax);
    EXPECT_NE(syntax.error().message.find("invalid JSON"), std::string::npos);
}

TEST(JsonDecodeTest, NumbersAreCheckedAgainstTheTargetType) {
    const Json j = Json::parse(R"({"big": 3000000000, "neg": -1, "whole": 3.0, "half": 2.5, "huge": 1e300,
                                 "flag": true, "list": ["a", 1], "key/with~": 1})");
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so it fits here and is
    // refused as `int32_t` below.
    EXPECT_EQ(json::requiredValue<int64_t>(j, "big"), 3000000000);
    // A number written with a decimal point is accepted as an integer when its fraction is zero;
    // `half` below is not.
    EXPECT_EQ(json::requiredValue<int>(j, "whole"), 3);
    EXPECT_EQ(json::requiredValue<double>(j, "huge"), 1e300);
    // Runs one read and returns the text of its error. `no error` matches none of the expected
    // messages, so a read that wrongly succeeds fails its check.
    const auto failure = [&](auto decode) -> std::string {
        try {
            decode();
        } catch (const json::JsonError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(failure([&] { json::requiredValue<int32_t>(j, "big"); }),
              "/big: key \"big\" integer 3000000000 is out of range");
    // A plain conversion would wrap -1 round to 4294967295.
    EXPECT_EQ(failure([&] { json::requiredValue<uint32_t>(j, "neg"); }),
              "/neg: key \"neg\" integer -1 is out of range");
    EXPECT_EQ(failure([&] { json::requiredValue<int>(j, "half"); }),
              "/half: key \"half\" number 2.5 is not an integer in range");
    // A `float` ends near 3.4e38, while the same number fits the `double` read above.
    EXPECT_EQ(failure([&] { json::requiredValue<float>(j, "huge"); }),
              "/huge: key \"huge\" number 1e+300 is out of range");
    EXPECT_EQ(failure([&] { json::requiredValue<int>(j, "flag"); }),
              "/flag: key \"flag\" must be an integer, found boolean");
    EXPECT_EQ(failure([&] { json::requiredValue<bool>(j, "neg"); }),
              "/neg: key \"neg\" must be a boolean, found number");
    EXPECT_EQ(failure([&] { json::requiredValue<std::vector<std::string>>(j, "list"); }),
              "/list/1: element 1 must be a string, found number");
    // In the path `~` is written `~0` and `/` is written `~1`, so a slash inside a key is not
    // taken for a step down. The quoted key after it stays as it is.
    EXPECT_EQ(failure([&] { json::requiredValue<std::string>(j, "key/with~"); }),
              "/key~1with~0: key \"key/with~\" must be a string, found number");
    EXPECT_EQ(json::valueOr<int>(j, "absent", 42), 42);
    EXPECT_EQ(failure([&] { json::valueOr<int>(j, "list", 42); }),
              "/list: key \"list\" must be an integer, found array")
        << "a present value of the wrong type is not replaced by the fallback";
}

TEST(JsonEncodeTest, RefusesNonFiniteNumbersNamingWhere) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no way to write these numbers, so encoding must fail and say where. In the second
    // case the infinity is the third element of the array, index 2.
    const std::pair<Json, const char*> cases[] = {
        {Json(nan), "the top level"},
        {Json{{"a", {{"b", Json::array({1.0, 2.0, -inf})}}}}, "/a/b/2"},
        {Json{{"x/y", inf}, {"z", 1}}, "/x~1y"},
    };
    for (const auto& [value, where] : cases) {
        Result<std::string> text = json::encode(value);
        ASSERT_FALSE(text) << where;
        EXPECT_NE(text.error().message.find(std::string("non-finite number at ") + where), std::string::npos)
            << text.error().message;
    }
    // The byte 0xff occurs nowhere in valid UTF-8.
    Result<std::string> invalidUtf8 = json::encode(Json("\xff"));
    EXPECT_FALSE(invalidUtf8) << "a string that is not UTF-8 is refused, not thrown";
}

TEST(JsonEncodeTest, RoundTripsExactlyInInsertionOrder) {
    // `b` stands before `a` so that sorted keys would show. -9007199254740993 is one beyond 2^53
    // in size, which a `double` cannot hold, so it survives only if integers are kept as integers.
    const Json value = {{"b", 0.1},
                        {"a", std::numeric_limits<double>::max()},
                        {"c", -0.0},
                        {"d", int64_t{-9007199254740993}},
                        {"e", json::enumValue(Shape::roundedRectangle)}};
    Result<std::string> text = json::encode(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->substr(0, 5), "{\"b\":");
    Result<Json> back = json::parse(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    EXPECT_EQ(json::requiredValue<Shape>(*back, "e"), Shape::roundedRectangle);
    // Minus zero equals zero, so the comparison above would not notice a lost sign.
    EXPECT_TRUE(std::signbit((*back)["c"].get<double>()));
}

TEST(JsonParseTest, TheWholeTextIsOneValue) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // Texts with a NUL byte are given with their length, since a string built from a plain literal
    // would stop at the NUL. Cut there, `NulThenJunk` would be the valid document `{"a":1}`. The
    // escaped form is six ordinary characters and is allowed.
    const Case cases[] = {
        {"TrailingWhitespace", "{\"a\":1} \n\t", true},
        {"TrailingJunk", "{\"a\":1}junk", false},
        {"SecondValue", "{\"a\":1}{}", false},
        {"NulThenJunk", std::string("{\"a\":1}\0junk", 12), false},
        {"TrailingNul", std::string("{\"a\":1}\0", 8), false},
        {"NulInsideString", std::string("{\"a\":\"x\0y\"}", 11), false},
        {"EscapedNulInsideString", "{\"a\":\"x\\u0000y\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::parse(c.text).ok(), c.ok);
    }
}

TEST(JsonParseTest, NestingDepthIsCountedWithoutParsing) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t depth;
    };
    // In `Nested` the object, the array in `a`, the object in it and the array in `b` make 4. A
    // doubled backslash does not escape the quote after it; if it did, the brackets that follow
    // would count as text and give 1 instead of 3. In `Unbalanced` the closing brackets do not
    // take the count below zero, or the last opening one would not reach 1.
    const Case cases[] = {
        {"PlainValue", "12", 0},
        {"Flat", R"({"a":1,"b":"x"})", 1},
        {"Nested", R"({"a":[1,{"b":[]}],"c":{}})", 4},
        {"BracketsInStrings", R"({"a":"[[{{","b":"\"[[["})", 1},
        {"EscapedBackslashEndsTheString", R"({"a":"\\",  "b":[[]]})", 3},
        {"Unbalanced", "]]]][", 1},
        // Counted up to the limit and one more, however deep the text goes.
        {"FarDeeperThanTheLimit", std::string(1'000'000, '['), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is 10, so a result of 11 means too deep, not the real depth.
        EXPECT_EQ(json::nestingDepth(c.text, 10), c.depth);
    }
}

}  // namespace
}  // namespace glimra
