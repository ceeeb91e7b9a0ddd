/*
 * Runs BGRA frames through libswscale, either into packed YUYV of the same size or scaled into a
 * rectangle of another BGRA frame. Both converters check their input, fetch a cached context and
 * succeed only when swscale reports the full output height. Their mutex spans lookup and scaling,
 * because a change of size frees the context that another call would still be using.
 */
#include "platform/camera_extension/pixel_converters.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace glimra::camera_extension {
namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// A scaler for one pair of sizes, made again when the sizes change.
struct CachedScaler {
    SwsPtr context;
    int srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    bool fresh = false;  // made by the last get()

    // Neither dstFormat nor flags is compared, so one CachedScaler must be used with the same
    // values throughout, as each converter here does.
    SwsContext* get(int sw, int sh, int dw, int dh, AVPixelFormat dstFormat, int flags = SWS_BILINEAR) {
        fresh = false;
        if (context && sw == srcWidth && sh == srcHeight && dw == dstWidth && dh == dstHeight)
            return context.get();
        fresh = true;
        // On failure the context is null while the old sizes remain; the null test above then
        // forces a new attempt next time.
        context.reset(sws_getContext(sw, sh, AV_PIX_FMT_BGRA, dw, dh, dstFormat, flags, nullptr, nullptr, nullptr));
        if (!context)
            return nullptr;
        srcWidth = sw;
        srcHeight = sh;
        dstWidth = dw;
        dstHeight = dh;
        return context.get();
    }
};

}  // namespace

struct YuyvConverter::Impl {
    CachedScaler scaler;
};

YuyvConverter::YuyvConverter() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the whole type to delete it.
YuyvConverter::~YuyvConverter() = default;

bool YuyvConverter::convert(const graphics::Frame& frame, std::span<uint8_t> out) {
    if (!frame || frame.width() % 2 != 0)
        return false;
    const int line = bytesPerLine(frame.width());
    // Both factors are widened before multiplying, so the product is not computed in int. A
    // 1920x1080 frame needs 3840 * 1080 = 4147200 bytes.
    if (out.size() < static_cast<size_t>(line) * static_cast<size_t>(frame.height()))
        return false;
    std::lock_guard lock(mutex_);
    const int w = frame.width(), h = frame.height();
    SwsContext* context = impl_->scaler.get(w, h, w, h, AV_PIX_FMT_YUYV422);
    if (!context)
        return false;
    // The colour settings stay with the context, so they are applied only when it has just been
    // made.
    if (impl_->scaler.fresh) {
        // Full-range RGB in, BT.709 limited-range YUV out.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the source as full range and the 0 after the second table the output as
        // limited. Brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for contrast and saturation
        // change nothing.
        sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* src[4] = {frame.pixels(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {frame.stride(), 0, 0, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {line, 0, 0, 0};
    return sws_scale(context, src, srcStride, 0, h, dst, dstStride) == h;
}

struct FrameScaler::Impl {
    CachedScaler scaler;
};

FrameScaler::FrameScaler() : impl_(std::make_unique<Impl>()) {}
FrameScaler::~FrameScaler() = default;

bool FrameScaler::scaleInto(const graphics::Frame& source, graphics::Frame& target, Rect rect) {
    // The rectangle may touch the target's edge: x 1600 plus width 320 fits a width of 1920.
    if (!source || !target || rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
        rect.x + rect.width > target.width() || rect.y + rect.height > target.height()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    SwsContext* context =
        impl_->scaler.get(source.width(), source.height(), rect.width, rect.height, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR);
    if (!context)
        return false;
    const uint8_t* src[4] = {source.pixels(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {source.stride(), 0, 0, 0};
    // The rectangle's first pixel lies y rows down and x pixels of 4 bytes in: x 10, y 2 and a
    // stride of 400 give byte 840. Stepping by the target's full stride then skips the pixels
    // beside the rectangle.
    uint8_t* dst[4] = {
        target.pixels() + static_cast<ptrdiff_t>(rect.y) * target.stride() + static_cast<ptrdiff_t>(rect.x) * 4,
        nullptr, nullptr, nullptr};
    const int dstStride[4] = {target.stride(), 0, 0, 0};
    return sws_scale(context, src, srcStride, 0, source.height(), dst, dstStride) == rect.height;
}

}  // namespace glimra::camera_extension
