/*
 * Checks how a source is classified from its track and pixel size, and how a panel layout is
 * rescaled to another render size.
 */
#include <gtest/gtest.h>

#include "Glimra/model/panel_layout.h"
#include "Glimra/model/source_info.h"

namespace glimra::model {
namespace {

// A primary track is a camera whatever its shape; for the others the ratio of width to height
// decides. 1170 by 2532 gives about 0.46, a phone, while 1080 by 1920 gives 0.56, a tablet.
TEST(SourceInfoTest, ClassifiesByTrackAndShape) {
    const struct {
        TrackType track;
        Size size;
        SourceClassification expected;
        double aspectRatio;
    } cases[] = {
        {TrackType::screen, {1080, 1920}, SourceClassification::tabletScreen, 1080.0 / 1920},
        {TrackType::screen, {1170, 2532}, SourceClassification::phoneScreen, 1170.0 / 2532},
        {TrackType::secondary, {1920, 1080}, SourceClassification::desktopScreen, 1920.0 / 1080},
        {TrackType::screen, {1440, 1080}, SourceClassification::tabletScreen, 1440.0 / 1080},
        {TrackType::screen, {1000, 1000}, SourceClassification::tabletScreen, 1},
        {TrackType::screen, {1000, 1100}, SourceClassification::unknown, 1000.0 / 1100},
        {TrackType::screen, {0, 0}, SourceClassification::unknown, 1},
        {TrackType::screen, {1920, 0}, SourceClassification::unknown, 1},
        {TrackType::primary, {1170, 2532}, SourceClassification::camera, 1170.0 / 2532},
        {TrackType::primary, {1920, 0}, SourceClassification::camera, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << enumToString(c.track) << " " << c.size.width << "x" << c.size.height);
        const SourceInfo info = SourceInfo::make(c.track, c.size);
        EXPECT_EQ(info.classification, c.expected);
        // A height of zero cannot be divided by, so the ratio is then 1.
        EXPECT_DOUBLE_EQ(info.aspectRatio, c.aspectRatio);
        EXPECT_EQ(info.isPortrait, c.size.width < c.size.height);
        EXPECT_EQ(info.naturalSize, c.size);
    }
}

TEST(PanelLayoutTest, ScalesRectanglesPerAxisAndRadiiByTheSmallerFactor) {
    // The factors are 960 / 1920 = 0.5 across and 1080 / 1080 = 1 down. So x goes from 100 to 50
    // while y stays 50, and the radius of 24 takes the smaller factor and becomes 12.
    const PanelLayout layout{{{{{100, 50}, {800, 400}}, 24, true, 10, 30}}, {1920, 1080}};
    const PanelLayout scaled = layout.scaledTo({960, 1080});
    EXPECT_EQ(scaled.renderSize, (Size{960, 1080}));
    ASSERT_EQ(scaled.panels.size(), 1u);
    EXPECT_EQ(scaled.panels[0], (PanelLayout::Panel{{{50, 50}, {400, 400}}, 12, true, 5, 15}));

    // A zero width allows no factor, so the layout comes back unchanged, its old render size
    // included.
    const PanelLayout empty{layout.panels, {0, 1080}};
    EXPECT_EQ(empty.scaledTo({960, 540}), empty);
}

}  // namespace
}  // namespace glimra::model
