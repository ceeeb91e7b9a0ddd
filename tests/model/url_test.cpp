/*
 * Checks that file URLs are built, percent-encoded and decoded back to paths, and that text, also
 * from JSON, becomes a URL only if it is well formed.
 */
#include <gtest/gtest.h>

#include "Glimra/model/url.h"

namespace glimra::model {
namespace {

TEST(UrlTest, FileUrlsArePercentEncodedAbsolutePaths) {
    const Url url = Url::fileUrl("/home/me/My Take #1/ä.mp4");
    EXPECT_EQ(url.text, "file:///home/me/My%20Take%20%231/%C3%A4.mp4");
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.path(), "/home/me/My Take #1/ä.mp4");
    EXPECT_EQ(Url::parse(url.text), url);
    EXPECT_EQ(Url::parse("file:///a/./b/../c.mov")->standardizedPath(), "/a/c.mov");
    EXPECT_EQ(url.lastPathComponent(), "ä.mp4");
    // The host is not part of the path, and %2F decodes to a plain slash, so a%2Fb reads as two
    // path parts.
    EXPECT_EQ(Url::parse("file://localhost/a%2Fb")->path(), "/a/b");
    EXPECT_EQ(Url::parse("https://example.org/x%20y?q#f")->path(), "/x y");
    EXPECT_EQ(Url::parse("mailto:someone")->path(), "");
    // Covers empty text, a missing scheme, a raw space, a cut escape, a non-hex escape, a scheme
    // that starts with a digit and raw non-ASCII bytes.
    for (const char* bad :
         {"", "/home/me/a.mp4", "file:///a b.mp4", "file:///a%2", "file:///a%zz", "1file:///a", "file:///\xC3\xA4"}) {
        EXPECT_FALSE(Url::parse(bad)) << bad;
    }
}

TEST(UrlTest, DecodesFromJsonOnlyAsAValidUrl) {
    EXPECT_EQ(json::decodeValue<Url>(json::Json("file:///a.mov")), Url::fileUrl("/a.mov"));
    EXPECT_FALSE(json::decode(json::Json("a b"), json::decodeValue<Url>));
    EXPECT_FALSE(json::decode(json::Json(1), json::decodeValue<Url>));
}

}  // namespace
}  // namespace glimra::model
