/*
 * Samples a look profile into a colour cube and appends it to an image recipe. applyLUT picks a
 * dimension from the quality and asks cubeData, which answers from a mutex-guarded map or has
 * makeCube sample the transform through buildCubeData. Prewarmer takes the same cubeData path on a
 * background queue, so later previews can find their cubes in the map. A refused dimension travels
 * up as an empty vector, then a null pointer, and ends as an unchanged recipe.
 */
#include "Glimra/render/cinematic_lut_processor.h"

#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "platform/dispatch/real_dispatcher.h"

namespace glimra::render {

namespace {

using Key = CinematicLUTProcessor::CubeCacheKey;

// Key defines equality only, so std::map needs this order: profile first, then dimension.
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        return a.profile != b.profile ? a.profile < b.profile : a.dimension < b.dimension;
    }
};

// Never destroyed: the prewarm thread may still store into it while statics go away at exit.
struct CubeCache {
    std::mutex mutex;
    std::map<Key, std::shared_ptr<const CinematicLUTCube>, KeyLess> cubes;
    std::atomic<size_t> builds{0};
};

CubeCache& cache() {
    static auto* instance = new CubeCache;
    return *instance;
}

bool isCachedDimension(int dimension) {
    return dimension == CinematicLUTProcessor::kPreviewDimension ||
           dimension == CinematicLUTProcessor::kExportDimension;
}

std::shared_ptr<const CinematicLUTCube> makeCube(CinematicLUTProfile profile, int dimension) {
    std::vector<float> data = CinematicLUTProcessor::buildCubeData(profile, dimension);
    if (data.empty())
        return nullptr;
    std::vector<float> rgb;
    // The alpha is dropped for ColorCube: at dimension 24, the 55296 floats in data become 41472
    // in rgb.
    rgb.reserve(data.size() / 4 * 3);
    for (size_t i = 0; i < data.size(); i += 4)
        rgb.insert(rgb.end(), data.begin() + i, data.begin() + i + 3);
    std::optional<graphics::ColorCube> cube = graphics::ColorCube::create(dimension, std::move(rgb));
    if (!cube)
        return nullptr;
    // Also counts uncached dimensions and duplicate builds by racing threads, so the total can
    // exceed the map's size.
    cache().builds.fetch_add(1, std::memory_order_relaxed);
    return std::make_shared<const CinematicLUTCube>(CinematicLUTCube{profile, dimension, std::move(data), *cube});
}

// Owns the prewarm queue; destroying it at exit waits for a prewarm in progress.
class Prewarmer {
public:
    static Prewarmer& shared() {
        static Prewarmer prewarmer;
        return prewarmer;
    }

    void startOnce() {
        std::call_once(once_, [this] {
            // Set before the task is queued, so a wait() on another thread that reads 1 blocks on
            // finished_ even if the task has not started yet.
            scheduled_.store(1);
            queue_->async([this] {
                CinematicLUTProcessor::prewarmCubes();
                done_.set_value();
            });
        });
    }

    void wait() {
        if (scheduled_.load() != 0)
            finished_.wait();
    }

    int scheduleCount() const { return scheduled_.load(); }

    // Waits for a prewarm in progress (its task still signals done_), drops one not yet started.
    ~Prewarmer() { queue_.reset(); }

private:
    Prewarmer() : queue_(dispatch::makeThreadQueue("cinematic.lut.prewarm")), finished_(done_.get_future().share()) {}

    // Members are destroyed in reverse order, so queue_ would outlive done_ if the destructor did
    // not reset it first. finished_ must stay below done_, whose future initialises it.
    std::shared_ptr<dispatch::Queue> queue_;
    std::once_flag once_;
    std::atomic<int> scheduled_{0};
    std::promise<void> done_;
    std::shared_future<void> finished_;
};

}  // namespace

int CinematicLUTProcessor::dimensionFor(FilterRenderQuality quality) {
    return quality == FilterRenderQuality::finalExport ? kExportDimension : kPreviewDimension;
}

std::vector<float> CinematicLUTProcessor::buildCubeData(CinematicLUTProfile profile, int dimension) {
    // A single step per axis would make last 0 and the coordinates below 0 / 0, hence the minimum
    // of 2.
    if (dimension < 2 || dimension > graphics::ColorCube::kMaxSize)
        return {};
    const CinematicLUTParameters& parameters = profileParameters(profile);
    const size_t d = static_cast<size_t>(dimension);
    std::vector<float> data;
    data.reserve(4 * d * d * d);
    const float last = static_cast<float>(dimension - 1);
    for (int k = 0; k < dimension; ++k) {
        for (int j = 0; j < dimension; ++j) {
            for (int i = 0; i < dimension; ++i) {
                // Both ends of each axis are sampled: at dimension 24 last is 23, so i = 0 gives 0
                // and i = 23 gives exactly 1.
                const Rgb out = applyProfileTransform(
                    {static_cast<float>(i) / last, static_cast<float>(j) / last, static_cast<float>(k) / last},
                    parameters);
                data.insert(data.end(), {out[0], out[1], out[2], 1.0f});
            }
        }
    }
    return data;
}

std::shared_ptr<const CinematicLUTCube> CinematicLUTProcessor::cubeData(CinematicLUTProfile profile, int dimension) {
    if (!isCachedDimension(dimension))
        return makeCube(profile, dimension);
    CubeCache& c = cache();
    const Key key{profile, dimension};
    {
        // This scope must close before the second lock below, because std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard lock(c.mutex);
        if (auto it = c.cubes.find(key); it != c.cubes.end())
            return it->second;
    }
    std::shared_ptr<const CinematicLUTCube> cube = makeCube(profile, dimension);
    std::lock_guard lock(c.mutex);
    // If another thread stored this key meanwhile, its entry is replaced; callers already holding
    // that cube keep it alive through their shared_ptr.
    c.cubes[key] = cube;
    return cube;
}

void CinematicLUTProcessor::prewarmCubes() {
    for (CinematicLUTProfile profile : allCinematicLUTProfiles())
        (void)cubeData(profile, kPreviewDimension);
}

void CinematicLUTProcessor::startPrewarmOnce() {
    Prewarmer::shared().startOnce();
}
void CinematicLUTProcessor::waitForPrewarm() {
    Prewarmer::shared().wait();
}
int CinematicLUTProcessor::prewarmScheduleCount() {
    return Prewarmer::shared().scheduleCount();
}

ImageRecipe CinematicLUTProcessor::applyLUT(CinematicLUTProfile profile, ImageRecipe recipe,
                                            FilterRenderQuality quality, float strength) {
    // Written as a negation because NaN fails every ordered comparison: strength <= 0 would let it
    // through.
    if (!(strength > 0))
        return recipe;
    const float amount = strength >= 0.999f ? 1.0f : strength;
    const int dimension = dimensionFor(quality);
    std::shared_ptr<const CinematicLUTCube> cube = cubeData(profile, dimension);
    if (!cube)
        return recipe;
    recipe.stages.push_back(ColorCubeStage{std::string(enumToString(profile)), dimension, amount, cube->cube});
    return recipe;
}

size_t CinematicLUTProcessor::cachedCubeCount() {
    std::lock_guard lock(cache().mutex);
    return cache().cubes.size();
}

bool CinematicLUTProcessor::isCached(CubeCacheKey key) {
    std::lock_guard lock(cache().mutex);
    return cache().cubes.count(key) != 0;
}

size_t CinematicLUTProcessor::cubeBuildCount() {
    return cache().builds.load();
}

}  // namespace glimra::render
