#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Glimra/render/cinematic_texture_cache.h"
#include "Glimra/render/row_blur_nodes.h"
#include "Glimra/render/row_grain.h"
#include "Glimra/render/row_half_size_nodes.h"
#include "Glimra/render/row_nodes.h"
#include "Glimra/render/row_stream.h"
#include "Glimra/render/row_vignette.h"
#include "platform/graphics/parallel.h"

// The row stream's bands and their scheduling: each band builds the nodes of the steps over the
// rows it renders, and the scheduler hands the frame's rows to the threads.

namespace glimra::render::detail {

namespace {

// --- The steps, prepared once per frame -----------------------------------------------------------

struct PreparedStep {
    std::vector<float> taps;
    bool halfSize = false;  // a glow made at half size, with taps for the half-size picture
    std::optional<GrainNoise> noise;
    std::shared_ptr<const VignetteQuarter> vignette;
};

// Rows a band claims at a time from its region.
constexpr int kRowsPerClaim = 16;
// Glows whose blur would be narrower than this at half size keep their full size.
constexpr double kLeastHalfSizeSigma = 0.5;

float clampedAmount(float amount) {
    return std::clamp(amount, -10.0f, 10.0f);
}

// The last step: the picture's pixels to 8 bits, into the frame.
struct EncodeStep final : PixelStep {
    Frame* frame = nullptr;
    void apply(int y, int x0, int count, float* rgba) override {
        graphics::encodePremultiplied(rgba, frame->row(y) + x0, count);
    }
};

class Band {
public:
    Band(const std::vector<StreamStep>& steps, const std::vector<PreparedStep>& prepared, const SourceRows& source)
        : source_(source), height_(source.height()) {
        for (size_t i = 0; i < steps.size(); ++i)
            std::visit([&](const auto& step) { add(step, prepared[i]); }, steps[i]);
        setReaches();
        auto encode = std::make_unique<EncodeStep>();
        encode_ = encode.get();
        last_ = &decoded();
        last_->addStep(std::move(encode));
    }

    // The last node's rows, written to the frame as they are made.
    void render(Frame& frame, int begin, int end) {
        encode_->frame = &frame;
        lastRow_ = end - 1;
        for (int y = begin; y < end; ++y)
            last_->row(y);
    }

private:
    template <typename N, typename... Args>
    N& make(Args&&... args) {
        auto node = std::make_unique<N>(std::forward<Args>(args)...);
        N& result = *node;
        nodes_.push_back(std::move(node));
        return result;
    }

    Node& decoded() {
        if (!current_)
            current_ = &make<DecodeNode>(source_);
        return *current_;
    }

    // A blur of lines made by prepare, joined with the picture by combine.
    void addBlur(int channels, const std::vector<float>& taps, EdgeMode edges, bool sparse,
                 HorizontalBlurNode::Prepare prepare, BlurCombineNode::Combine combine) {
        Node& upstream = decoded();
        auto& blurred = make<HorizontalBlurNode>(upstream, channels, taps, edges, sparse, std::move(prepare));
        addCombine(upstream, blurred, channels, taps, edges, std::move(combine));
    }

    void addCombine(Node& upstream, HorizontalBlurNode& blurred, int channels, const std::vector<float>& taps,
                    EdgeMode edges, BlurCombineNode::Combine combine) {
        auto& node =
            make<BlurCombineNode>(upstream, blurred, channels, taps, edges, height_, std::move(combine), lastRow_);
        reaches_.push_back({&node, blurred.radius()});
        current_ = &node;
    }

    // Each blur's reach from the last step: the reach of the steps after it.
    void setReaches() {
        int reach = 0;
        for (auto it = reaches_.rbegin(); it != reaches_.rend(); ++it) {
            if (it->node)
                it->node->setReach(reach);
            reach += it->rows;
        }
    }

