/*
 * Pins down the stored JSON form of a canvas layout, the equality of layouts, and the fixed
 * answers for formats and errors. Layouts are written and read back, then malformed texts are
 * decoded to see that each is refused at the right place. The format tests compare icons and
 * starting layouts by value, so a changed default shows up here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/canvas_export_job.h"
#include "Glimra/smart_canvas/core/canvas_layout.h"
#include "tests/model/json_cases.h"

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;
using model::testing::expectDecodeFailures;
using model::testing::roundTrip;

// Parsing and decoding errors both come back in the Result, so a test can read the message of a
// refused text.
Result<CanvasLayout> decodeLayout(std::string_view text) {
    return json::decodeDocument(text, json::decodeValue<CanvasLayout>);
}

TEST(CanvasLayoutTest, EveryCaseRoundTripsUnderItsCaseKey) {
    const CanvasLayout layouts[] = {
        {Layout::Pip{Layout::PiPCorner::topLeft, 0.3}},
        {Layout::Stacked{0.6, Layout::SourceType::camera, 4}},
        {Layout::SideBySide{0.7, false}},
        {Layout::ScreenOnly{}},
        {Layout::FaceOnly{}},
        {Layout::Device{Layout::DeviceFrame::ipadPro}},
        {Layout::CircleOverlay{Layout::PiPCorner::topRight, 300}},
    };
    for (const CanvasLayout& layout : layouts)
        EXPECT_EQ(roundTrip(layout), layout) << toJson(layout).dump();

    // A case without values is still written as an object, an empty one, under its key.
    EXPECT_EQ(toJson(CanvasLayout{Layout::FaceOnly{}}).dump(), R"({"faceOnly":{}})");
    // The key is deviceFrame although the C++ case is called Device, and the device is stored by
    // its display text.
    EXPECT_EQ(toJson(layouts[5]).dump(), R"({"deviceFrame":{"device":"iPad Pro"}})");
    EXPECT_EQ(toJson(layouts[1])["stacked"]["topSource"], "camera");
}

TEST(CanvasLayoutTest, DecodingNeedsExactlyOneCaseKey) {
    // The stacked body lacks its members too, but the error is about the number of keys: the count
    // is checked before any case is decoded.
    const auto bothCases = decodeLayout(R"({"pip":{"position":"topLeft","size":0.2},"stacked":{}})");
    ASSERT_FALSE(bothCases);
    EXPECT_NE(bothCases.error().message.find("Invalid number of keys found, expected one."), std::string::npos);
    EXPECT_FALSE(decodeLayout("{}"));

    // Only known case keys are counted, so the foreign note does not make two, and the extra
    // member inside pip is ignored as well.
    const auto withForeign = decodeLayout(R"({"pip":{"position":"topLeft","size":0.2,"extra":1},"note":"x"})");
    ASSERT_TRUE(withForeign) << withForeign.error().message;
    EXPECT_EQ(*withForeign, (CanvasLayout{Layout::Pip{Layout::PiPCorner::topLeft, 0.2}}));

    const auto screenOnly = decodeLayout(R"({"screenOnly":{}})");
    ASSERT_TRUE(screenOnly);
    EXPECT_EQ(*screenOnly, CanvasLayout{Layout::ScreenOnly{}});
    EXPECT_NE(*screenOnly, CanvasLayout{Layout::FaceOnly{}});
}

TEST(CanvasLayoutTest, RefusesBadMembersNamingTheirPlace) {
    // Each text is paired with the path its error must name; the empty path is the document
    // itself. Enum texts must match exactly: "Screen" with a capital fails, and so does the
    // enumerator's name iphone15Pro.
    expectDecodeFailures<CanvasLayout>({
        {R"({"screenOnly":true})", "/screenOnly"},
        {R"([])", ""},
        {R"({"pip":{"position":"topLeft"}})", "/pip/size"},
        {R"({"stacked":{"topRatio":0.5,"topSource":"Screen","spacing":8}})", "/stacked/topSource"},
        {R"({"sideBySide":{"ratio":0.5,"screenOnLeft":"yes"}})", "/sideBySide/screenOnLeft"},
        {R"({"deviceFrame":{"device":"iphone15Pro"}})", "/deviceFrame/device"},
        {R"({"circleOverlay":{"position":"top","diameter":3}})", "/circleOverlay/position"},
    });
}

TEST(CanvasLayoutTest, EqualityComparesEveryValue) {
    const CanvasLayout stacked{Layout::Stacked{0.55, Layout::SourceType::screen, 8}};
    EXPECT_NE(stacked, (CanvasLayout{Layout::Stacked{0.55, Layout::SourceType::screen, 6}}))
        << "spacing counts although no geometry reads it";
    // The same corner and the same number in a different case are still different layouts.
    EXPECT_NE((CanvasLayout{Layout::Pip{Layout::PiPCorner::topLeft, 0.25}}),
              (CanvasLayout{Layout::CircleOverlay{Layout::PiPCorner::topLeft, 0.25}}));
    // NaN differs from itself, so a layout holding one is unequal even to its own copy.
    const CanvasLayout notANumber{Layout::SideBySide{std::numeric_limits<double>::quiet_NaN(), true}};
    EXPECT_NE(notANumber, notANumber);
}

TEST(CanvasFormatTest, IconsAndStartingLayoutsFollowTheShape) {
    EXPECT_EQ(iconName(CanvasFormat::youtube), "play.rectangle.fill");
    EXPECT_EQ(iconName(CanvasFormat::tiktok), "iphone");
    EXPECT_EQ(iconName(CanvasFormat::twitter), "square");
    EXPECT_EQ(iconName(CanvasFormat::appStorePreview55), "apps.iphone");
    EXPECT_EQ(iconName(CanvasFormat::appStorePreviewIPad), "apps.ipad");

    EXPECT_EQ(defaultLayout(CanvasFormat::youtube), (CanvasLayout{Layout::Pip{Layout::PiPCorner::bottomRight, 0.25}}));
    // The two Instagram shapes start apart: 0.55 with spacing 8 here, 0.65 with spacing 6 for the
    // post.
    EXPECT_EQ(defaultLayout(CanvasFormat::instagram),
              (CanvasLayout{Layout::Stacked{0.55, Layout::SourceType::screen, 8}}));
    EXPECT_EQ(defaultLayout(CanvasFormat::instagramPost),
              (CanvasLayout{Layout::Stacked{0.65, Layout::SourceType::screen, 6}}));
    EXPECT_EQ(defaultLayout(CanvasFormat::appStorePreviewIPad),
              (CanvasLayout{Layout::Device{Layout::DeviceFrame::iphone15Pro}}));
}

TEST(CanvasErrorTest, EveryFailureHasItsText) {
    EXPECT_EQ(errorDescription(CanvasError::noVideoTrack), "No video track found in source");
    EXPECT_EQ(errorDescription(CanvasError::exportFailed), "Export failed");
    EXPECT_EQ(errorDescription(CanvasError::invalidTimeRange), "Invalid time range");
    EXPECT_EQ(errorDescription(CanvasError::unsupportedFormat), "Unsupported format");
}

}  // namespace
}  // namespace glimra::smart_canvas
