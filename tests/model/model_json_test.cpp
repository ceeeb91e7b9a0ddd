#include <string>

#include <gtest/gtest.h>

#include "Glimra/model/geometry.h"
#include "Glimra/model/model_json.h"
#include "Glimra/model/url.h"

namespace glimra::model {
namespace {

TEST(ModelJsonTest, FloatsAreWrittenAsTheirShortestDecimal) {
    for (const auto& [value, text] : {std::pair{0.3f, "0.3"}, {1.0f, "1.0"}, {0.85f, "0.85"}, {-2.5e-7f, "-2.5e-07"}}) {
        EXPECT_EQ(floatJson(value).dump(), text);
        EXPECT_EQ(json::decodeValue<float>(floatJson(value)), value);
    }
}

TEST(ModelJsonTest, IdentifiersAreWrittenUpperCaseAndReadInEitherCase) {
    const Uuid id = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(toJson(id), json::Json("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    EXPECT_EQ(json::decodeValue<Uuid>(json::Json("3f2504e0-4f89-41d3-9a0c-0305e82c3301")), id);
    for (const char* bad : {"", "3F2504E0-4F89-41D3-9A0C", "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"}) {
        EXPECT_FALSE(json::decode(json::Json(bad), json::decodeValue<Uuid>)) << bad;
    }
    EXPECT_FALSE(json::decode(json::Json(1), json::decodeValue<Uuid>));
}

TEST(ModelJsonTest, GeometryIsNestedArrays) {
    const Rect rect{{10, 20.5}, {1920, 1080}};
    EXPECT_EQ(toJson(rect).dump(), "[[10.0,20.5],[1920.0,1080.0]]");
    EXPECT_EQ(json::decodeValue<Rect>(json::Json::parse("[[10, 20.5], [1920, 1080]]")), rect);
    for (const char* bad : {"[10, 20.5, 1920, 1080]", "[[10, 20.5]]", "[[10, 20.5], [1920]]", "[[10, true], [1, 1]]",
                            R"({"origin": [0, 0], "size": [1, 1]})"}) {
        EXPECT_FALSE(json::decode(json::Json::parse(bad), json::decodeValue<Rect>)) << bad;
    }
}

TEST(ModelJsonTest, FileUrlsArePercentEncodedAbsolutePaths) {
    const Url url = Url::fileUrl("/home/me/My Take #1/ä.mp4");
    EXPECT_EQ(url.text, "file:///home/me/My%20Take%20%231/%C3%A4.mp4");
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.path(), "/home/me/My Take #1/ä.mp4");
    EXPECT_EQ(Url::parse(url.text), url);
    EXPECT_EQ(Url::parse("file:///a/./b/../c.mov")->standardizedPath(), "/a/c.mov");
    EXPECT_EQ(Url::parse("file://localhost/a%2Fb")->path(), "/a/b");
    EXPECT_EQ(Url::parse("https://example.org/x")->path(), "");
    for (const char* bad :
         {"", "/home/me/a.mp4", "file:///a b.mp4", "file:///a%2", "file:///a%zz", "1file:///a", "file:///\xC3\xA4"}) {
        EXPECT_FALSE(Url::parse(bad)) << bad;
    }
}

}  // namespace
}  // namespace glimra::model
