#pragma once

// Film-look presets: the preset type with its optional tone curve, channel mixing matrix and split
// tone, the panel categories, the built-in catalogue of 40 looks, the lookups and the swatch colours
// of a look's thumbnail. applyCinematicFilter turns a look into recipe stages for one frame.
//
// Thread: any. The catalogue is immutable after its first use; the lookups also start the
// background prewarm of the preview colour cubes, once per process.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/render/cinematic_lut_profile.h"
#include "Glimra/render/color_correction.h"
#include "Glimra/render/filter_render_quality.h"
#include "Glimra/render/image_recipe.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

// Five points (x, y) in 0 ... 1, in increasing x.
struct ToneCurve {
    using Point = std::array<float, 2>;
    Point point0{0, 0};
    Point point1{0.25f, 0.25f};
    Point point2{0.5f, 0.5f};
    Point point3{0.75f, 0.75f};
    Point point4{1, 1};

    static ToneCurve identity() { return {}; }
    // Every coordinate of every point moved from `from` towards `to` by t.
    static ToneCurve interpolated(const ToneCurve& from, const ToneCurve& to, float t);
    std::array<Point, 5> points() const { return {point0, point1, point2, point3, point4}; }
    bool operator==(const ToneCurve&) const = default;
};

// Channel mixing: output red = rr·R + rg·G + rb·B, and likewise for green and blue.
struct ColorMatrix {
    double rr = 1, rg = 0, rb = 0;
    double gr = 0, gg = 1, gb = 0;
    double br = 0, bg = 0, bb = 1;
    bool operator==(const ColorMatrix&) const = default;
};
// {"rr": ..., ..., "bb": ...}, all nine keys required.
json::Json encodeColorMatrix(const ColorMatrix& matrix);
// Throws json::JsonError (use inside json::decode).
ColorMatrix decodeColorMatrix(const json::Json& object);

// Tints of shadows and highlights: hues as fractions of the wheel (0 red, 1/3 green, 2/3 blue),
// saturations 0 for none.
struct SplitTone {
    float shadowHue = 0;
    float shadowSaturation = 0;
    float highlightHue = 0;
    float highlightSaturation = 0;
    bool operator==(const SplitTone&) const = default;
};

// The tabs of the filter panel, in this order.
enum class FilterCategory {
    none,  // every preset
    favorites,
    film,
    cinematic,
    moody,
    bright,
    bw,
};
const std::array<FilterCategory, 7>& allFilterCategories();

struct CinematicFilter {
    std::string id;    // stable identifier, stored by projects
    std::string name;  // display name
    FilterCategory category = FilterCategory::none;
    ColorCorrection correction;  // scaled by the look's strength
    float vignette = 0;
    float grain = 0;
    float fadeBlacks = 0;  // lift of the black level
    std::optional<ColorMatrix> colorMatrix;
    std::optional<ToneCurve> toneCurve;
    std::optional<SplitTone> splitTone;
    float bloom = 0;
    std::optional<std::array<float, 3>> bloomTint;  // colour gains of the glow
    float sharpen = 0;
    std::optional<CinematicLUTProfile> lutProfile;
    float baseStrength = 1;       // multiplies the caller's intensity; above 1 drives the look past full strength
    float polish = 0;             // amount of the finishing stage
    float chromaCompression = 0;  // share of the finishing stage spent on bright areas' chroma

    // Presets are the same look when their identifiers are equal, whatever the other fields hold.
    bool operator==(const CinematicFilter& other) const { return id == other.id; }

    // The 40 built-in looks in display order, built on first use.
    static const std::vector<CinematicFilter>& catalog();

    // The recipe with the look's stages appended for one frame, at intensity (0 ... 1 for the usual
    // range; the preset's baseStrength scales it, up to 1.6 times full strength; NaN counts as 0).
    // Never fails; a look that applies nothing returns the recipe as it was.
    ImageRecipe applyCinematicFilter(ImageRecipe recipe, FilterRenderQuality quality, float intensity) const;
};

// The catalogue preset with exactly this identifier (case-sensitive), or nothing. Starts the
// colour cube prewarm on first use.
std::optional<CinematicFilter> cinematicFilterById(std::string_view id);
// The presets of a tab in catalogue order: all of them for none, those whose identifier is in
// favourites for favorites (unknown identifiers are ignored), else those of the category. The
// first form reads the favourites from FavoriteFiltersManager::shared() (main thread). Both start
// the colour cube prewarm on first use.
std::vector<CinematicFilter> cinematicFiltersInCategory(FilterCategory category);
std::vector<CinematicFilter> cinematicFiltersInCategory(FilterCategory category,
                                                        const std::set<std::string>& favorites);

// The two opaque colours of a preset's thumbnail.
std::array<graphics::Color, 2> previewSwatchColors(const CinematicFilter& filter);

// A colour of full saturation and value for a hue (fraction of the wheel).
Rgb hueToRGB(float hue);

}  // namespace glimra::render

namespace glimra {
template <>
struct EnumStrings<render::FilterCategory> {
    using C = render::FilterCategory;
    static constexpr std::pair<C, std::string_view> kTable[] = {
        {C::none, "All"},    {C::favorites, "Favorites"}, {C::film, "Film"}, {C::cinematic, "Cinematic"},
        {C::moody, "Moody"}, {C::bright, "Bright"},       {C::bw, "B&W"},
    };
};
}  // namespace glimra