    // A glow made at half size (the taps are the half-size blur's) added at an intensity.
    void addHalfSizeGlow(const std::vector<float>& taps, HalfHorizontalNode::Prepare light, float intensity) {
        Node& upstream = decoded();
        auto& rows = make<HalfHorizontalNode>(upstream, height_, taps, std::move(light));
        auto& glow = make<HalfVerticalNode>(rows, taps, (height_ + 1) / 2);
        current_ = &make<HalfGlowCombineNode>(upstream, glow, rows.radius(), height_, intensity);
        reaches_.push_back({nullptr, HalfGlowCombineNode::halfReach(rows.radius())});
    }

    void add(const PixelRun& run, const PreparedStep&) {
        if (current_)
            current_->addStep(std::make_unique<PixelRunStep>(run));
        else
            current_ = &make<PixelRunNode>(source_, run);
    }

    void add(const UnsharpMaskStage* stage, const PreparedStep& prepared) {
        const float amount = clampedAmount(stage->intensity);
        addBlur(4, prepared.taps, EdgeMode::kClamp, false, nullptr,
                [amount](int, int, const float* o, const float* b, float* out, int count) {
                    sharpenAgainstBlur(o, b, amount, out, count);
                });
    }

    void add(const BloomStage* stage, const PreparedStep& prepared) {
        const float threshold = graphics::BloomParams{}.threshold;
        const float intensity = std::clamp(stage->intensity, 0.0f, 10.0f);
        const auto light = [threshold](const float* o, float* g, int count) { lightAbove(o, threshold, g, count); };
        if (prepared.halfSize) {
            addHalfSizeGlow(prepared.taps, light, intensity);
            return;
        }
        addBlur(4, prepared.taps, EdgeMode::kTransparent, true, light,
                [intensity](int, int, const float* o, const float* g, float* out, int count) {
                    addScaledClamped(o, g, intensity, out, count);
                });
    }

    void add(const HighlightGlowStage* stage, const PreparedStep& prepared) {
        const float opacity = std::min(stage->opacity, 1.0f);
        const auto light = [glow = GlowLight(*stage)](const float* o, float* g, int count) {
            glowLight(glow, o, g, count);
        };
        if (prepared.halfSize) {
            addHalfSizeGlow(prepared.taps, light, opacity);
            return;
        }
        addBlur(4, prepared.taps, EdgeMode::kTransparent, false, light,
                [opacity](int, int, const float* o, const float* g, float* out, int count) {
                    addScaledClamped(o, g, opacity, out, count);
                });
    }

    // The luma is made once per row, for the blur and for the sharpening.
    void add(const SharpenLuminanceStage* stage, const PreparedStep& prepared) {
        const float amount = clampedAmount(stage->sharpness);
        Node& upstream = decoded();
        Node& luma = make<LumaNode>(upstream);
        auto& blurred = make<HorizontalBlurNode>(luma, 1, prepared.taps, EdgeMode::kClamp, false, nullptr);
        luma.keep(blurred.radius() + 3);
        addCombine(upstream, blurred, 1, prepared.taps, EdgeMode::kClamp,
                   [amount, &luma](int y, int x, const float* o, const float* blurredLuma, float* out, int count) {
                       sharpenByLuma(o, luma.row(y) + x, blurredLuma, amount, out, count);
                   });
    }

    void add(const VignetteStage*, const PreparedStep& prepared) {
        decoded().addStep(std::make_unique<VignetteStep>(*prepared.vignette, source_.width(), height_));
    }

    void add(const GrainStage* stage, const PreparedStep& prepared) {
        decoded().addStep(std::make_unique<GrainStep>(*stage, prepared.noise ? &*prepared.noise : nullptr));
    }

