// Lookups and whole chains from several threads at once; meant to run under ThreadSanitizer too.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/cinematic_lut_processor.h"
#include "Glimra/render/recipe_renderer.h"

namespace glimra::render {
namespace {

TEST(RenderConcurrencyTest, LookupsAndChainsFromEightThreadsAgree) {
    constexpr int kThreads = 8;
    // Sized before the threads start, and each thread appends only to its own entry, so no lock is
    // needed.
    std::vector<std::vector<uint32_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &results] {
            const auto& catalog = CinematicFilter::catalog();
            for (int i = 0; i < 6; ++i) {
                // Before the wrap, thread 0 visits 0, 7, 14 and so on up to 35, where thread 7
                // starts. The threads thus share entries but reach them in different orders.
                const CinematicFilter& entry = catalog[(t * 5 + i * 7) % catalog.size()];
                const std::optional<CinematicFilter> look = cinematicFilterById(entry.id);
                if (!look)
                    return;
                (void)cinematicFiltersInCategory(look->category, {});
                (void)CinematicLUTProcessor::cubeData(*look->lutProfile, CinematicLUTProcessor::kExportDimension);
            }
            // Every thread renders the same look on the same picture, and a frame of a size of its own.
            const CinematicFilter look = *cinematicFilterById("cinema_01_master");
            for (FilterRenderQuality quality :
                 {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
                // Width 48 is common to all threads and gets compared; 100 to 107 gives each
                // thread a size of its own.
                for (int width : {48, 100 + t}) {
                    graphics::Frame frame = graphics::Frame::allocate(width, 32);
                    // Red reaches at most 212 (x = 106) and green 248 (y = 31), so neither spills
                    // into the channel above it.
                    for (int y = 0; y < 32; ++y)
                        for (int x = 0; x < width; ++x)
                            frame.row(y)[x] = 0xFF000080u | static_cast<uint32_t>(x * 2) << 16 | (y * 8) << 8;
                    renderRecipe(look.applyCinematicFilter(ImageRecipe::forFrame(frame), quality, 1), frame);
                    if (width == 48) {
                        for (int x = 0; x < 48; ++x)
                            results[t].push_back(frame.pixel(x, 16));
                    }
                }
            }
        });
    }
    // The results may be read only after all threads have been joined.
    for (auto& thread : threads)
        thread.join();
    // Lets a running prewarm finish, so its builds do not outlast the test.
    CinematicLUTProcessor::waitForPrewarm();
    // One row of 48 pixels for each of two qualities. Without this check, threads that had all
    // returned early would agree on empty results.
    ASSERT_EQ(results[0].size(), 96u);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(results[t], results[0]) << "thread " << t;
}

}  // namespace
}  // namespace glimra::render
