/*
 * Checks the JSON forms that the model's records are built from: floats, identifiers and
 * rectangles, each written, read back and, for the last two, refused when malformed.
 */
#include <string>

#include <gtest/gtest.h>

#include "Glimra/model/geometry.h"
#include "Glimra/model/model_json.h"

namespace glimra::model {
namespace {

TEST(ModelJsonTest, FloatsAreWrittenAsTheirShortestDecimal) {
    // 0.3f widened to double would print as 0.30000001192092896. The short decimal still reads
    // back to the same float, as the second check confirms.
    for (const auto& [value, text] : {std::pair{0.3f, "0.3"}, {1.0f, "1.0"}, {0.85f, "0.85"}, {-2.5e-7f, "-2.5e-07"}}) {
        EXPECT_EQ(floatJson(value).dump(), text);
        EXPECT_EQ(json::decodeValue<float>(floatJson(value)), value);
    }
}

TEST(ModelJsonTest, IdentifiersAreWrittenUpperCaseAndReadInEitherCase) {
    const Uuid id = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(toJson(id), json::Json("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    EXPECT_EQ(json::decodeValue<Uuid>(json::Json("3f2504e0-4f89-41d3-9a0c-0305e82c3301")), id);
    // Empty, cut short and wrapped in braces: the text must be the bare, complete identifier.
    for (const char* bad : {"", "3F2504E0-4F89-41D3-9A0C", "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"}) {
        EXPECT_FALSE(json::decode(json::Json(bad), json::decodeValue<Uuid>)) << bad;
    }
    EXPECT_FALSE(json::decode(json::Json(1), json::decodeValue<Uuid>));
}

TEST(ModelJsonTest, GeometryIsNestedArrays) {
    const Rect rect{{10, 20.5}, {1920, 1080}};
    EXPECT_EQ(toJson(rect).dump(), "[[10.0,20.5],[1920.0,1080.0]]");
    EXPECT_EQ(json::decodeValue<Rect>(json::Json::parse("[[10, 20.5], [1920, 1080]]")), rect);
    // In turn: a flat list, a missing size, a size with one number, a boolean coordinate and an
    // object with named keys.
    for (const char* bad : {"[10, 20.5, 1920, 1080]", "[[10, 20.5]]", "[[10, 20.5], [1920]]", "[[10, true], [1, 1]]",
                            R"({"origin": [0, 0], "size": [1, 1]})"}) {
        EXPECT_FALSE(json::decode(json::Json::parse(bad), json::decodeValue<Rect>)) << bad;
    }
}

}  // namespace
}  // namespace glimra::model