    const SourceRows& source_;
    int height_;
    std::vector<std::unique_ptr<Node>> nodes_;
    Node* current_ = nullptr;  // null: the frame's own rows
    Node* last_ = nullptr;     // the node that writes the frame
    EncodeStep* encode_ = nullptr;
    int lastRow_ = -1;  // of the rows asked for now
    struct Reach {
        BlurCombineNode* node;  // null for a glow at half size
        int rows;
    };
    std::vector<Reach> reaches_;  // of the blurs, in order
};

// Hands the frame's rows to the threads. Each thread streams down a region of its own, a few rows
// at a time, so that the rows around a region's edges, which both neighbours make, are made twice
// per thread and not per small band. A thread that has finished its region takes the lower half of
// the region with the most rows left, copying the rows around the new edge first (no band has
// written them yet: the owner stays at least the reach above the split), so that one late thread
// does not hold up the frame. Every row comes out the same wherever the edges fall.
class RowScheduler {
public:
    RowScheduler(const Frame& frame, int regions, int reach) : frame_(frame), reach_(reach), regionCount_(regions) {}

    // Renders region index unless another thread has taken it, then regions no thread has started
    // and halves of others while any is worth taking.
    void run(int index, const std::vector<StreamStep>& steps, const std::vector<PreparedStep>& prepared, Frame& frame) {
        // The first thread to come copies the rows around the edges while the others wake up.
        std::call_once(divided_, [this] { divide(); });
        Region* region = nullptr;
        {
            std::lock_guard lock(mutex_);
            Region& own = regions_[static_cast<size_t>(index)];
            region = own.started ? nullptr : &own;
            own.started = true;
        }
        if (!region)
            region = steal();
        while (region) {
            render(*region, steps, prepared, frame);
            region = steal();
        }
    }

private:
    struct Region {
        int next = 0;  // first row not yet claimed
        int end = 0;
        const SharedRows* above = nullptr;
        const SharedRows* below = nullptr;
        bool started = false;  // a thread has it
    };

    // One region per thread, with the rows around their edges copied (before any band starts).
    void divide() {
        const int height = frame_.height();
        for (int r = 0; r < regionCount_; ++r) {
            const int begin = static_cast<int>(static_cast<int64_t>(height) * r / regionCount_);
            const int end = static_cast<int>(static_cast<int64_t>(height) * (r + 1) / regionCount_);
            const SharedRows* above = nullptr;
            if (r > 0) {
                above = &copyAround(begin);
                regions_.back().below = above;
            }
            regions_.push_back({begin, end, above, nullptr});
        }
    }

    // The rows within the reach of a region edge, as they are before any band writes (mutex_ held
    // or not yet shared).
    const SharedRows& copyAround(int edge) {
        return copies_.emplace_back(frame_, std::max(0, edge - reach_), std::min(frame_.height(), edge + reach_));
    }

    void render(Region& region, const std::vector<StreamStep>& steps, const std::vector<PreparedStep>& prepared,
                Frame& frame) {
        std::unique_lock lock(mutex_);
        if (region.next >= region.end)
            return;
        SourceRows source(frame_, region.above, region.below);
        lock.unlock();
        Band band(steps, prepared, source);
        for (;;) {
            lock.lock();
            source.setBelow(region.below);
            const int begin = region.next;
            const int end = std::min(region.end, begin + kRowsPerClaim);
            region.next = std::max(begin, end);
            lock.unlock();
            if (begin >= end)
                return;
            band.render(frame, begin, end);
        }
    }

    // A region no thread has started, whole (a thread that runs the regions one after another, as
    // when the frame is rendered inside another parallel loop, splits none); otherwise the lower
    // half of the region with the most rows left, as a region of its own; null when no region has
    // enough left to pay for the rows the new edge makes twice.
    Region* steal() {
        std::lock_guard lock(mutex_);
        Region* most = nullptr;
        for (Region& r : regions_) {
            if (!r.started) {
                r.started = true;
                return &r;
            }
            if (!most || r.end - r.next > most->end - most->next)
                most = &r;
        }
        const int left = most ? most->end - most->next : 0;
        if (left < std::max(3 * reach_, 2 * kRowsPerClaim))
            return nullptr;
        const int split = most->next + left / 2;
        const SharedRows& copy = copyAround(split);
        Region& taken = regions_.emplace_back(Region{split, most->end, &copy, most->below, true});
        most->end = split;
        most->below = &copy;
        return &taken;
    }

