/*
 * Checks the preset catalogue and the small colour types around it. Presets are fetched by
 * identifier or by tab and compared field by field with the values they should hold, since
 * equality between two presets looks at the identifier alone. The swatch tests turn colours back
 * into hue, saturation and brightness to compare them with hand-worked numbers. Lookups also start
 * a background build of the preview colour cubes, which is shared by the whole process and has to
 * be waited for before the cache is examined.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/cinematic_lut_processor.h"

namespace glimra::render {
namespace {

// Keeps the order of the filters, so a comparison checks the order of a tab as well as its
// content.
std::vector<std::string> idsOf(const std::vector<CinematicFilter>& filters) {
    std::vector<std::string> ids;
    for (const auto& f : filters)
        ids.push_back(f.id);
    return ids;
}

// Hue, saturation and brightness of an sRGB colour, for checking the swatches.
std::array<double, 3> hsb(const graphics::Color& c) {
    const double r = c.r, g = c.g, b = c.b;
    const double v = std::max({r, g, b}), lo = std::min({r, g, b}), d = v - lo;
    double h = 0;
    // A grey has no hue and d is 0, so the division is skipped and the hue stays 0.
    if (d > 0) {
        if (v == r)
            h = std::fmod((g - b) / d, 6.0);
        else if (v == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        // Sixths of the wheel become a share of it. With red largest and blue above green the
        // result is negative, as fmod keeps the sign: (1, 0, 0.5) gives -0.083, which wraps to
        // 0.917.
        h /= 6;
        if (h < 0)
            h += 1;
    }
    // Black would divide by 0, so its saturation is set to 0.
    return {h, v == 0 ? 0 : d / v, v};
}

TEST(CinematicFilterCatalogTest, HoldsFortyPresetsInTheirTabs) {
    const auto& catalog = CinematicFilter::catalog();
    ASSERT_EQ(catalog.size(), 40u);
    EXPECT_EQ(catalog.front().id, "kodak_2383_print");
    EXPECT_EQ(catalog.back().id, "warm_paper_master");
    std::set<std::string> unique;
    for (const auto& f : catalog) {
        SCOPED_TRACE(f.id);
        unique.insert(f.id);
        // These hold for the whole catalogue: each look has a curve and a cube profile, and none
        // uses a matrix, exposure or gamma. Tests that need a matrix or a filter without a profile
        // have to build one themselves.
        EXPECT_TRUE(f.toneCurve.has_value());
        EXPECT_TRUE(f.lutProfile.has_value());
        EXPECT_FALSE(f.colorMatrix.has_value());
        EXPECT_EQ(f.correction.exposure, 0);
        EXPECT_EQ(f.correction.gamma, 1);
    }
    // The set drops duplicates, so 40 entries mean that no identifier is used twice.
    EXPECT_EQ(unique.size(), 40u);

    struct Case {
        FilterCategory category;
        size_t count;
    };
    // The category none stands for the tab with everything; the other five add up to it: 7 + 11 +
    // 5 + 13 + 4 = 40. A new preset changes its tab's count, the first count and the catalogue
    // size above.
    for (const Case c : {Case{FilterCategory::none, 40},
                         {FilterCategory::film, 7},
                         {FilterCategory::cinematic, 11},
                         {FilterCategory::moody, 5},
                         {FilterCategory::bright, 13},
                         {FilterCategory::bw, 4}}) {
        SCOPED_TRACE(std::string(enumToString(c.category)));
        const auto filters = cinematicFiltersInCategory(c.category, {});
        EXPECT_EQ(filters.size(), c.count);
        // Under none the presets keep their own categories, so comparing them with none would
        // fail.
        if (c.category != FilterCategory::none) {
            EXPECT_TRUE(std::all_of(filters.begin(), filters.end(),
                                    [&](const CinematicFilter& f) { return f.category == c.category; }));
        }
    }
}

TEST(CinematicFilterCatalogTest, SpotChecksOfThePresetTable) {
    const auto cinema = cinematicFilterById("cinema_01_master");
    ASSERT_TRUE(cinema);
    EXPECT_EQ(cinema->name, "Cinema 01");
    EXPECT_EQ(cinema->baseStrength, 1.44f);
    EXPECT_EQ(cinema->lutProfile, CinematicLUTProfile::cinema01);
    // In order: shadow hue, shadow saturation, highlight hue, highlight saturation.
    EXPECT_EQ(cinema->splitTone, (SplitTone{0.52f, 0.25f, 0.08f, 0.2f}));
    EXPECT_EQ(cinema->bloomTint, (std::array<float, 3>{1.02f, 0.95f, 0.88f}));
    EXPECT_EQ(cinema->toneCurve, (ToneCurve{{0, 0}, {0.25f, 0.2f}, {0.5f, 0.52f}, {0.75f, 0.82f}, {1, 1}}));

    const auto paper = cinematicFilterById("warm_paper_master");
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->correction, (ColorCorrection{0.03f, 0.92f, 0, 0.12f, 0, 0.08f, 0.06f, 0, 0, 1}));
    // The curve starts at 0.03 instead of 0, so black comes out slightly raised.
    EXPECT_EQ(paper->toneCurve->point0, (ToneCurve::Point{0, 0.03f}));
    EXPECT_EQ(paper->fadeBlacks, 0.16f);

    const auto ultra = cinematicFilterById("ultra_teal_orange_master");
    ASSERT_TRUE(ultra);
    EXPECT_EQ(ultra->lutProfile, CinematicLUTProfile::blockbusterTealOrange);
    EXPECT_EQ(ultra->splitTone, (SplitTone{0.6f, 0.2f, 0.12f, 0.25f}));
}

// Neither the display name nor another letter case finds a preset.
TEST(CinematicFilterCatalogTest, LookupIsByExactIdentifier) {
    EXPECT_FALSE(cinematicFilterById("Cinema 01"));
    EXPECT_FALSE(cinematicFilterById(""));
    EXPECT_FALSE(cinematicFilterById("CINEMA_01_MASTER"));
    EXPECT_TRUE(cinematicFilterById("vision3_500t"));
}

TEST(CinematicFilterCatalogTest, FavoritesTabFollowsCatalogueOrderAndIgnoresUnknownIdentifiers) {
    const std::set<std::string> favorites = {"warm_paper_master", "kodak_2383_print", "no_such_look"};
    EXPECT_EQ(idsOf(cinematicFiltersInCategory(FilterCategory::favorites, favorites)),
              (std::vector<std::string>{"kodak_2383_print", "warm_paper_master"}));
    EXPECT_TRUE(cinematicFiltersInCategory(FilterCategory::favorites, {}).empty());
}

// A changed name or grain goes unnoticed by ==, so code that must detect edited values can't rely
// on it.
TEST(CinematicFilterCatalogTest, PresetsAreEqualByIdentifierAlone) {
    CinematicFilter a = *cinematicFilterById("storm_master");
    CinematicFilter b = a;
    b.name = "Other";
    b.grain = 0.9f;
    EXPECT_EQ(a, b);
    b.id = "other";
    EXPECT_NE(a, b);
}

TEST(CinematicFilterCatalogTest, CategoriesUseTheirRawValues) {
    // Has to follow the order of allFilterCategories, one entry for each, as the loop pairs them
    // by index.
    const char* raw[] = {"All", "Favorites", "Film", "Cinematic", "Moody", "Bright", "B&W"};
    for (size_t i = 0; i < allFilterCategories().size(); ++i) {
        EXPECT_EQ(enumToString(allFilterCategories()[i]), raw[i]);
        EXPECT_EQ(enumFromString<FilterCategory>(raw[i]), allFilterCategories()[i]);
    }
    EXPECT_FALSE(enumFromString<FilterCategory>("all"));
}

TEST(CinematicFilterSwatchTest, ProfilePresetsTakeTheProfileSwatches) {
    const auto swatches = previewSwatchColors(*cinematicFilterById("cinestill_800t_master"));
    EXPECT_EQ(swatches[0].r, 0.96f);
    EXPECT_EQ(swatches[0].g, 0.46f);
    EXPECT_EQ(swatches[1].b, 0.36f);
    EXPECT_EQ(swatches[1].a, 1);
}

TEST(CinematicFilterSwatchTest, PresetsWithoutProfileDeriveTheirSwatchesFromTheirValues) {
    CinematicFilter moody;
    moody.id = "test";
    moody.category = FilterCategory::moody;
    const auto colors = previewSwatchColors(moody);
    const auto first = hsb(colors[0]), second = hsb(colors[1]);
    // The first hue is a mix of two, 0.65 of one and 0.35 of the other, so it lies below the
    // second swatch's 0.74. The tolerance covers the way through RGB and back.
    EXPECT_NEAR(first[0], 0.688, 1e-5);
    EXPECT_NEAR(first[1], 0.65, 1e-5);
    EXPECT_NEAR(first[2], 0.56, 1e-5);
    EXPECT_NEAR(second[0], 0.74, 1e-5);
    EXPECT_NEAR(second[1], 0.507, 1e-5);
    EXPECT_NEAR(second[2], 0.28, 1e-5);

    CinematicFilter mono = moody;
    mono.category = FilterCategory::bw;
    mono.fadeBlacks = 0.1f;
    mono.correction.shadows = -0.1f;
    const auto greys = previewSwatchColors(mono);
    // Black and white presets give pure greys, with equal channels: 0.6 for the first and 0.217
    // for the second.
    EXPECT_NEAR(greys[0].r, 0.6, 1e-6);
    EXPECT_EQ(greys[0].r, greys[0].b);
    EXPECT_NEAR(greys[1].g, 0.025 + 0.18 + 0.012, 1e-6);
}

TEST(CinematicFilterSwatchTest, HuesWrapIntoTheWheel) {
    CinematicFilter f;
    f.category = FilterCategory::film;
    // The mix is 0.65 * 0.98 + 0.35 * 0.99 = 0.9835; the temperature adds 0.04, and 1.0235 wraps
    // to 0.0235.
    f.splitTone = SplitTone{0.98f, 0.2f, 0.99f, 0.2f};
    f.correction.temperature = 0.5f;  // pushes the first hue past 1
    const auto colors = previewSwatchColors(f);
    EXPECT_NEAR(hsb(colors[0])[0], std::fmod(0.65 * 0.98f + 0.35 * 0.99f + 0.04, 1.0), 1e-5);
}

TEST(CinematicFilterLookupTest, TheFirstLookupStartsThePrewarmOnce) {
    (void)cinematicFilterById("kodak_2383_print");
    (void)cinematicFiltersInCategory(FilterCategory::film, {});
    (void)cinematicFilterById("storm_master");
    // The counter is shared by the process, yet 1 holds whichever tests ran before, because later
    // lookups schedule nothing more.
    EXPECT_EQ(CinematicLUTProcessor::prewarmScheduleCount(), 1);
    // Without the wait, the loop could look for cubes that are still being built.
    CinematicLUTProcessor::waitForPrewarm();
    for (CinematicLUTProfile profile : allCinematicLUTProfiles()) {
        EXPECT_TRUE(CinematicLUTProcessor::isCached({profile, CinematicLUTProcessor::kPreviewDimension}));
    }
}

TEST(ToneCurveTest, InterpolatesEveryCoordinate) {
    const ToneCurve a{{0, 0.1f}, {0.2f, 0.2f}, {0.5f, 0.5f}, {0.8f, 0.9f}, {1, 1}};
    const ToneCurve b{{0, 0.3f}, {0.3f, 0.2f}, {0.5f, 0.7f}, {0.7f, 0.7f}, {1, 0.8f}};
    // Both coordinates move, not just the height: point1's x goes to (0.2 + 0.3) / 2 = 0.25, and
    // point3's y to (0.9 + 0.7) / 2 = 0.8.
    const ToneCurve half = ToneCurve::interpolated(a, b, 0.5f);
    EXPECT_FLOAT_EQ(half.point0[1], 0.2f);
    EXPECT_FLOAT_EQ(half.point1[0], 0.25f);
    EXPECT_FLOAT_EQ(half.point2[1], 0.6f);
    EXPECT_FLOAT_EQ(half.point3[1], 0.8f);
    EXPECT_FLOAT_EQ(half.point4[1], 0.9f);
    EXPECT_EQ(ToneCurve::interpolated(a, b, 0), a);
}

TEST(ColorMatrixTest, JsonNeedsAllNineKeys) {
    const ColorMatrix m{1.1, 0.1, -0.1, 0, 0.9, 0.05, 0.02, 0.03, 1.2};
    json::Json object = encodeColorMatrix(m);
    EXPECT_EQ(*json::decode(object, decodeColorMatrix), m);
    // A missing key is an error and isn't replaced by a default.
    object.erase("bb");
    EXPECT_FALSE(json::decode(object, decodeColorMatrix).ok());
}

TEST(HueToRgbTest, SectorsOfTheWheel) {
    struct Case {
        float hue;
        Rgb rgb;
    };
    // Hue 0.25 is 1.5 sixths, halfway from yellow to green, so red is 0.5. Hue 0.9 is 5.4 sixths,
    // where blue has fallen to 0.6. Hue 1 is red again, like 0.
    const Case cases[] = {{0, {1, 0, 0}},        {1.0f / 6, {1, 1, 0}}, {0.25f, {0.5f, 1, 0}}, {0.5f, {0, 1, 1}},
                          {2.0f / 3, {0, 0, 1}}, {0.9f, {1, 0, 0.6f}},  {1, {1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hue);
        const Rgb rgb = hueToRGB(c.hue);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5);
    }
}

}  // namespace
}  // namespace glimra::render
