// The built-in film looks, their lookups and the swatch colours of their thumbnails.

#include <algorithm>
#include <cmath>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/cinematic_lut_processor.h"
#include "Glimra/render/favorite_filters_manager.h"

namespace glimra::render {

namespace {

using C = FilterCategory;
using P = CinematicLUTProfile;

// One row of the catalogue: identity, the correction's first eight fields (brightness, contrast,
// saturation, temperature, tint, highlights, shadows, vibrance), texture, curve A to D and split
// tone 0 (none), 1 or 2.
struct Row {
    // The key that cinematicFilterById compares and that the favourites are matched by, so
    // renaming one drops it from the favourites a user has already saved.
    const char* id;
    const char* name;
    FilterCategory category;
    // Not optional here, although the filter's lutProfile is: each look built from a row has a
    // profile.
    CinematicLUTProfile profile;
    // Read by position in fromRow, so the order of the eight numbers in each row must match the
    // order used there.
    std::array<float, 8> correction;
    float vignette, grain, fadeBlacks, bloom;
    std::optional<std::array<float, 3>> bloomTint;
    float sharpen;
    char curve;
    int splitTone;
    float baseStrength, polish, chromaCompression;
};

// The points pair an input level with an output level, both rising. Between the inputs 0.25 and
// 0.75, B is the steepest (0.16 to 0.86), then A (0.2 to 0.82), then C (0.22 to 0.78). The default
// is the D curve, which alone lifts black, to 0.03; any letter other than A, B or C gets it, so a
// mistyped one raises no error.
ToneCurve curveNamed(char name) {
    switch (name) {
        case 'A':
            return {{0, 0}, {0.25f, 0.2f}, {0.5f, 0.52f}, {0.75f, 0.82f}, {1, 1}};
        case 'B':
            return {{0, 0}, {0.25f, 0.16f}, {0.5f, 0.52f}, {0.75f, 0.86f}, {1, 1}};
        case 'C':
            return {{0, 0}, {0.25f, 0.22f}, {0.5f, 0.51f}, {0.75f, 0.78f}, {1, 1}};
        default:
            return {{0, 0.03f}, {0.25f, 0.23f}, {0.5f, 0.52f}, {0.75f, 0.78f}, {1, 1}};
    }
}

// Any number other than 1 or 2, not just 0, means no split tone.
std::optional<SplitTone> splitToneNumbered(int number) {
    if (number == 1)
        return SplitTone{0.52f, 0.25f, 0.08f, 0.2f};
    if (number == 2)
        return SplitTone{0.6f, 0.2f, 0.12f, 0.25f};
    return std::nullopt;
}

// Turns a compact table row into the filter that the rest of the code uses. A column added to Row
// has no effect until it is copied here.
CinematicFilter fromRow(const Row& row) {
    CinematicFilter f;
    f.id = row.id;
    f.name = row.name;
    f.category = row.category;
    const auto& c = row.correction;
    // Filled by position. The last two values have no column in the table and are the same, 0 and
    // 1, for every built-in look.
    f.correction = ColorCorrection{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0, 1};
    f.vignette = row.vignette;
    f.grain = row.grain;
    f.fadeBlacks = row.fadeBlacks;
    f.toneCurve = curveNamed(row.curve);
    f.splitTone = splitToneNumbered(row.splitTone);
    f.bloom = row.bloom;
    f.bloomTint = row.bloomTint;
    f.sharpen = row.sharpen;
    f.lutProfile = row.profile;
    f.baseStrength = row.baseStrength;
    f.polish = row.polish;
    f.chromaCompression = row.chromaCompression;
    return f;
}

// clang-format off
const Row kRows[] = {
        {"kodak_2383_print", "Kodak 2383", C::film, P::kodak2383, {0, 1.02f, 1.03f, 0, 0, -0.03f, 0, 0}, 0.14f, 0.1f, 0.01f, 0.04f, std::nullopt, 0.08f, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"kodak_2393_print", "Kodak 2393", C::film, P::kodak2393, {0, 1.05f, 1, 0, 0, -0.04f, 0, 0}, 0.16f, 0.1f, 0, 0, std::nullopt, 0.1f, 'B', 0, 1.15f, 0.24f, 0.18f},
        {"fuji_3513_print", "Fuji 3513", C::film, P::fuji3513, {0, 1.01f, 1.02f, 0, 0, 0, 0.02f, 0}, 0.1f, 0.1f, 0.04f, 0, std::nullopt, 0, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"fuji_3521_print", "Fuji 3521", C::film, P::fuji3521, {0, 1.01f, 1, 0, 0, 0, 0.03f, 0}, 0.08f, 0.09f, 0.05f, 0, std::nullopt, 0, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"vision3_250d", "Vision3 250D", C::film, P::vision3250d, {0, 1.02f, 1.03f, 0.03f, 0, 0, 0, 0}, 0.1f, 0.08f, 0.04f, 0, std::nullopt, 0, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"vision3_500t", "Vision3 500T", C::film, P::vision3500t, {0, 1.04f, 1.01f, -0.07f, 0.03f, 0, 0, 0}, 0.16f, 0.12f, 0.02f, 0, std::nullopt, 0, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"cinestill_800t_master", "Cinestill 800T", C::film, P::cinestill800t, {0, 1.06f, 0.98f, -0.11f, 0.04f, 0, 0, 0}, 0.18f, 0.16f, 0.03f, 0.34f, {{1.18f, 0.48f, 0.3f}}, 0, 'A', 1, 1.15f, 0.24f, 0.18f},
        {"bleach_bypass_master", "Bleach Bypass", C::cinematic, P::bleachBypass, {0, 1.1f, 0.74f, 0, 0, 0, -0.08f, 0}, 0.28f, 0.08f, 0, 0, std::nullopt, 0.14f, 'B', 0, 1.15f, 0.24f, 0.18f},
        {"dune_dust_master", "Dune Dust", C::cinematic, P::duneDust, {0, 1.05f, 0.88f, 0.09f, 0, 0, 0, 0}, 0.2f, 0.11f, 0.01f, 0.12f, {{1.06f, 0.9f, 0.6f}}, 0, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"neon_noir_master", "Neon Noir", C::cinematic, P::neonNoir, {0, 1.08f, 1.02f, -0.1f, 0.05f, 0, 0, 0}, 0.34f, 0.08f, 0.01f, 0.2f, {{0.88f, 0.66f, 1.24f}}, 0.08f, 'B', 0, 1.15f, 0.24f, 0.18f},
        {"day_for_night_master", "Day for Night", C::cinematic, P::dayForNight, {0, 1.04f, 0.7f, -0.16f, 0, -0.06f, -0.08f, 0}, 0.28f, 0.08f, 0.01f, 0, std::nullopt, 0, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"blockbuster_to_master", "Blockbuster TO", C::cinematic, P::blockbusterTealOrange, {0, 1.06f, 1, 0, 0, -0.03f, 0, 0}, 0.22f, 0.08f, 0.01f, 0.08f, std::nullopt, 0, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"matrix_green_master", "Matrix Green", C::cinematic, P::matrixGreen, {0, 1.05f, 0.82f, -0.08f, -0.08f, 0, -0.06f, 0}, 0.3f, 0.08f, 0, 0, std::nullopt, 0.08f, 'B', 0, 1.15f, 0.24f, 0.18f},
        {"cinema_01_master", "Cinema 01", C::cinematic, P::cinema01, {0, 1.1f, 0.92f, -0.07f, 0.02f, -0.1f, -0.12f, 0.06f}, 0.24f, 0.08f, 0.01f, 0.06f, {{1.02f, 0.95f, 0.88f}}, 0.11f, 'A', 1, 1.44f, 0.42f, 0.36f},
        {"cinema_02_master", "Cinema 02", C::cinematic, P::cinema02, {0, 1.14f, 0.98f, -0.14f, 0.07f, -0.1f, -0.15f, 0.1f}, 0.3f, 0.09f, 0, 0.1f, {{0.9f, 0.76f, 1.2f}}, 0.13f, 'B', 2, 1.46f, 0.4f, 0.38f},
        {"ultra_teal_orange_master", "Ultra TO", C::cinematic, P::blockbusterTealOrange, {0, 1.12f, 1.08f, -0.04f, 0.02f, -0.08f, -0.1f, 0}, 0.28f, 0.07f, 0, 0.12f, std::nullopt, 0.14f, 'B', 2, 1.3f, 0.3f, 0.24f},
        {"night_city_glow_master", "Night City Glow", C::cinematic, P::neonNoir, {0, 1.12f, 1.06f, -0.14f, 0.08f, 0, -0.12f, 0}, 0.38f, 0.09f, 0, 0.28f, {{0.84f, 0.68f, 1.34f}}, 0.12f, 'B', 0, 1.32f, 0.28f, 0.22f},
        {"cyber_teal_master", "Cyber Teal", C::cinematic, P::neonNoir, {0, 1.14f, 1.08f, -0.16f, 0.09f, -0.08f, -0.12f, 0}, 0.3f, 0.06f, 0, 0.16f, {{0.84f, 0.76f, 1.18f}}, 0.16f, 'B', 0, 1.34f, 0.32f, 0.26f},
        {"storm_master", "Storm", C::moody, P::storm, {0, 1.05f, 0.76f, -0.12f, 0, 0, -0.1f, 0}, 0.28f, 0.1f, 0, 0, std::nullopt, 0, 'B', 0, 1.15f, 0.24f, 0.18f},
        {"forest_fog_master", "Forest Fog", C::moody, P::forestFog, {0, 0.94f, 0.84f, 0, 0, 0.04f, 0.04f, 0}, 0.12f, 0.06f, 0.12f, 0, std::nullopt, 0, 'D', 0, 1.15f, 0.24f, 0.18f},
        {"steel_city_master", "Steel City", C::moody, P::steelCity, {0, 1.02f, 0.82f, -0.06f, 0, 0, 0, 0}, 0.22f, 0.08f, 0.03f, 0, std::nullopt, 0, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"midnight_chrome_master", "Midnight Chrome", C::moody, P::midnightChrome, {0, 1.06f, 0.78f, -0.12f, 0, -0.04f, 0, 0}, 0.32f, 0.08f, 0.01f, 0, std::nullopt, 0, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"urban_drama_master", "Urban Drama", C::moody, P::steelCity, {0, 1.1f, 0.84f, -0.1f, 0, -0.06f, -0.14f, 0}, 0.36f, 0.11f, 0, 0, std::nullopt, 0.12f, 'B', 0, 1.26f, 0.24f, 0.18f},
        {"golden_print_master", "Golden Print", C::bright, P::goldenPrint, {0.03f, 1.01f, 1.1f, 0.08f, 0, 0.08f, 0, 0}, 0.04f, 0.04f, 0.05f, 0.16f, {{1.1f, 0.95f, 0.66f}}, 0, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"pastel_print_master", "Pastel Print", C::bright, P::pastelPrint, {0.05f, 0.92f, 0.92f, 0, 0, 0.1f, 0.06f, 0}, 0, 0.03f, 0.14f, 0.18f, {{1, 0.88f, 0.95f}}, 0, 'D', 0, 1.15f, 0.24f, 0.18f},
        {"aqua_punch_master", "Aqua Punch", C::bright, P::aquaPunch, {0.03f, 1.04f, 1.12f, -0.06f, 0, 0, 0, 0}, 0.04f, 0.02f, 0.02f, 0, std::nullopt, 0.1f, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"sunset_cinema_master", "Sunset Cinema", C::bright, P::sunsetCinema, {0.02f, 1.03f, 1.1f, 0.1f, 0, 0.06f, 0, 0}, 0.05f, 0.04f, 0.03f, 0.12f, {{1.14f, 0.82f, 0.58f}}, 0, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"social_pop_master", "Social Pop", C::bright, P::goldenPrint, {0.04f, 1.08f, 1.2f, 0, 0, 0.1f, 0, 0.22f}, 0.01f, 0.02f, 0.01f, 0.1f, std::nullopt, 0.16f, 'B', 0, 1.3f, 0.34f, 0.3f},
        {"clean_commercial_master", "Clean Commercial", C::bright, P::aquaPunch, {0.03f, 1.06f, 1.14f, 0, 0, 0.08f, 0.02f, 0}, 0, 0, 0.01f, 0.08f, std::nullopt, 0.14f, 'C', 0, 1.24f, 0.34f, 0.28f},
        {"creator_clean_plus_master", "Creator Clean+", C::bright, P::aquaPunch, {0.05f, 1.1f, 1.18f, 0, 0, 0.1f, 0.03f, 0.2f}, 0, 0, 0, 0.06f, std::nullopt, 0.18f, 'C', 0, 1.36f, 0.36f, 0.34f},
        {"clarity_boost_topcoat", "Clarity Boost", C::bright, P::clarityBoost, {0, 1.04f, 1.04f, -0.03f, 0, 0.02f, 0, 0.1f}, 0, 0, 0, 0.03f, std::nullopt, 0.16f, 'C', 0, 0.8f, 0.3f, 0.22f},
        {"warm_pop_topcoat", "Warm Pop", C::bright, P::warmPop, {0.01f, 1.03f, 1.04f, 0.09f, 0.02f, 0.05f, 0.01f, 0.08f}, 0, 0, 0.02f, 0.04f, {{1.08f, 0.92f, 0.76f}}, 0.1f, 'C', 0, 0.78f, 0.28f, 0.24f},
        {"cool_depth_topcoat", "Cool Depth", C::bright, P::coolDepth, {0, 1.03f, 0.98f, -0.1f, 0.03f, -0.02f, -0.04f, 0.04f}, 0.02f, 0, 0, 0, std::nullopt, 0.1f, 'C', 0, 0.76f, 0.26f, 0.26f},
        {"skin_glow_topcoat", "Skin Glow", C::bright, P::skinGlow, {0.01f, 1.01f, 1.02f, 0.08f, 0.02f, 0.06f, 0.02f, 0.1f}, 0, 0, 0.02f, 0.06f, {{1.1f, 0.94f, 0.82f}}, 0.06f, 'C', 0, 0.74f, 0.3f, 0.2f},
        {"luxe_pop_master", "Luxe Pop", C::bright, P::sunsetCinema, {0.04f, 1.11f, 1.22f, 0.06f, 0, 0.1f, 0, 0.24f}, 0, 0.01f, 0.01f, 0.1f, {{1.1f, 0.86f, 0.7f}}, 0.16f, 'B', 0, 1.34f, 0.34f, 0.3f},
        {"soft_glam_master", "Soft Glam", C::bright, P::pastelPrint, {0.06f, 0.98f, 1.04f, 0.07f, 0, 0.12f, 0.06f, 0}, 0, 0, 0.08f, 0.14f, {{1.06f, 0.92f, 0.96f}}, 0.1f, 'D', 0, 1.28f, 0.28f, 0.36f},
        {"silver_rich_master", "Silver Rich", C::bw, P::silverRich, {0, 1.06f, 0, 0, 0, 0.04f, -0.04f, 0}, 0.18f, 0.1f, 0.02f, 0, std::nullopt, 0.14f, 'C', 0, 1.15f, 0.24f, 0.18f},
        {"street_grit_bw_master", "Street Grit", C::bw, P::streetGritBW, {0, 1.16f, 0, 0, 0, 0, -0.12f, 0}, 0.28f, 0.14f, 0, 0, std::nullopt, 0.18f, 'B', 0, 1.15f, 0.24f, 0.18f},
        {"infrared_mono_master", "Infrared", C::bw, P::infraredMono, {0, 1.08f, 0, 0, 0, 0.08f, 0, 0}, 0.16f, 0.1f, 0.04f, 0, std::nullopt, 0.18f, 'A', 0, 1.15f, 0.24f, 0.18f},
        {"warm_paper_master", "Warm Paper", C::bw, P::warmPaper, {0.03f, 0.92f, 0, 0.12f, 0, 0.08f, 0.06f, 0}, 0.12f, 0.12f, 0.16f, 0, std::nullopt, 0, 'D', 0, 1.15f, 0.24f, 0.18f},};
// clang-format on

double clampValue(double x, double lo, double hi) {
    // The upper bound is applied first, so lo wins should the bounds ever cross. A NaN x passes
    // through unchanged.
    return std::max(std::min(x, hi), lo);
}
// The fractional part with the sign of x, plus 1 when negative.
double wrapHue(double x) {
    // fmod keeps the sign of its first argument, so negative hues need the extra turn: 1.03
    // becomes 0.03, and -0.1 becomes 0.9.
    const double f = std::fmod(x, 1.0);
    return f < 0 ? f + 1 : f;
}

// Takes the hue as a fraction of a full turn, not in degrees, and gives an opaque colour. The
// swatch arithmetic runs in double and is narrowed to float only here.
graphics::Color colorFromHsb(double hue, double saturation, double brightness) {
    const Rgb c = hsvToRgb(static_cast<float>(hue), static_cast<float>(saturation), static_cast<float>(brightness));
    return {c[0], c[1], c[2], 1};
}

// Starting hue for the swatches of a filter that has neither a profile nor a split tone, as a
// fraction of a turn: 0.09 is about 32 degrees (orange), 0.56 about 202 (blue). Black and white
// never gets this far, because previewSwatchColors returns grey for it first.
double baseHue(FilterCategory category) {
    switch (category) {
        case C::film:
            return 0.09;
        case C::cinematic:
            return 0.56;
        case C::moody:
            return 0.66;
        case C::bright:
            return 0.14;
        default:
            return 0.5;
    }
}

}  // namespace

// The first two entries are selections rather than groups of looks: none stands for the whole
// catalogue and favorites for the user's marked ones. The list is kept by hand, so a new category
// must be added here and the array size raised with it.
const std::array<FilterCategory, 7>& allFilterCategories() {
    static constexpr std::array<FilterCategory, 7> all = {C::none,  C::favorites, C::film, C::cinematic,
                                                          C::moody, C::bright,    C::bw};
    return all;
}

// Built on the first call and constant from then on. Initialisation of a function-local static is
// thread-safe, and the returned reference stays valid until the program's statics are destroyed.
// The filters keep the order of the table rows, which is also the order of the category lists.
const std::vector<CinematicFilter>& CinematicFilter::catalog() {
    static const std::vector<CinematicFilter> presets = [] {
        std::vector<CinematicFilter> all;
        for (const Row& row : kRows)
            all.push_back(fromRow(row));
        return all;
    }();
    return presets;
}

std::optional<CinematicFilter> cinematicFilterById(std::string_view id) {
    // Called ahead of the search, so the request is made even when the identifier turns out to be
    // unknown.
    CinematicLUTProcessor::startPrewarmOnce();
    for (const CinematicFilter& filter : CinematicFilter::catalog()) {
        // Exact and case-sensitive. The caller gets a copy and can change it without touching the
        // catalogue.
        if (filter.id == id)
            return filter;
    }
    return std::nullopt;
}

std::vector<CinematicFilter> cinematicFiltersInCategory(FilterCategory category) {
    // Only the favourites need the shared manager, whose set belongs to the main thread. Other
    // categories pass an empty set, which the overload does not consult for them, so listing them
    // neither creates nor reads the manager.
    if (category != C::favorites)
        return cinematicFiltersInCategory(category, {});
    return cinematicFiltersInCategory(category, FavoriteFiltersManager::shared().favoriteIds());
}

// Works from the set it is given and never asks the shared manager. The result holds copies in
// catalogue order, whatever the order of the set, and is empty when nothing matches.
std::vector<CinematicFilter> cinematicFiltersInCategory(FilterCategory category,
                                                        const std::set<std::string>& favorites) {
    CinematicLUTProcessor::startPrewarmOnce();
    std::vector<CinematicFilter> found;
    // The loop runs over the catalogue and not over the favourites, so a saved identifier that no
    // longer names a look is skipped silently.
    for (const CinematicFilter& filter : CinematicFilter::catalog()) {
        // none is tested first and accepts every filter. For favorites the filter's own category
        // plays no part; otherwise the two categories must be equal.
        const bool wanted = category == C::none ||
                            (category == C::favorites ? favorites.count(filter.id) != 0 : filter.category == category);
        if (wanted)
            found.push_back(filter);
    }
    return found;
}

// Gives the two colours of a thumbnail from the first source that applies: the profile, then greys
// for black and white, then hues derived from the split tone or the category. The derived colours
// are estimates from the settings; no picture is rendered.
std::array<graphics::Color, 2> previewSwatchColors(const CinematicFilter& filter) {
    // Every look from the catalogue leaves here, since fromRow always sets a profile. The formulas
    // below serve filters made without one.
    if (filter.lutProfile)
        return profileSwatchColors(*filter.lutProfile);
    const ColorCorrection& c = filter.correction;
    if (filter.category == C::bw) {
        // Brightness 0 and fadeBlacks 0.1 give 0.58 + 0.02 = 0.6. The clamp keeps this grey
        // between 0.35 and 0.9 even for extreme settings.
        const float w1 =
            static_cast<float>(clampValue(0.25 * c.brightness + 0.58 + 0.2 * filter.fadeBlacks, 0.35, 0.9));
        // With fadeBlacks 0.1 and shadows -0.1 this is 0.025 + 0.18 + 0.012 = 0.217.
        const float w2 = static_cast<float>(clampValue(0.25 * filter.fadeBlacks + 0.18 - 0.12 * c.shadows, 0.08, 0.65));
        return {graphics::Color{w1, w1, w1, 1}, graphics::Color{w2, w2, w2, 1}};
    }
    double h0 = baseHue(filter.category);
    // Without a split tone the second hue lies 0.08 of a turn, about 29 degrees, beyond the first,
    // so the two swatches differ but stay related.
    double h2 = h0 + 0.08;
    // A split tone replaces both hues, so the category no longer matters.
    if (filter.splitTone) {
        h0 = filter.splitTone->shadowHue;
        h2 = filter.splitTone->highlightHue;
    }
    // Mixes the two hues 65 to 35 and shifts the result by the temperature. A cinematic filter at
    // temperature -0.1 gets 0.65 x 0.56 + 0.35 x 0.64 - 0.008 = 0.58. The shift can push the sum
    // out of 0 to 1, hence the wrap.
    const double hue1 = wrapHue(0.65 * h0 + 0.35 * h2 + 0.08 * c.temperature);
    // Tint moves only the second hue, as temperature moves only the first: 0.64 with tint 0.05
    // becomes 0.643.
    const double hue2 = wrapHue(h2 + 0.06 * c.tint);
    // Saturation 1.1 and vibrance 0.2 give 0.715 + 0.07 = 0.785. The floor of 0.25 keeps some
    // colour in the swatch even at saturation 0.
    const double sat1 = clampValue(0.65 * c.saturation + 0.35 * c.vibrance, 0.25, 1);
    // Needs no upper bound, because sat1 is at most 1 and this at most 0.78. The floor matters
    // only for weak colours: sat1 at 0.25 would give 0.195 and is raised to 0.22.
    const double sat2 = std::max(0.78 * sat1, 0.22);
    // Starts from 0.56 when the settings are all 0; highlights 0.1 and bloom 0.1 raise it to 0.56
    // + 0.02 + 0.018 = 0.598.
    const double bri1 = clampValue(0.35 * c.brightness + 0.56 + 0.2 * c.highlights + 0.18 * filter.bloom, 0.3, 0.92);
    // Starts from 0.28; fadeBlacks 0.1 and shadows -0.1 give 0.025 + 0.28 + 0.018 = 0.323.
    const double bri2 = clampValue(0.25 * filter.fadeBlacks + 0.28 - 0.18 * c.shadows, 0.12, 0.75);
    return {colorFromHsb(hue1, sat1, bri1), colorFromHsb(hue2, sat2, bri2)};
}

}  // namespace glimra::render