    const Frame& frame_;
    int reach_;
    int regionCount_;
    std::once_flag divided_;
    std::mutex mutex_;
    std::deque<Region> regions_;     // addresses stay valid as it grows
    std::deque<SharedRows> copies_;  // likewise
};

// The blur taps of a stage that blurs, or nothing.
std::optional<double> blurSigma(const StreamStep& step) {
    if (const auto* s = std::get_if<const UnsharpMaskStage*>(&step))
        return (*s)->radius;
    if (const auto* s = std::get_if<const BloomStage*>(&step))
        return (*s)->radius;
    if (const auto* s = std::get_if<const HighlightGlowStage*>(&step))
        return (*s)->blurRadius;
    if (const auto* s = std::get_if<const SharpenLuminanceStage*>(&step))
        return (*s)->radius;
    return std::nullopt;
}

// For a glow wide enough to be made at half size, the sigma of the half-size blur: what is left
// of the glow's spread (its variance, in pixels squared) once the 2 x 2 averaging (1/4) and the
// upsampling (3/4) have taken theirs, in half-size pixels.
std::optional<float> halfSizeSigma(const StreamStep& step, double sigma) {
    if (!std::holds_alternative<const BloomStage*>(step) && !std::holds_alternative<const HighlightGlowStage*>(step))
        return std::nullopt;
    const double variance = sigma * sigma - 1.0;
    if (!(variance >= 4 * kLeastHalfSizeSigma * kLeastHalfSizeSigma))
        return std::nullopt;
    return static_cast<float>(std::sqrt(variance / 4));
}

}  // namespace

void renderStreamed(const std::vector<StreamStep>& steps, Frame& frame, bool halfSizeGlows) {
    if (!frame || steps.empty())
        return;
    frame.makeWritable();
    const int width = frame.width();
    const int height = frame.height();

    std::vector<PreparedStep> prepared(steps.size());
    int reach = 0;  // how far, in rows, the last step's row depends on the frame's rows
    for (size_t i = 0; i < steps.size(); ++i) {
        if (const std::optional<double> sigma = blurSigma(steps[i])) {
            const std::optional<float> halfSigma =
                halfSizeGlows ? halfSizeSigma(steps[i], *sigma) : std::optional<float>();
            prepared[i].halfSize = halfSigma.has_value();
            prepared[i].taps = graphics::gaussianBlurTaps(halfSigma ? *halfSigma : static_cast<float>(*sigma));
            const int radius = static_cast<int>(prepared[i].taps.size() / 2);
            reach += halfSigma ? HalfGlowCombineNode::halfReach(radius) : radius;
        }
        if (const auto* grain = std::get_if<const GrainStage*>(&steps[i])) {
            // A texture the cache made holds noise that is faster made again than read.
            const GrainStage& stage = **grain;
            const std::optional<float> contrast =
                stage.texture ? CinematicTextureCache::noiseContrastOf(stage.texture) : stage.contrast;
            if (contrast)
                prepared[i].noise.emplace(*contrast);
        }
        if (const auto* vignette = std::get_if<const VignetteStage*>(&steps[i]))
            prepared[i].vignette = vignetteQuarter(vignetteArguments(**vignette, width, height), width, height);
    }

    // One region per thread, each at least twice the reach high so that it reads only its two
    // neighbours' rows.
    const int threads = graphics::parallelThreadCount();
    const int regions = std::max(1, std::min(threads, height / std::max(2 * reach + 1, 16)));
    RowScheduler scheduler(frame, regions, reach);
    graphics::parallelFor(regions, 1, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            scheduler.run(r, steps, prepared, frame);
    });
}

}  // namespace glimra::render::detail
